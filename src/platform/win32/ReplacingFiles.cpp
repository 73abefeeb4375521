/*
 * Replaces a file by way of a new one next to it, and answers questions about what a path names. A
 * caller makes the new file with createFileBeside, fills it with writeAll, flushes and closes it
 * with finishAndClose, then puts it over the target with replaceFile. Those last three return 0
 * for success or an error number, while the functions that open files return an invalid handle.
 * The questions go through one attributes-only open that follows links.
 */
#include "platform/ReplacingFiles.h"

#include "platform/win32/SeamSupport.h"

namespace qxsim {

using namespace win32;

namespace {

// What the path names, opened for its attributes only (a link is followed,
// a folder opens too); invalid when nothing is there.
FileHandle openForAttributes(const std::string& path) {
  const HANDLE file = ::CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return file == INVALID_HANDLE_VALUE ? FileHandle() : own(file);
}

size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace

PathState pathState(const std::string& path) {
  PathState state;
  const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
  // These attributes belong to the path itself, while the open below follows it, so a link whose
  // target is gone reports link true and exists false.
  state.link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  const FileHandle file = openForAttributes(path);
  if (!file.valid()) return state;
  BY_HANDLE_FILE_INFORMATION info{};
  state.exists = true;
  const bool known = ::GetFileInformationByHandle(handleOf(file), &info);
  state.folder = known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  state.regular = ::GetFileType(handleOf(file)) == FILE_TYPE_DISK && known && !state.folder;
  // Only the read-only attribute shows in the mode; when the file's information cannot be had, it
  // stays 0666.
  state.mode = known && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  return state;
}

// Empty when the path cannot be opened or its name cannot be told. "\\?\UNC\srv\share" becomes
// "\\srv\share"; that prefix is tested first because it also begins with the shorter "\\?\".
std::string resolvedPath(const std::string& path) {
  const FileHandle file = openForAttributes(path);
  if (!file.valid()) return "";
  std::wstring resolved(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(handleOf(file), resolved.data(),
                                                static_cast<DWORD>(resolved.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return "";
    if (n < resolved.size()) {
      resolved.resize(n);
      break;
    }
    // Here n is the size the system asked for, so the next round has room.
    resolved.resize(n + 1);
  }
  // "\\?\C:\..." names the same file as "C:\...", which every caller reads.
  if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) resolved = L"\\\\" + resolved.substr(8);
  else if (resolved.rfind(L"\\\\?\\", 0) == 0) resolved = resolved.substr(4);
  return narrow(resolved);
}

// No value means that one of the two could not be opened or identified, which is not the same
// answer as false. Both handles stay open while the identities are compared.
std::optional<bool> sameFile(const std::string& a, const std::string& b) {
  const FileHandle fa = openForAttributes(a), fb = openForAttributes(b);
  FileIdentity ia, ib;
  if (!fa.valid() || !fb.valid() || !identityOf(handleOf(fa), ia) || !identityOf(handleOf(fb), ib))
    return std::nullopt;
  return ia == ib;
}

unsigned newFileMode() { return 0666; }

FileHandle createFileBeside(const std::string& target, std::string& path) {
  const size_t slash = lastSeparator(target);
  // The separator stays with the folder: "C:\out\a.txt" splits into "C:\out\" and "a.txt", and the
  // new name starts "C:\out\.a.txt.". Being in the same folder keeps the later rename on one
  // volume.
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tmp = folder + "." + base + "." + uniqueSuffix();
    // Shared for deletion, so that the rename over the target (and the
    // removal of a leftover) never waits on a reader of it.
    const HANDLE file = ::CreateFileW(widen(tmp).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      path = tmp;
      return own(file);
    }
    // Only a name already taken is worth another suffix; any other failure would repeat. `path` is
    // left as it was on failure.
    if (::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  lastErrorAsErrno();
  return FileHandle();
}

// Neither creates nor truncates: writing starts at byte 0 over the old contents, and what lies
// past the new bytes stays.
FileHandle openForWriting(const std::string& path) {
  const HANDLE file = ::CreateFileW(widen(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    lastErrorAsErrno();
    return FileHandle();
  }
  return own(file);
}

int writeAll(const FileHandle& file, std::string_view text) {
  return writeAllTo(handleOf(file), text.data(), text.size());
}

// Nothing is started early here; the flush in finishAndClose does the whole work.
void startWriteBack(const FileHandle&, size_t) {}

int finishAndClose(FileHandle& file, unsigned /*mode: an access list's, not bits*/) {
  // Ownership is given up first, so the handle is closed once, below, even if the flush fails. The
  // first error is the one returned.
  const HANDLE h = reinterpret_cast<HANDLE>(file.release());
  int error = ::FlushFileBuffers(h) ? 0 : lastErrorAsErrno();
  if (!::CloseHandle(h) && !error) error = lastErrorAsErrno();
  return error;
}

// Without leave to copy, a move to another volume fails. Write-through holds the return until the
// move is on disk.
int replaceFile(const std::string& from, const std::string& to) {
  if (::MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  return lastErrorAsErrno();
}

}  // namespace qxsim
