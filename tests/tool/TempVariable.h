#pragma once
// TEMP for the reader's staged files and log, restored afterwards.
#include <cstdlib>
#include <optional>
#include <string>

namespace qxsim::tool::testing {

class TempVariable {
 public:
  explicit TempVariable(const std::string& value) {
    if (const char* old = std::getenv("TEMP")) old_ = old;
    ::setenv("TEMP", value.c_str(), 1);
  }
  ~TempVariable() {
    if (old_) ::setenv("TEMP", old_->c_str(), 1);
    else ::unsetenv("TEMP");
  }
  TempVariable(const TempVariable&) = delete;
  TempVariable& operator=(const TempVariable&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace qxsim::tool::testing
