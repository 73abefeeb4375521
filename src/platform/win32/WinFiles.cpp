/*
 * Carries UTF-8 paths into the wide Windows calls and brings their answers back as owned handles,
 * identities, descriptions and error texts. Paths go in through widen and system text comes out
 * through narrow. Failures come back as false, an empty string or an invalid handle, and
 * accessError turns one into an exception. The system's error code must be read before another
 * call replaces it.
 */
#include "platform/win32/WinFiles.h"

#include "platform/AutomationError.h"

namespace qxsim {

// Closing an empty handle succeeds, so owners need not check first; false means CloseHandle itself
// failed.
bool FileHandle::close() {
  if (!valid()) return true;
  return ::CloseHandle(reinterpret_cast<HANDLE>(release())) != 0;
}

}  // namespace qxsim

namespace qxsim::win32 {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures, the second fills. The length is passed explicitly, so no
  // terminator is counted: the two bytes of "é" give n = 1.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                          nullptr, nullptr);
  return utf8;
}

std::string withSlash(std::string p) {
  // An empty path becomes "\", the root of the current drive, so callers that mean the current
  // folder pass "." instead.
  if (p.empty() || (p.back() != '\\' && p.back() != '/')) p.push_back('\\');
  return p;
}

std::string systemReason(DWORD error) {
  wchar_t* text = nullptr;
  // The system allocates the text, hence the LocalFree below. Inserts are ignored because no
  // arguments are passed for placeholders such as %1.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = n && text ? narrow(std::wstring_view(text, n)) : std::string();
  if (text) ::LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  // A code without a system text still yields something to show, as "error 12345".
  return reason.empty() ? "error " + std::to_string(error) : reason;
}

void accessError(const std::string& what) {
  throw AutomationError(err::kPathFileAccess, "Path/File access error (" + what + ")");
}

void accessError(const std::string& what, DWORD error) {
  accessError(what + ": " + systemReason(error));
}

bool isMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

HANDLE handleOf(const FileHandle& file) { return reinterpret_cast<HANDLE>(file.native()); }

FileHandle own(HANDLE h) {
  // CreateFileW fails with INVALID_HANDLE_VALUE, other calls with null; both become an empty
  // FileHandle.
  return h == INVALID_HANDLE_VALUE || h == nullptr
             ? FileHandle()
             : FileHandle(reinterpret_cast<FileHandle::Native>(h));
}

bool identityOf(HANDLE h, FileIdentity& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return false;
  id.volume = info.dwVolumeSerialNumber;
  // The high half is widened before the shift: high 1 and low 2 give 0x100000002.
  id.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

HANDLE openItself(const std::string& path, DWORD access) {
  return ::CreateFileW(widen(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

std::string notRegularKind(HANDLE h) {
  switch (::GetFileType(h)) {
    case FILE_TYPE_PIPE: return "a FIFO (named pipe)";
    case FILE_TYPE_CHAR: return "a character device";
    case FILE_TYPE_DISK: break;
    default: return "a special file";
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return "a special file";
  // Tested before the folder bit, since a link to a folder carries both.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return "a symbolic link";
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "a folder";
  return "";
}

std::string notRegularText(const std::string& path, const std::string& kind) {
  return path + " is " + kind + ", not a regular file";
}

std::string notRegularAt(const std::string& path) {
  // Asking for attributes alone can succeed where another opener's sharing mode refuses the data.
  const HANDLE h = openItself(path, FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return "";
  std::string kind = notRegularKind(h);
  ::CloseHandle(h);
  return kind;
}

bool deleteEntry(const std::string& path) {
  const std::wstring wide = widen(path);
  // These are the attributes of a link itself, not of its target.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A link to a folder is removed as a folder is, and only the link goes.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ::RemoveDirectoryW(wide.c_str()) != 0;
  return ::DeleteFileW(wide.c_str()) != 0;
}

}  // namespace qxsim::win32
