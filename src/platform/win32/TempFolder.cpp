#include "platform/TempFolder.h"

#include <string>

#include "platform/win32/WinFiles.h"

namespace qxsim {

using namespace win32;

namespace {

// TEMP as the environment holds it, in UTF-16; "" when unset.
std::wstring environmentTemp() {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(L"TEMP", value.data(),
                                              static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);
  }
}

// The folder the temporary folder is taken from: TEMP, or the system's own
// (GetTempPathW: TMP, USERPROFILE, the Windows folder) when TEMP is unset or
// empty, never the root of the drive.
std::string tempBase() {
  if (const std::wstring env = environmentTemp(); !env.empty()) return narrow(env);
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  return n > 0 && n <= MAX_PATH ? narrow(std::wstring_view(buffer, n)) : "C:\\Windows\\Temp\\";
}

}  // namespace

// On Windows the per-user TEMP is private by its access list: the files of
// the reader go into it as they are named, %TEMP%\sim-qx.log.
std::string tempFolderRefusal() { return ""; }

std::string tempFolder() { return withSlash(tempBase()); }

}  // namespace qxsim
