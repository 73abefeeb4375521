#pragma once
// Where the component's own code was loaded from.
#include <string>

namespace qxsim {

// The folder and base name (without extension) of the module holding the
// component's code, for messages that name it.
std::string moduleFolder();
std::string moduleBaseName();

}  // namespace qxsim
