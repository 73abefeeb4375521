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

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <sstream>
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

}  // namespace

std::string tempFolder() {
  const char* env = std::getenv("TEMP");
  std::string base;
  // An empty TEMP names no folder; taken as it stands it would put the
  // staged files and the log in the root folder.
  if (env && *env) {
    base = env;
  } else {
    std::error_code ec;
    base = fs::temp_directory_path(ec).string();
    if (ec || base.empty()) base = "/tmp";
  }
  struct stat st {};
  if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return withSlash(base);
  // Only a folder that no one else can write keeps our fixed names safe:
  // in a group-writable one a member of the group can delete or plant them.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_uid == ::geteuid()) return withSlash(base);

  const std::string priv = withSlash(base) + "qxsimread-" + std::to_string(::getuid());
  if (::mkdir(priv.c_str(), 0700) != 0 && errno != EEXIST) accessError("cannot create " + priv);
  struct stat pst {};
  if (::lstat(priv.c_str(), &pst) != 0) accessError("cannot inspect " + priv);
  if (S_ISLNK(pst.st_mode) || !S_ISDIR(pst.st_mode)) accessError(priv + " is not a folder");
  if (pst.st_uid != ::getuid()) accessError(priv + " belongs to another user");
  if ((pst.st_mode & 077) != 0 && ::chmod(priv.c_str(), 0700) != 0)
    accessError("cannot make " + priv + " private");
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
bool notRegularAt(const std::string& path, mode_t& mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return false;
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
  struct stat dst {};
  if (::lstat(to.c_str(), &dst) == 0) ::unlink(to.c_str());
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    accessError("cannot create " + to);
  }
  FileSizeSignalIgnored noSignal;
  bool ok = true;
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
                     errno != EOPNOTSUPP && errno != EPERM))
      ok = false;
    break;
  }
  if (!copied && ok && (::lseek(in, 0, SEEK_SET) != 0 || ::ftruncate(out, 0) != 0 ||
                        ::lseek(out, 0, SEEK_SET) != 0))
    ok = false;
  char buf[1 << 16];
  for (; !copied && ok;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    size_t written = 0;
    ok = writeAll(out, buf, static_cast<size_t>(n), written);
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) {
    ::unlink(to.c_str());
    accessError("cannot copy " + from + " to " + to);
  }
}

}  // namespace

int openRegularFile(const std::string& path) {
  // Without O_NONBLOCK a FIFO would block the open until a writer came.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    mode_t mode = 0;
    if (notRegularAt(path, mode)) throw NotRegularFileError(notRegularText(path, mode));
    if (e == ENOENT || e == ENOTDIR)
      throw AutomationError(err::kFileNotFound, "File not found (" + path + ")");
    accessError("cannot open " + path);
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
  struct stat dst {};
  if (::lstat(to.c_str(), &dst) == 0) ::unlink(to.c_str());
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out >= 0) {
    const bool cloned = ::ioctl(out, FICLONE, in) == 0;
    ::close(out);
    if (cloned) {
      ::close(in);
      return;
    }
    ::unlink(to.c_str());
  }
  // The link names the descriptor, so it is the file checked above, even if
  // the name was changed since.
  const std::string self = "/proc/self/fd/" + std::to_string(in);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) {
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

int openFolder(const std::string& path) {
  return ::open(path.empty() ? "." : path.c_str(),
                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

constexpr const char* kStagingPrefix = "qxsim-stage-";

}  // namespace

int deleteFilesWithStem(const std::string& folder, const std::string& stem) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  return removeEntries(fd, stem + ".");
}

StagingFolder::StagingFolder(const std::string& parent) {
  std::string pattern = withSlash(parent) + kStagingPrefix + "XXXXXX";
  // Entered as it is made, so a process ended by a signal removes it.
  if (makeLeftover(LeftoverKind::Folder,
                   [&] { return ::mkdtemp(pattern.data()) ? pattern : std::string(); })
          .empty())
    accessError("cannot create a staging folder in " + parent);
  lockFd_ = openFolder(pattern);
  // The lock marks the folder as in use for as long as this opening lives.
  if (lockFd_ >= 0) ::flock(lockFd_, LOCK_EX | LOCK_NB);
  path_ = pattern + "/";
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
    const std::string folder = path_.substr(0, path_.size() - 1);
    const int fd = openFolder(folder);
    forgetLeftover(folder, [&] {
      if (fd >= 0) removeEntries(fd, "");
      ::rmdir(folder.c_str());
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
  std::string name;
  bool moved = false;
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

// Starts watching the log's folder for its name being moved, removed or
// made anew. Before the log is opened, so no change after the open is missed.
void watchFolder(const std::string& path, OpenLog& l) {
  l.watch = -1;
  l.moved = false;
  if (tlsLogs.notify == -1) {
    tlsLogs.notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (tlsLogs.notify < 0) tlsLogs.notify = -2;
  }
  if (tlsLogs.notify < 0) return;
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  l.name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int w = ::inotify_add_watch(
      tlsLogs.notify, folder.c_str(),
      IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
          IN_ONLYDIR | IN_DONT_FOLLOW);
  if (w >= 0) l.watch = w;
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
        if (all || (e->wd == l.watch && e->len > 0 && l.name == e->name)) l.moved = true;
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

bool stillSameFile(const std::string& path, const OpenLog& l) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == l.dev &&
         st.st_ino == l.ino;
}

// Opens the log at the path for appending: never through a link, never
// waiting on a FIFO, only a regular file of our own. -1 with the claim's
// answer when it cannot be used.
int openForAppend(const std::string& path, bool fresh, LogClaimResult& why,
                  bool* created = nullptr) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // Made here, or found: an opening that made its log and wrote nothing
  // takes it away again.
  int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
  if (created) *created = fd >= 0;
  if (fd < 0 && errno == EEXIST && !fresh) fd = ::open(path.c_str(), kFlags);
  if (fd < 0) {
    const int e = errno;
    mode_t mode = 0;
    struct stat st {};
    if (e == EEXIST && fresh) why = {LogClaim::Exists, path + " exists"};
    else if (notRegularAt(path, mode)) why = {LogClaim::Refused, notRegularText(path, mode)};
    else if (::lstat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid())
      why = {LogClaim::Refused, path + " belongs to another user"};
    else why = {LogClaim::Missing, path + " cannot be created"};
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
    why = {LogClaim::Missing, path + " cannot be written"};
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
    if (stillSameFile(path, l)) {
      l.moved = false;
    } else {
      ::close(l.fd);
      l.fd = -1;
    }
  }
  if (l.fd < 0) {
    watchFolder(path, l);
    LogClaimResult why{};
    const int fd = openForAppend(path, false, why);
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
  // Only an opening's own log may be cut: no one else appends to it, so the
  // file ended where this write began.
  struct stat st {};
  if (l.claimed && done > 0 && ::fstat(l.fd, &st) == 0 &&
      static_cast<size_t>(st.st_size) >= done)
    ::ftruncate(l.fd, st.st_size - static_cast<off_t>(done));
  return false;
}
}  // namespace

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
  for (int attempt = 0;; ++attempt) {
    LogClaimResult why{};
    bool created = false;
    const int fd = openForAppend(path, fresh, why, &created);
    if (fd < 0) {
      if (why.claim == LogClaim::Refused) {
        OpenLog& l = tlsLogs.at(path);
        l.claimed = true;
        l.refused = true;
      }
      return why;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      return {LogClaim::Busy, path + " is held by another opening"};
    }
    OpenLog& l = tlsLogs.at(path);
    // Watched before the file at the path is compared with the one opened,
    // so whatever comes after the comparison is seen.
    watchFolder(path, l);
    adopt(l, fd);
    // The holder before may have taken an empty log away after this open:
    // the lock is only worth something on the file at the path.
    if (!stillSameFile(path, l) && attempt < 3) {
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
  if (l.created && l.fd >= 0 && ::fstat(l.fd, &st) == 0 && st.st_size == 0 &&
      stillSameFile(path, l))
    ::unlink(path.c_str());
  if (l.fd >= 0) ::close(l.fd);
  tlsLogs.erase(path);
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  if (f.bad()) return false;
  out = ss.str();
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
