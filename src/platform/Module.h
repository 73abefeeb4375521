#pragma once
// Where the component's own code was loaded from, and the process it runs in.
#include <string>

namespace qxsim {

// The folder and base name (without extension) of the module holding the
// component's code, for messages that name it.
std::string moduleFolder();
std::string moduleBaseName();

// The id of this process, as the system numbers processes.
unsigned long processId();

}  // namespace qxsim
