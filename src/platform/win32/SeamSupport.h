#pragma once
// What the Windows files of the tool's seams share beyond WinFiles.h: the
// system's errors as errno values (the seams report errno, as the C library
// does), names nobody can guess in advance, and whole writes.
#include "platform/win32/WinFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>

namespace qxsim::win32 {

// The errno value that says what the system's error says, as strerror
// tells it to a user.
inline int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    default:
      return EIO;
  }
}

// The last error of the system's, as errno too; returns the errno value.
inline int lastErrorAsErrno() {
  errno = errnoOf(::GetLastError());
  return errno;
}

// Six letters or digits nobody can guess in advance.
inline std::string uniqueSuffix() {
  static std::mutex mutex;
  static std::mt19937_64 random = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), static_cast<unsigned>(::GetCurrentProcessId()),
                       static_cast<unsigned>(::GetTickCount())};
    return std::mt19937_64(seed);
  }();
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::lock_guard lock(mutex);
  std::string suffix(6, '0');
  for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
  return suffix;
}

// Writes all of `bytes`: 0, or the errno value of the failure.
inline int writeAllTo(HANDLE handle, const char* bytes, size_t n) {
  size_t done = 0;
  while (done < n) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
    DWORD wrote = 0;
    if (!::WriteFile(handle, bytes + done, chunk, &wrote, nullptr)) return lastErrorAsErrno();
    if (wrote == 0) return errno = EIO;
    done += wrote;
  }
  return 0;
}

}  // namespace qxsim::win32
