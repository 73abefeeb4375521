#pragma once
// An environment variable set (or unset) for one test, given its previous
// value back afterwards.
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Environment.h"

namespace qxsim::testing {

class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) setEnvironmentVariable(name_, *value);
    else unsetEnvironmentVariable(name_);
  }
  ~ScopedVariable() {
    if (old_) setEnvironmentVariable(name_, *old_);
    else unsetEnvironmentVariable(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace qxsim::testing
