#include "platform/RegularFiles.h"

#include <string>
#include <utility>

#include "platform/AutomationError.h"
#include "platform/win32/WinFiles.h"

namespace qxsim {

using namespace win32;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the file at the path for reading, shared with writers and with
// whoever renames or deletes it; `follow` false opens a link itself.
HANDLE openToRead(const std::string& path, bool follow) {
  return ::CreateFileW(widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                       nullptr);
}

// The handle of openRegularFile, taken by the caller.
FileHandle openRegular(const std::string& path) {
  FileHandle file = own(openToRead(path, false));
  if (!file.valid()) {
    const DWORD e = ::GetLastError();
    if (const std::string kind = notRegularAt(path); !kind.empty())
      throw NotRegularFileError(notRegularText(path, kind));
    if (isMissing(e)) throw AutomationError(err::kFileNotFound, "File not found (" + path + ")");
    accessError("cannot open " + path, e);
  }
  if (const std::string kind = notRegularKind(handleOf(file)); !kind.empty())
    throw NotRegularFileError(notRegularText(path, kind));
  return file;
}

bool writeAll(HANDLE out, const char* data, size_t size) {
  while (size > 0) {
    const DWORD piece = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(out, data, piece, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Copies the open, checked source to a new file at `to`.
void copyFrom(const FileHandle& in, const std::string& from, const std::string& to) {
  deleteEntry(to);
  const std::wstring dest = widen(to);
  FileHandle out = own(::CreateFileW(dest.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                     nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out.valid()) accessError("cannot create " + to, ::GetLastError());
  DWORD error = 0;
  static thread_local char buffer[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(handleOf(in), buffer, sizeof buffer, &n, nullptr)) {
      error = ::GetLastError();
      break;
    }
    if (n == 0) break;
    if (!writeAll(handleOf(out), buffer, n)) {
      error = ::GetLastError();
      break;
    }
  }
  if (!out.close() && error == 0) error = ::GetLastError();
  if (error != 0) {
    ::DeleteFileW(dest.c_str());
    accessError("cannot copy " + from + " to " + to, error);
  }
}

}  // namespace

bool fileExists(const std::string& path) {
  if (path.empty()) return false;
  // Followed, as a link to a regular file counts as one.
  FileHandle file = own(::CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.valid() && notRegularKind(handleOf(file)).empty();
}

FileHandle openRegularFile(const std::string& path) { return openRegular(path); }

void copyFile(const std::string& from, const std::string& to) {
  const FileHandle in = openRegular(from);
  copyFrom(in, from, to);
}

namespace {

// The volume the folder of `path` is on; false when it cannot be told.
bool folderVolume(const std::string& path, DWORD& volume) {
  const size_t sep = path.find_last_of("\\/");
  FileHandle folder = own(openItself(sep == std::string::npos ? "." : path.substr(0, sep + 1),
                                     FILE_READ_ATTRIBUTES));
  FileIdentity id;
  if (!folder.valid() || !identityOf(handleOf(folder), id)) return false;
  volume = id.volume;
  return true;
}

}  // namespace

void linkOrCopyFile(const std::string& from, const std::string& to) {
  const FileHandle in = openRegular(from);
  // A hard link stays on its volume, and a read-only file shares its
  // attribute with every link to it: its link could not be deleted without
  // making the file itself writable. Either way, a copy.
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD volume = 0;
  if (::GetFileInformationByHandle(handleOf(in), &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0 && folderVolume(to, volume) &&
      volume == info.dwVolumeSerialNumber) {
    deleteEntry(to);
    if (::CreateHardLinkW(widen(to).c_str(), widen(from).c_str(), nullptr)) {
      // The link is made by name: it must be the very file checked above.
      FileIdentity checked, linked;
      FileHandle link = own(openItself(to, FILE_READ_ATTRIBUTES));
      if (link.valid() && identityOf(handleOf(in), checked) &&
          identityOf(handleOf(link), linked) && checked == linked)
        return;
    }
  }
  copyFrom(in, from, to);
}

bool readFile(const std::string& path, std::string& out) {
  FileHandle file = own(openToRead(path, true));
  if (!file.valid()) return false;
  std::string text;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(handleOf(file), &size) && size.QuadPart > 0)
    text.reserve(static_cast<size_t>(size.QuadPart));
  char buffer[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(handleOf(file), buffer, sizeof buffer, &n, nullptr)) return false;
    if (n == 0) break;
    text.append(buffer, n);
  }
  out = std::move(text);
  return true;
}

std::vector<std::string> folderEntryNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry{};
  const HANDLE find = ::FindFirstFileW(widen(withSlash(folder) + "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name(entry.cFileName);
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return names;
}

}  // namespace qxsim
