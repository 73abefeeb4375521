#pragma once
// The process's environment, as both the C library (getenv) and the
// system's own calls (the temporary folder on Windows) see it.
#include <string>

namespace qxsim {

void setEnvironmentVariable(const std::string& name, const std::string& value);
void unsetEnvironmentVariable(const std::string& name);

}  // namespace qxsim
