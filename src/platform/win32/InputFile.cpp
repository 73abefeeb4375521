/*
 * Opens a path once, sorts out what it names, and reads it from front to back. The constructor
 * leaves either a reason in problem_ or a byte count in size_, and read() goes on from wherever
 * the handle's position stands.
 */
#include "platform/InputFile.h"

#include <cstring>

#include "platform/win32/SeamSupport.h"

namespace qxsim {

using namespace win32;

InputFile::InputFile(const std::string& path) {
  // Backup semantics open a folder too, so that it is told apart; a named
  // pipe opens at once or not at all.
  const HANDLE file = ::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    problem_ = std::strerror(errnoOf(::GetLastError()));
    return;
  }
  handle_ = own(file);
  // Set before the kind is checked, so a pipe, device or folder counts as opened and still carries
  // a problem_.
  opened_ = true;
  switch (::GetFileType(file)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      problem_ = "a FIFO (named pipe), not a file";
      return;
    case FILE_TYPE_CHAR:
      problem_ = "a device, not a file";
      return;
    default:
      problem_ = "not a regular file";
      return;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) {
    problem_ = std::strerror(errnoOf(::GetLastError()));
    return;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    problem_ = "a folder, not a file";
    return;
  }
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301.
  size_ = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

long long InputFile::read(char* buf, size_t n) {
  if (!regular()) {
    errno = EBADF;
    return -1;
  }
  size_t got = 0;
  while (got < n) {
    // ReadFile counts in 32 bits, so 3 GiB takes at least three rounds.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - got, 1u << 30));
    DWORD r = 0;
    if (!::ReadFile(handleOf(handle_), buf + got, chunk, &r, nullptr)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      // A later round's failure also gives -1, though buf already holds the earlier bytes.
      lastErrorAsErrno();
      return -1;
    }
    if (r == 0) break;
    got += r;
  }
  return static_cast<long long>(got);
}

}  // namespace qxsim
