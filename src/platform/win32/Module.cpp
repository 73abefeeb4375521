/*
 * Asks the system for the path of the module holding this code, afresh on each call, and cuts the
 * folder or the bare name out of it.
 */
#include "platform/Module.h"

#include <string>

#include "platform/win32/WinFiles.h"

namespace qxsim {

using namespace win32;

namespace {

// The file of the module (the DLL, or the program) this code is linked into.
std::string modulePath() {
  HMODULE module = nullptr;
  // The function's own address picks the module. The reference count is left alone, so there is
  // nothing to free; null stands for the program's file.
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&modulePath), &module))
    module = nullptr;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "qxsimread";
    // A cut-off path returns the full buffer size, so 260 of 260 means retry with 520.
    if (n < path.size()) {
      path.resize(n);
      return narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::string moduleFolder() {
  const std::string path = modulePath();
  const size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? "." : path.substr(0, sep);
}

std::string moduleBaseName() {
  const std::string path = modulePath();
  const size_t sep = path.find_last_of("\\/");
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const size_t dot = name.rfind('.');
  // "a.b.dll" gives "a.b"; a leading dot alone cuts nothing.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

unsigned long processId() { return ::GetCurrentProcessId(); }

}  // namespace qxsim
