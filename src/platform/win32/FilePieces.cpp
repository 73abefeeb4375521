#include "platform/FilePieces.h"

#include <algorithm>
#include <cstdint>

#include "platform/win32/WinFiles.h"

namespace qxsim {

using namespace win32;

FileHandle openForPieces(const std::string& path) {
  // A named pipe opens at once or not at all; backup semantics let a folder
  // open too, so that it is refused as what it is rather than as missing.
  FileHandle file = own(::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid() || !notRegularKind(handleOf(file)).empty()) return FileHandle();
  return file;
}

size_t readPiece(const FileHandle& file, char* buffer, size_t size) {
  size_t got = 0;
  while (file.valid() && got < size) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - got, 1u << 30));
    if (!::ReadFile(handleOf(file), buffer + got, chunk, &n, nullptr) || n == 0) break;
    got += n;
  }
  return got;
}

// A read at an offset of a handle opened for plain reads moves its file
// pointer too (unlike pread): callers read a file either way, never both.
size_t readPieceAt(const FileHandle& file, uint64_t offset, char* buffer, size_t size) {
  size_t got = 0;
  while (file.valid() && got < size) {
    OVERLAPPED at{};
    const uint64_t place = offset + got;
    at.Offset = static_cast<DWORD>(place & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(place >> 32);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size - got, 1u << 30));
    if (!::ReadFile(handleOf(file), buffer + got, want, &n, &at) || n == 0) break;
    got += n;
  }
  return got;
}

FileHandle createPrivateFile(const std::string& path) {
  deleteEntry(path);
  // No security attributes: the file takes the access list of its folder
  // (the per-user TEMP, or a staging folder in it).
  FileHandle file = own(::CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) accessError("cannot create " + path, ::GetLastError());
  return file;
}

void writePiece(const FileHandle& file, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(handleOf(file), bytes.data(), chunk, &n, nullptr))
      accessError("cannot write " + path, ::GetLastError());
    if (n == 0) accessError("cannot write " + path, ERROR_DISK_FULL);
    bytes.remove_prefix(n);
  }
}

}  // namespace qxsim
