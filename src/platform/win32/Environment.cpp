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

size_t usableProcessors() {
  DWORD_PTR process = 0, system = 0;
  size_t n = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
    for (; process; process &= process - 1) ++n;
  return n > 0 ? n : 1;
}

}  // namespace qxsim
