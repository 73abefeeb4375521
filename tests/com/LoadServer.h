#pragma once
// QXSimRead.dll from the test program's own folder, where it is built, as
// COM would load it for a host; null when it does not load.
#include <windows.h>

#include <string>

namespace qxsim::com {

inline HMODULE LoadServer() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self);
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"QXSimRead.dll";
  return LoadLibraryW(path.c_str());
}

}  // namespace qxsim::com
