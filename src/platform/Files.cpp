#include "platform/Files.h"
#include "platform/Leftovers.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "platform/AutomationError.h"

namespace qxsim {

namespace fs = std::filesystem;

namespace {

std::string withSlash(std::string p) {
  if (p.empty() || p.back() != '/') p.push_back('/');
  return p;
}

[[noreturn]] void accessError(const std::string& what) {
  throw AutomationError(err::kPathFileAccess, "Path/File access error (" + what + ")");
}

// The same, with the system's reason for `error` (an errno value).
[[noreturn]] void accessError(const std::string& what, int error) {
  accessError(what + ": " + std::strerror(error));
}

}  // namespace

namespace {

// A folder held open by its descriptor. Names inside it are opened relative
// to the descriptor, so a rename of the folder (or a link put in its place)
// after it was checked cannot send a write anywhere else.
struct HeldDir {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  explicit HeldDir(int d) : fd(d) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      dev = st.st_dev;
      ino = st.st_ino;
    }
  }
  ~HeldDir() {
    if (fd >= 0) ::close(fd);
  }
  HeldDir(const HeldDir&) = delete;
  HeldDir& operator=(const HeldDir&) = delete;
};
using DirRef = std::shared_ptr<const HeldDir>;

// The folders this process holds, by the path they were checked at (with
// its "/"): the temporary folder and the staging folders in it. A path
// below one of them is reached through its descriptor.
class HeldFolders {
 public:
  static HeldFolders& instance() {
    static HeldFolders* held = new HeldFolders;  // outlives every static user
    return *held;
  }
  // Holds `fd` (taken) for the folder; a folder already held there that is
  // the same one stays, and is answered.
  DirRef hold(const std::string& folder, int fd) {
    auto dir = std::make_shared<const HeldDir>(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    // Folders that were removed meanwhile hold nothing any more.
    for (auto it = held_.begin(); it != held_.end();) {
      struct stat st {};
      if (::fstat(it->second->fd, &st) != 0 || st.st_nlink == 0) it = held_.erase(it);
      else ++it;
    }
    DirRef& slot = held_[folder];
    if (!slot || slot->dev != dir->dev || slot->ino != dir->ino) slot = dir;
    return slot;
  }
  void release(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.erase(folder);
  }
  // The innermost held folder holding `path` and the rest of the path below
  // it ("." for the folder itself); none when no held folder holds it.
  DirRef locate(const std::string& path, std::string& rest) const {
    std::lock_guard<std::mutex> lock(mutex_);
    DirRef best;
    size_t bestSize = 0;
    for (const auto& [folder, dir] : held_) {
      // A folder removed meanwhile holds nothing: one made anew at its name
      // is the one meant (only a rename, which others cannot do here, is
      // what the descriptor guards against).
      struct stat st {};
      if (::fstat(dir->fd, &st) != 0 || st.st_nlink == 0) continue;
      const bool itself = path.size() + 1 == folder.size() && folder.compare(0, path.size(), path) == 0;
      if ((itself || path.compare(0, folder.size(), folder) == 0) && folder.size() > bestSize) {
        best = dir;
        bestSize = folder.size();
      }
    }
    if (best) {
      // "folder//name" names what "folder/name" does.
      const size_t from = path.find_first_not_of('/', std::min(bestSize, path.size()));
      rest = from == std::string::npos ? "." : path.substr(from);
    }
    return best;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, DirRef> held_;
};

// A path as the calls relative to a folder take it: the held folder's
// descriptor and the name below it, or the working folder and the path.
struct At {
  DirRef dir;
  std::string name;
  int fd() const { return dir ? dir->fd : AT_FDCWD; }
  const char* c_str() const { return name.c_str(); }
};

At heldAt(const std::string& path) {
  At a;
  a.dir = HeldFolders::instance().locate(path, a.name);
  if (!a.dir) a.name = path;
  return a;
}

// The folder the temporary folder is taken from: $TEMP, or the platform's
// when TEMP is unset or empty (taken as it stands, an empty TEMP would put
// the staged files and the log in the root folder).
std::string tempBase() {
  const char* env = std::getenv("TEMP");
  if (env && *env) return env;
  std::error_code ec;
  std::string base = fs::temp_directory_path(ec).string();
  return ec || base.empty() ? "/tmp" : base;
}

bool writableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

std::string refusalOf(const std::string& base, const struct stat& st) {
  if (!writableByOthers(st) || (st.st_mode & S_ISVTX) != 0) return "";
  return "the temporary folder " + base +
         " may be written by others (its group or everyone) and has no sticky bit: another "
         "user could rename the reader's files there and put links in their place (give it the "
         "sticky bit, chmod +t, or set TEMP to a folder of your own)";
}

}  // namespace

std::string tempFolderRefusal() {
  const std::string base = tempBase();
  struct stat st {};
  if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return refusalOf(base, st);
}

std::string tempFolder() {
  const std::string base = tempBase();
  const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd < 0) return withSlash(base);
  struct stat st {};
  if (::fstat(baseFd, &st) != 0) {
    ::close(baseFd);
    return withSlash(base);
  }
  if (const std::string refusal = refusalOf(base, st); !refusal.empty()) {
    ::close(baseFd);
    accessError(refusal);
  }
  // Only a folder that no one else can write keeps our fixed names safe:
  // in a shared one (sticky, so others cannot move what is ours) the files
  // go into a private folder of our own.
  if (!writableByOthers(st) && st.st_uid == ::geteuid()) {
    HeldFolders::instance().hold(withSlash(base), baseFd);
    return withSlash(base);
  }

  const std::string name = "qxsimread-" + std::to_string(::getuid());
  const std::string priv = withSlash(base) + name;
  const bool made = ::mkdirat(baseFd, name.c_str(), 0700) == 0;
  const int made_errno = errno;
  const int fd = ::openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int open_errno = errno;
  ::close(baseFd);
  if (!made && made_errno != EEXIST) accessError("cannot create " + priv, made_errno);
  if (fd < 0) {
    if (open_errno == ELOOP || open_errno == ENOTDIR) accessError(priv + " is not a folder");
    accessError("cannot inspect " + priv);
  }
  struct stat pst {};
  // What is checked is the folder the descriptor holds, whatever its name
  // says later.
  if (::fstat(fd, &pst) != 0) {
    ::close(fd);
    accessError("cannot inspect " + priv);
  }
  if (pst.st_uid != ::getuid()) {
    ::close(fd);
    accessError(priv + " belongs to another user");
  }
  if ((pst.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    ::close(fd);
    accessError("cannot make " + priv + " private");
  }
  HeldFolders::instance().hold(withSlash(priv), fd);
  return withSlash(priv);
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

const char* kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "a special file";
}

std::string notRegularText(const std::string& path, mode_t mode) {
  return path + " is " + kindOf(mode) + ", not a regular file";
}

// After a failed open: what lies at the path, when it is not a regular file.
bool notRegularAt(const At& path, mode_t& mode) {
  struct stat st {};
  if (::fstatat(path.fd(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode))
    return false;
  mode = st.st_mode;
  return true;
}

bool makeBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// A file-size limit raises SIGXFSZ, whose default kills the process; while
// the component writes (a copy, and all the time a log descriptor is held
// open for appending) it is ignored, so the write fails with EFBIG instead. Counted,
// since several threads may write at once and only the last restores.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    std::lock_guard<std::mutex> lock(mutex());
    if (users()++ == 0) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGXFSZ, &ignore, &saved());
    }
  }
  ~FileSizeSignalIgnored() {
    std::lock_guard<std::mutex> lock(mutex());
    if (--users() == 0) ::sigaction(SIGXFSZ, &saved(), nullptr);
  }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static int& users() {
    static int n = 0;
    return n;
  }
  static struct sigaction& saved() {
    static struct sigaction s {};
    return s;
  }
};

// Writes all bytes, retrying after interruptions; the count written so far
// is left in `done` when it fails.
bool writeAll(int fd, const char* data, size_t size, size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

// Copies the open, checked source `in` to a new file at `to`; takes `in`.
void copyFrom(int in, const std::string& from, const std::string& to) {
  const At dest = heldAt(to);
  ::unlinkat(dest.fd(), dest.c_str(), 0);
  const int out =
      ::openat(dest.fd(), dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    accessError("cannot create " + to, error);
  }
  FileSizeSignalIgnored noSignal;
  bool ok = true;
  int error = 0;  // why the copy failed
  // The kernel copies without the bytes passing through here; where it
  // cannot (another file system on an old kernel, a special file system),
  // the plain loop below does the copy.
  bool copied = false;
  for (off_t done = 0;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n == 0) {
      // Nothing at all may also mean a file whose size is not known ahead
      // (as under /proc): the loop reads it.
      copied = done > 0;
      break;
    }
    if (errno == EINTR) continue;
    if (done > 0 || (errno != EXDEV && errno != ENOSYS && errno != EINVAL &&
                     errno != EOPNOTSUPP && errno != EPERM)) {
      ok = false;
      error = errno;
    }
    break;
  }
  if (!copied && ok && (::lseek(in, 0, SEEK_SET) != 0 || ::ftruncate(out, 0) != 0 ||
                        ::lseek(out, 0, SEEK_SET) != 0)) {
    ok = false;
    error = errno;
  }
  char buf[1 << 16];
  for (; !copied && ok;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      error = errno;
      break;
    }
    size_t written = 0;
    ok = writeAll(out, buf, static_cast<size_t>(n), written);
    if (!ok) error = errno;
  }
  ::close(in);
  if (::close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlinkat(dest.fd(), dest.c_str(), 0);
    accessError("cannot copy " + from + " to " + to, error);
  }
}

}  // namespace

int openRegularFile(const std::string& path) {
  // Without O_NONBLOCK a FIFO would block the open until a writer came.
  const At file = heldAt(path);
  const int fd =
      ::openat(file.fd(), file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    mode_t mode = 0;
    if (notRegularAt(file, mode)) throw NotRegularFileError(notRegularText(path, mode));
    if (e == ENOENT || e == ENOTDIR)
      throw AutomationError(err::kFileNotFound, "File not found (" + path + ")");
    accessError("cannot open " + path, e);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    accessError("cannot inspect " + path);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw NotRegularFileError(notRegularText(path, st.st_mode));
  }
  if (!makeBlocking(fd)) {
    ::close(fd);
    accessError("cannot read " + path);
  }
  return fd;
}

void copyFile(const std::string& from, const std::string& to) {
  copyFrom(openRegularFile(from), from, to);
}

void linkOrCopyFile(const std::string& from, const std::string& to) {
  const int in = openRegularFile(from);
  const At dest = heldAt(to);
  ::unlinkat(dest.fd(), dest.c_str(), 0);
  const int out =
      ::openat(dest.fd(), dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out >= 0) {
    const bool cloned = ::ioctl(out, FICLONE, in) == 0;
    ::close(out);
    if (cloned) {
      ::close(in);
      return;
    }
    ::unlinkat(dest.fd(), dest.c_str(), 0);
  }
  // The link names the descriptor, so it is the file checked above, even if
  // the name was changed since.
  const std::string self = "/proc/self/fd/" + std::to_string(in);
  if (::linkat(AT_FDCWD, self.c_str(), dest.fd(), dest.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    ::close(in);
    return;
  }
  copyFrom(in, from, to);
}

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
  lockFd_ = ::openat(in.fd(), inParent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  path_ = withSlash(parent) + name + "/";
  if (lockFd_ >= 0) {
    // The lock marks the folder as in use for as long as this opening lives;
    // the files staged in it are reached through it.
    ::flock(lockFd_, LOCK_EX | LOCK_NB);
    const int held = ::fcntl(lockFd_, F_DUPFD_CLOEXEC, 0);
    if (held >= 0) HeldFolders::instance().hold(path_, held);
  }
}

StagingFolder::~StagingFolder() { remove(); }

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::move(other.path_)), lockFd_(other.lockFd_) {
  other.path_.clear();
  other.lockFd_ = -1;
}

StagingFolder& StagingFolder::operator=(StagingFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    lockFd_ = other.lockFd_;
    other.path_.clear();
    other.lockFd_ = -1;
  }
  return *this;
}

void StagingFolder::remove() {
  if (!path_.empty()) {
    HeldFolders::instance().release(path_);
    const std::string folder = path_.substr(0, path_.size() - 1);
    const int fd = lockFd_ >= 0 ? ::fcntl(lockFd_, F_DUPFD_CLOEXEC, 0) : openFolder(path_);
    forgetLeftover(folder, [&] {
      if (fd >= 0) removeEntries(fd, "");
      const At at = heldAt(folder);
      ::unlinkat(at.fd(), at.c_str(), AT_REMOVEDIR);
    });
    path_.clear();
  }
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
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

namespace {

struct OpenLog {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  bool claimed = false;  // held by an opening: locked, ours, cut back after a torn write
  bool refused = false;  // claimed, but what is at the path is not ours to write
  bool created = false;  // claimed, and made by this claim
  // The folder's watch (-1: none, the path is inspected before every write)
  // and the file's name in it; `moved` once the watch saw that name change.
  int watch = -1;
  bool moved = false;
  // The folder the log is in, held from the first open of the path or its
  // claim until the entry goes, and the log's name in it: the log is
  // reopened there, whatever becomes of the folder's own name.
  At place;
  // While a descriptor is held, a write past the file-size limit fails
  // instead of killing: set once, not around every write.
  std::unique_ptr<FileSizeSignalIgnored> noSignal;
};

// Descriptors live on the thread that wrote through them: the system runs
// on its host's thread, one open results file per thread.
struct LogDescriptors {
  std::map<std::string, OpenLog> open;
  // The entry written last, so a run of appends to one log finds it without
  // a look-up; cleared whenever an entry goes.
  const std::string* lastPath = nullptr;
  OpenLog* last = nullptr;
  // One inotify instance per thread watches the folders of the held logs:
  // an append asks it (one read that finds nothing) instead of inspecting
  // the path. -1 before the first watch; -2 when none can be had.
  int notify = -1;
  ~LogDescriptors() {
    for (auto& [path, l] : open)
      if (l.fd >= 0) ::close(l.fd);
    if (notify >= 0) ::close(notify);
  }

  OpenLog& at(const std::string& path) {
    if (last && *lastPath == path) return *last;
    auto it = open.try_emplace(path).first;
    lastPath = &it->first;
    last = &it->second;
    return it->second;
  }
  void erase(const std::string& path) {
    lastPath = nullptr;
    last = nullptr;
    open.erase(path);
  }
};
thread_local LogDescriptors tlsLogs;

// Why the last failed append to each path on this thread failed (errno).
thread_local std::map<std::string, int> tlsAppendFailures;

// Starts watching the log's folder for its name being moved, removed or
// made anew. Before the log is opened, so no change after the open is missed.
void watchFolder(OpenLog& l) {
  l.watch = -1;
  l.moved = false;
  if (tlsLogs.notify == -1) {
    tlsLogs.notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (tlsLogs.notify < 0) tlsLogs.notify = -2;
  }
  if (tlsLogs.notify < 0) return;
  // The folder held, by its descriptor: the watch is on that folder, not on
  // whatever its name comes to mean.
  const std::string folder = "/proc/self/fd/" + std::to_string(l.place.fd());
  const int w = ::inotify_add_watch(
      tlsLogs.notify, folder.c_str(),
      IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
          IN_ONLYDIR);
  if (w >= 0) l.watch = w;
}

// Where the log at `path` is: its folder, held by a descriptor (the held
// folder the path is in, or the folder its name gives, opened now), and its
// name there. False when the folder cannot be opened.
bool placeLog(const std::string& path, OpenLog& l) {
  if (l.place.dir) return true;
  At where = heldAt(path);
  const size_t slash = where.name.rfind('/');
  if (where.dir && slash == std::string::npos) {
    l.place = std::move(where);
    return true;
  }
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : where.name.substr(0, slash));
  const int fd = ::openat(where.fd(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  l.place.dir = std::make_shared<const HeldDir>(fd);
  l.place.name = slash == std::string::npos ? where.name : where.name.substr(slash + 1);
  return true;
}

// Reads what the watches saw since the last append and marks the logs whose
// name changed; a lost event or a folder that went marks every log.
void collectFolderEvents() {
  if (tlsLogs.notify < 0) return;
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(tlsLogs.notify, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
      const bool all = (e->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0;
      for (auto& [path, l] : tlsLogs.open)
        if (all || (e->wd == l.watch && e->len > 0 && l.place.name == e->name)) l.moved = true;
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
    }
  }
}

// Whether the file at the path may no longer be the held one: always without
// a watch, else only when the watch saw its name change.
bool mayHaveMoved(OpenLog& l) {
  if (l.watch < 0) return true;
  collectFolderEvents();
  return l.moved;
}

// Bytes held back by the open batches of this thread, in the order written,
// with the loss counters of the appends each segment holds.
struct Segment {
  std::string path;
  std::string bytes;
  std::vector<std::pair<uint64_t*, uint64_t>> tallies;
};
constexpr size_t kBatchLimit = size_t{1} << 20;
struct PendingAppends {
  int depth = 0;
  size_t bytes = 0;
  std::vector<Segment> segments;
  // The buffer of a segment that was written, kept for the next one: a
  // buffer made anew for every megabyte of log costs its growth by doubling
  // and fresh pages each time.
  std::string spare;
  // Entries appended outside a batch are built here, then written.
  std::string scratch;

  Segment& segmentFor(const std::string& path) {
    if (segments.empty() || segments.back().path != path) {
      Segment seg{path, std::move(spare), {}};
      spare = std::string();
      seg.bytes.clear();
      // One entry past the limit still fits without a move. Only the first
      // segment of a batch: appends that alternate between files are rare
      // and small.
      if (segments.empty() && seg.bytes.capacity() < kBatchLimit)
        seg.bytes.reserve(kBatchLimit + (kBatchLimit >> 4));
      segments.push_back(std::move(seg));
    }
    return segments.back();
  }
  void recycle(std::string&& written) {
    if (written.capacity() > spare.capacity()) spare = std::move(written);
  }
};
thread_local PendingAppends tlsPending;

bool writeNow(const std::string& path, const std::string& bytes);

void flushPending(const std::string* onlyPath = nullptr) {
  std::vector<Segment> keep;
  for (auto& seg : tlsPending.segments) {
    if (onlyPath && seg.path != *onlyPath) {
      keep.push_back(std::move(seg));
      continue;
    }
    if (!writeNow(seg.path, seg.bytes))
      for (auto& [counter, n] : seg.tallies) *counter += n;
    tlsPending.recycle(std::move(seg.bytes));
  }
  tlsPending.segments = std::move(keep);
  tlsPending.bytes = 0;
  for (auto& seg : tlsPending.segments) tlsPending.bytes += seg.bytes.size();
}

bool stillSameFile(const OpenLog& l) {
  struct stat st {};
  return ::fstatat(l.place.fd(), l.place.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode) && st.st_dev == l.dev && st.st_ino == l.ino;
}

// Opens the log at the path for appending: never through a link, never
// waiting on a FIFO, only a regular file of our own. -1 with the claim's
// answer when it cannot be used.
int openForAppend(const std::string& path, const At& place, bool fresh, LogClaimResult& why,
                  bool* created = nullptr) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // Made here, or found: an opening that made its log and wrote nothing
  // takes it away again.
  int fd = ::openat(place.fd(), place.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
  if (created) *created = fd >= 0;
  if (fd < 0 && errno == EEXIST && !fresh) fd = ::openat(place.fd(), place.c_str(), kFlags);
  if (fd < 0) {
    const int e = errno;
    mode_t mode = 0;
    struct stat st {};
    if (e == EEXIST && fresh) why = {LogClaim::Exists, path + " exists"};
    else if (notRegularAt(place, mode)) why = {LogClaim::Refused, notRegularText(path, mode)};
    else if (::fstatat(place.fd(), place.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             st.st_uid != ::geteuid())
      why = {LogClaim::Refused, path + " belongs to another user"};
    else why = {LogClaim::Missing, path + " cannot be created: " + std::strerror(e)};
    errno = e;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = {LogClaim::Missing, path + " cannot be inspected"};
  } else if (!S_ISREG(st.st_mode)) {
    why = {LogClaim::Refused, notRegularText(path, st.st_mode)};
  } else if (st.st_uid != ::geteuid()) {
    why = {LogClaim::Refused, path + " belongs to another user"};
  } else if (!makeBlocking(fd)) {
    why = {LogClaim::Missing, path + " cannot be written: " + std::strerror(errno)};
  } else {
    why = {LogClaim::Held, ""};
    return fd;
  }
  ::close(fd);
  return -1;
}

bool adopt(OpenLog& l, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  l.fd = fd;
  l.dev = st.st_dev;
  l.ino = st.st_ino;
  return true;
}

}  // namespace

bool appendToFile(const std::string& path, const std::string& bytes, uint64_t* lost) {
  // Outside a batch the caller's bytes are written as they stand, not copied.
  if (tlsPending.depth == 0 && !path.empty()) {
    const bool ok = writeNow(path, bytes);
    if (!ok && lost) ++*lost;
    return ok;
  }
  return appendBuiltToFile(path, [&](std::string& out) { out += bytes; }, lost);
}

bool appendBuiltToFile(const std::string& path, ByteBuilder build, uint64_t* lost) {
  if (path.empty()) {
    if (lost) ++*lost;
    return false;
  }
  if (tlsPending.depth > 0) {
    Segment& seg = tlsPending.segmentFor(path);
    const size_t before = seg.bytes.size();
    try {
      build(seg.bytes);
    } catch (...) {
      // Nothing of an entry that could not be made is written.
      seg.bytes.resize(before);
      throw;
    }
    if (lost) {
      if (!seg.tallies.empty() && seg.tallies.back().first == lost) ++seg.tallies.back().second;
      else seg.tallies.emplace_back(lost, 1);
    }
    tlsPending.bytes += seg.bytes.size() - before;
    if (tlsPending.bytes >= kBatchLimit) flushPending();
    return true;
  }
  std::string& scratch = tlsPending.scratch;
  scratch.clear();
  build(scratch);
  const bool ok = writeNow(path, scratch);
  if (!ok && lost) ++*lost;
  return ok;
}

namespace {
bool writeNow(const std::string& path, const std::string& bytes) {
  OpenLog& l = tlsLogs.at(path);
  if (l.refused) return false;
  if (l.fd >= 0 && mayHaveMoved(l)) {
    if (stillSameFile(l)) {
      l.moved = false;
    } else {
      ::close(l.fd);
      l.fd = -1;
    }
  }
  if (l.fd < 0) {
    if (!placeLog(path, l)) {
      tlsAppendFailures[path] = errno;
      if (!l.claimed) tlsLogs.erase(path);
      return false;
    }
    watchFolder(l);
    LogClaimResult why{};
    const int fd = openForAppend(path, l.place, false, why);
    if (fd < 0 && why.claim == LogClaim::Missing) tlsAppendFailures[path] = errno;
    // A claimed log replaced under its opening is locked again, so it is
    // still this opening's alone; held by another, it takes nothing more.
    if (fd >= 0 && l.claimed && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      return false;
    }
    if (fd < 0 || !adopt(l, fd)) {
      if (fd >= 0) ::close(fd);
      if (!l.claimed) tlsLogs.erase(path);
      return false;
    }
    if (!l.noSignal) l.noSignal = std::make_unique<FileSizeSignalIgnored>();
  }
  size_t done = 0;
  if (writeAll(l.fd, bytes.data(), bytes.size(), done)) return true;
  tlsAppendFailures[path] = errno;
  // Only an opening's own log may be cut: no one else appends to it, so the
  // file ended where this write began.
  struct stat st {};
  if (l.claimed && done > 0 && ::fstat(l.fd, &st) == 0 &&
      static_cast<size_t>(st.st_size) >= done)
    ::ftruncate(l.fd, st.st_size - static_cast<off_t>(done));
  return false;
}
}  // namespace

std::string appendFailureReason(const std::string& path) {
  const auto it = tlsAppendFailures.find(path);
  return it == tlsAppendFailures.end() ? "" : std::strerror(it->second);
}

LogClaimResult claimAppendFile(const std::string& path, bool fresh) {
  auto it = tlsLogs.open.find(path);
  if (it != tlsLogs.open.end()) {
    // This thread's own claim: a second opening on one thread must not
    // share the log of the first, nor wait for it.
    if (it->second.claimed) return {LogClaim::Busy, path + " is held by another opening"};
    flushPending(&path);
    if (it->second.fd >= 0) ::close(it->second.fd);
    tlsLogs.erase(path);
  }
  tlsAppendFailures.erase(path);
  for (int attempt = 0;; ++attempt) {
    LogClaimResult why{};
    bool created = false;
    OpenLog& l = tlsLogs.at(path);
    if (!placeLog(path, l)) {
      tlsLogs.erase(path);
      return {LogClaim::Missing, path + " cannot be created"};
    }
    const int fd = openForAppend(path, l.place, fresh, why, &created);
    if (fd < 0) {
      if (why.claim == LogClaim::Refused) {
        l.claimed = true;
        l.refused = true;
      } else {
        tlsLogs.erase(path);
      }
      return why;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      tlsLogs.erase(path);
      return {LogClaim::Busy, path + " is held by another opening"};
    }
    // Watched before the file at the path is compared with the one opened,
    // so whatever comes after the comparison is seen.
    watchFolder(l);
    adopt(l, fd);
    // The holder before may have taken an empty log away after this open:
    // the lock is only worth something on the file at the path.
    if (!stillSameFile(l) && attempt < 3) {
      ::close(fd);
      tlsLogs.erase(path);
      continue;
    }
    l.claimed = true;
    l.created = created;
    l.noSignal = std::make_unique<FileSizeSignalIgnored>();
    return {LogClaim::Held, ""};
  }
}

AppendBatch::AppendBatch() { ++tlsPending.depth; }

AppendBatch::~AppendBatch() {
  if (--tlsPending.depth == 0 && !tlsPending.segments.empty()) flushPending();
}

void closeAppendFile(const std::string& path) {
  flushPending(&path);
  auto it = tlsLogs.open.find(path);
  if (it == tlsLogs.open.end()) return;
  OpenLog& l = it->second;
  struct stat st {};
  // Still under the lock, so no other opening can have written it since.
  if (l.created && l.fd >= 0 && ::fstat(l.fd, &st) == 0 && st.st_size == 0 && stillSameFile(l))
    ::unlinkat(l.place.fd(), l.place.c_str(), 0);
  if (l.fd >= 0) ::close(l.fd);
  tlsLogs.erase(path);
}

bool readFile(const std::string& path, std::string& out) {
  const At file = heldAt(path);
  const int fd = ::openat(file.fd(), file.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    text.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  out = std::move(text);
  return true;
}

namespace {
std::string modulePath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&moduleFolder), &info) && info.dli_fname)
    return info.dli_fname;
  return "qxsimread";
}
}  // namespace

std::string moduleFolder() {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(modulePath()), ec);
  if (ec) p = fs::path(modulePath());
  return p.parent_path().string();
}

std::string moduleBaseName() { return fs::path(modulePath()).stem().string(); }

}  // namespace qxsim
