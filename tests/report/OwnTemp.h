#pragma once
// Points TEMP at a private folder for one test, so the reader's log never
// lands in the user's, and gives the previous value back afterwards.
#include <cstdlib>
#include <optional>
#include <string>

#include "tool/TempDir.h"

namespace qxsim::report::testing {

class OwnTemp {
 public:
  OwnTemp() {
    if (const char* previous = std::getenv("TEMP")) previous_ = previous;
    ::setenv("TEMP", dir_.path().c_str(), 1);
  }
  ~OwnTemp() {
    if (previous_) ::setenv("TEMP", previous_->c_str(), 1);
    else ::unsetenv("TEMP");
  }
  OwnTemp(const OwnTemp&) = delete;
  OwnTemp& operator=(const OwnTemp&) = delete;
  const tool::testing::TempDir& dir() const { return dir_; }

 private:
  tool::testing::TempDir dir_;  // made while TEMP still names the outer folder
  std::optional<std::string> previous_;
};

}  // namespace qxsim::report::testing
