#include "platform/FilePieces.h"

#include "platform/AutomationError.h"
#include "platform/win32/WinFiles.h"

namespace qxsim {

using namespace win32;

FileHandle openForPieces(const std::string& path) {
  // Followed, as a link to a regular file counts as one; shared with writers
  // and with whoever renames or deletes the file.
  FileHandle file = own(::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid() || !notRegularKind(handleOf(file)).empty()) return FileHandle();
  return file;
}

size_t readPiece(const FileHandle& file, char* buffer, size_t size) {
  size_t got = 0;
  while (file.valid() && got < size) {
    const size_t left = size - got;
    const DWORD piece = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!::ReadFile(handleOf(file), buffer + got, piece, &n, nullptr) || n == 0) break;
    got += n;
  }
  return got;
}

FileHandle createPrivateFile(const std::string& path) {
  // The per-user TEMP is private by its access list; a file made in it
  // takes that list.
  deleteEntry(path);
  FileHandle file = own(::CreateFileW(widen(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
  if (!file.valid()) accessError("cannot create " + path, ::GetLastError());
  return file;
}

void writePiece(const FileHandle& file, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const DWORD piece =
        bytes.size() > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(bytes.size());
    DWORD n = 0;
    if (!::WriteFile(handleOf(file), bytes.data(), piece, &n, nullptr) || n == 0)
      accessError("cannot write " + path, n == 0 && ::GetLastError() == 0 ? ERROR_DISK_FULL
                                                                          : ::GetLastError());
    bytes.remove_prefix(n);
  }
}

}  // namespace qxsim
