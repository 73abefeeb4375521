#include "platform/FilePieces.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/win32/SeamSupport.h"

namespace qxsim {

using namespace win32;

namespace {

// "" for a regular file, whose size goes to `size`; else why the open handle
// is no file to read, in a user's words.
std::string refusalOf(HANDLE file, uint64_t& size) {
  switch (::GetFileType(file)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      return "a FIFO (named pipe), not a file";
    case FILE_TYPE_CHAR:
      return "a device, not a file";
    default:
      return "not a regular file";
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return std::strerror(errnoOf(::GetLastError()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "a folder, not a file";
  size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return "";
}

}  // namespace

FileHandle openForPieces(const std::string& path, ReadOpening& opening) {
  opening = {};
  // A named pipe opens at once or not at all; backup semantics let a folder
  // open too, so that it is refused as what it is rather than as missing.
  FileHandle file = own(::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    const DWORD e = ::GetLastError();
    opening.why = isMissing(e) ? ReadOpenFailure::Missing : ReadOpenFailure::CannotOpen;
    opening.problem = std::strerror(errnoOf(e));
    return file;
  }
  uint64_t size = 0;
  opening.problem = refusalOf(handleOf(file), size);
  if (!opening.problem.empty()) {
    opening.why = ReadOpenFailure::NotRegular;
    return FileHandle();
  }
  opening.size = size;
  return file;
}

std::ptrdiff_t readPieceOrFailure(const FileHandle& file, char* buffer, size_t size,
                                  std::optional<uint64_t> offset) {
  if (!file.valid()) {
    errno = EBADF;
    return -1;
  }
  size_t got = 0;
  while (got < size) {
    OVERLAPPED at{};
    if (offset) {
      const uint64_t place = *offset + got;
      at.Offset = static_cast<DWORD>(place & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>(place >> 32);
    }
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size - got, 1u << 30));
    if (!::ReadFile(handleOf(file), buffer + got, want, &n, offset ? &at : nullptr)) {
      // A read from an offset past the end fails so.
      if (::GetLastError() == ERROR_HANDLE_EOF || got > 0) break;
      lastErrorAsErrno();
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  return static_cast<std::ptrdiff_t>(got);
}

bool rewindFile(const FileHandle& file) {
  LARGE_INTEGER zero{};
  return ::SetFilePointerEx(handleOf(file), zero, nullptr, FILE_BEGIN) != 0;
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
