#pragma once
// Points TEMP at a private folder for one test, so the reader's log never
// lands in the user's, and gives the previous value back afterwards.
#include "support/ScopedVariable.h"
#include "tool/TempDir.h"

namespace qxsim::report::testing {

class OwnTemp {
 public:
  OwnTemp() : temp_("TEMP", dir_.path()) {}
  const tool::testing::TempDir& dir() const { return dir_; }

 private:
  tool::testing::TempDir dir_;  // made while TEMP still names the outer folder
  qxsim::testing::ScopedVariable temp_;
};

}  // namespace qxsim::report::testing
