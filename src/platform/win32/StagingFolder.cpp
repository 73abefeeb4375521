#include "platform/StagingFolder.h"

#include <random>
#include <string>
#include <utility>

#include "platform/Leftovers.h"
#include "platform/win32/WinFiles.h"

namespace qxsim {

using namespace win32;

namespace {

constexpr const char* kStagingPrefix = "qxsim-stage-";

// Removes the entries of the folder whose names begin with `prefix` ("" for
// all), a link as itself and an empty folder as well; returns how many were
// found.
int removeEntries(const std::string& folder, const std::string& prefix) {
  WIN32_FIND_DATAW entry{};
  const std::string inFolder = withSlash(folder);
  const HANDLE find = ::FindFirstFileW(widen(inFolder + "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int found = 0;
  do {
    const std::string name = narrow(entry.cFileName);
    if (name == "." || name == ".." || name.compare(0, prefix.size(), prefix) != 0) continue;
    ++found;
    deleteEntry(inFolder + name);
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return found;
}

// Holds the folder open, shared with readers and writers of its entries but
// not with a rename or a removal of the folder itself: while held, it is in
// use and stays where its name says.
HANDLE holdFolder(const std::string& path) {
  return ::CreateFileW(widen(path).c_str(), FILE_LIST_DIRECTORY,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A new folder in `parent` with a name no one can guess; its name, or ""
// when none could be made (the error in `error`).
std::string makeFolderIn(const std::string& parent, DWORD& error) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = kStagingPrefix;
    for (int i = 0; i < 10; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    if (::CreateDirectoryW(widen(withSlash(parent) + name).c_str(), nullptr)) return name;
    error = ::GetLastError();
    // Names differ in case only as far as the file system tells them apart.
    if (error != ERROR_ALREADY_EXISTS) break;
  }
  return "";
}

}  // namespace

int deleteFilesWithStem(const std::string& folder, const std::string& stem) {
  return removeEntries(folder.empty() ? "." : folder, stem + ".");
}

StagingFolder::StagingFolder(const std::string& parent) {
  std::string name;
  DWORD error = 0;
  // Entered as it is made, so a process ended by a signal removes it.
  makeLeftover(LeftoverKind::Folder, [&] {
    name = makeFolderIn(parent, error);
    return name.empty() ? std::string() : withSlash(parent) + name;
  });
  if (name.empty()) accessError("cannot create a staging folder in " + parent, error);
  path_ = withSlash(withSlash(parent) + name);
  lock_ = own(holdFolder(path_));
}

void StagingFolder::remove() {
  if (!path_.empty()) {
    const std::string folder = path_.substr(0, path_.size() - 1);
    forgetLeftover(folder, [&] {
      removeEntries(folder, "");
      lock_.close();
      ::RemoveDirectoryW(widen(folder).c_str());
    });
    path_.clear();
  }
  lock_.close();
}

int removeStaleStagingFolders(const std::string& parent, int minAgeSeconds) {
  const std::string inParent = withSlash(parent.empty() ? "." : parent);
  WIN32_FIND_DATAW entry{};
  const HANDLE find = ::FindFirstFileW(widen(inParent + kStagingPrefix + "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  FILETIME nowTime{};
  ::GetSystemTimeAsFileTime(&nowTime);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  const int64_t now = ticks(nowTime);  // in 100 ns
  int removed = 0;
  do {
    const DWORD attributes = entry.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    // The age covers the moment between a folder's creation and its hold.
    if (now - ticks(entry.ftLastWriteTime) <= int64_t{minAgeSeconds} * 10'000'000) continue;
    const std::string folder = inParent + narrow(entry.cFileName);
    // A live opening holds its folder without sharing its removal: asking
    // for that right fails while it does.
    FileHandle claim = own(::CreateFileW(
        widen(folder).c_str(), DELETE | FILE_LIST_DIRECTORY,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!claim.valid()) continue;
    removeEntries(folder, "");
    claim.close();
    if (::RemoveDirectoryW(widen(folder).c_str())) ++removed;
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return removed;
}

}  // namespace qxsim
