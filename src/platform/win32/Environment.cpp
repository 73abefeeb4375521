#include "platform/Environment.h"

#include <cstdlib>

#include "platform/win32/WideText.h"

namespace qxsim {

using namespace win32;

// Both copies: the C library's (getenv) and the system's (GetTempPathW,
// and what a child process inherits).
void setEnvironmentVariable(const std::string& name, const std::string& value) {
  ::_wputenv((wideText(name) + L"=" + wideText(value)).c_str());
  ::SetEnvironmentVariableW(wideText(name).c_str(), wideText(value).c_str());
}

void unsetEnvironmentVariable(const std::string& name) {
  ::_wputenv((wideText(name) + L"=").c_str());
  ::SetEnvironmentVariableW(wideText(name).c_str(), nullptr);
}

}  // namespace qxsim
