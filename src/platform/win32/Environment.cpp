#include "platform/Environment.h"

#include <cstdlib>

#include "platform/win32/SeamSupport.h"

namespace qxsim {

using namespace win32;

// Both copies: the C library's (getenv) and the system's (GetTempPathW,
// and what a child process inherits).
void setEnvironmentVariable(const std::string& name, const std::string& value) {
  ::_wputenv((widen(name) + L"=" + widen(value)).c_str());
  ::SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
}

void unsetEnvironmentVariable(const std::string& name) {
  ::_wputenv((widen(name) + L"=").c_str());
  ::SetEnvironmentVariableW(widen(name).c_str(), nullptr);
}

}  // namespace qxsim
