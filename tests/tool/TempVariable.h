#pragma once
// TEMP for the reader's staged files and log, restored afterwards.
#include "support/ScopedVariable.h"

namespace qxsim::tool::testing {

class TempVariable : public qxsim::testing::ScopedVariable {
 public:
  explicit TempVariable(const std::string& value) : ScopedVariable("TEMP", value) {}
};

}  // namespace qxsim::tool::testing
