#pragma once
// The process's environment, as both the C library (getenv) and the
// system's own calls (the temporary folder on Windows) see it, and the
// processors it may run on.
#include <cstddef>
#include <string>

namespace qxsim {

void setEnvironmentVariable(const std::string& name, const std::string& value);
void unsetEnvironmentVariable(const std::string& name);

// How many processors this process may run on: those of its affinity (a
// run pinned to two cores gets 2, whatever the machine has); at least 1.
size_t usableProcessors();

}  // namespace qxsim
