#include "platform/PrivateFiles.h"

#include "platform/win32/SeamSupport.h"

namespace qxsim {

using namespace win32;

std::string makePrivateFolder(const std::string& prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = prefix + uniqueSuffix();
    // No security attributes: the folder takes the access list of the
    // per-user temporary folder it is made in.
    if (::CreateDirectoryW(widen(path).c_str(), nullptr)) return path;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      lastErrorAsErrno();
      return "";
    }
  }
  errno = EEXIST;
  return "";
}

bool writeNewFile(const std::string& path, const std::string& bytes) {
  // CREATE_NEW fails on any name already there, a link included.
  const HANDLE file = ::CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    lastErrorAsErrno();
    return false;
  }
  const bool written = writeAllTo(file, bytes.data(), bytes.size()) == 0;
  return ::CloseHandle(file) && written;
}

bool removeFile(const std::string& path) { return ::DeleteFileW(widen(path).c_str()); }

bool removeEmptyFolder(const std::string& path) { return ::RemoveDirectoryW(widen(path).c_str()); }

}  // namespace qxsim
