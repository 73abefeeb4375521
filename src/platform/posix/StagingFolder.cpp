#include "platform/StagingFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <random>
#include <string>
#include <utility>

#include "platform/Leftovers.h"
#include "platform/posix/PosixFiles.h"

namespace qxsim {

using namespace posix;

namespace {

// Removes the entries of an open folder whose names begin with `prefix`
// ("" for all), a link as itself and an empty folder as well; returns how
// many were found. Takes `dirFd`.
int removeEntries(int dirFd, const std::string& prefix) {
  DIR* d = ::fdopendir(dirFd);
  if (!d) {
    ::close(dirFd);
    return 0;
  }
  int found = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    ++found;
    if (::unlinkat(::dirfd(d), name.c_str(), 0) != 0 && errno == EISDIR)
      ::unlinkat(::dirfd(d), name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(d);
  return found;
}

int openFolder(const std::string& path, int follow = O_NOFOLLOW) {
  const At folder = heldAt(path.empty() ? "." : path);
  return ::openat(folder.fd(), folder.c_str(), O_RDONLY | O_DIRECTORY | follow | O_CLOEXEC);
}

// A new folder of mode 0700 in `parent` with a name no one can guess
// (mkdtemp's, made relative to the parent's descriptor); its name, or ""
// when none could be made.
std::string makeFolderIn(const At& parent, const std::string& prefix) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 10; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    const std::string inParent = parent.name == "." ? name : withSlash(parent.name) + name;
    if (::mkdirat(parent.fd(), inParent.c_str(), 0700) == 0) return name;
    if (errno != EEXIST) break;
  }
  return "";
}

constexpr const char* kStagingPrefix = "qxsim-stage-";

}  // namespace

int deleteFilesWithStem(const std::string& folder, const std::string& stem) {
  const int fd = openFolder(folder, 0);
  if (fd < 0) return 0;
  return removeEntries(fd, stem + ".");
}

StagingFolder::StagingFolder(const std::string& parent) {
  const At in = heldAt(withSlash(parent));
  std::string name;
  int error = 0;
  // Entered as it is made, so a process ended by a signal removes it.
  makeLeftover(LeftoverKind::Folder, [&] {
    name = makeFolderIn(in, kStagingPrefix);
    error = errno;
    return name.empty() ? std::string() : withSlash(parent) + name;
  });
  if (name.empty()) accessError("cannot create a staging folder in " + parent, error);
  const std::string inParent = in.name == "." ? name : withSlash(in.name) + name;
  const int lockFd =
      ::openat(in.fd(), inParent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  path_ = withSlash(parent) + name + "/";
  if (lockFd >= 0) {
    lock_ = FileHandle(lockFd);
    // The lock marks the folder as in use for as long as this opening lives;
    // the files staged in it are reached through it.
    ::flock(lockFd, LOCK_EX | LOCK_NB);
    const int held = ::fcntl(lockFd, F_DUPFD_CLOEXEC, 0);
    if (held >= 0) HeldFolders::instance().hold(path_, held);
  }
}

void StagingFolder::remove() {
  if (!path_.empty()) {
    HeldFolders::instance().release(path_);
    const std::string folder = path_.substr(0, path_.size() - 1);
    const int fd = lock_.valid() ? ::fcntl(static_cast<int>(lock_.native()), F_DUPFD_CLOEXEC, 0)
                                 : openFolder(path_);
    forgetLeftover(folder, [&] {
      if (fd >= 0) removeEntries(fd, "");
      const At at = heldAt(folder);
      ::unlinkat(at.fd(), at.c_str(), AT_REMOVEDIR);
    });
    path_.clear();
  }
  lock_.close();
}

int removeStaleStagingFolders(const std::string& parent, int minAgeSeconds) {
  const int parentFd = openFolder(parent);
  if (parentFd < 0) return 0;
  DIR* d = ::fdopendir(parentFd);
  if (!d) {
    ::close(parentFd);
    return 0;
  }
  const time_t now = ::time(nullptr);
  int removed = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind(kStagingPrefix, 0) != 0) continue;
    const int fd = ::openat(::dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // The age covers the moment between a folder's creation and its lock.
    const bool stale = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
                       now - st.st_mtime > minAgeSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (stale) {
      const int entries = ::dup(fd);
      if (entries >= 0) removeEntries(entries, "");
      if (::unlinkat(::dirfd(d), name.c_str(), AT_REMOVEDIR) == 0) ++removed;
    }
    ::close(fd);
  }
  ::closedir(d);
  return removed;
}

}  // namespace qxsim
