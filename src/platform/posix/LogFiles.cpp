#include "platform/LogFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/FolderWatch.h"
#include "platform/LogAppend.h"
#include "platform/LogTable.h"
#include "platform/posix/PosixFiles.h"

namespace qxsim {

using namespace posix;
using logfiles::flushPending;

namespace {

struct OpenLog {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  bool claimed = false;  // held by an opening: locked, ours, cut back after a torn write
  bool refused = false;  // claimed, but what is at the path is not ours to write
  bool created = false;  // claimed, and made by this claim
  // The folder's watch (kNone: none, the path is inspected before every write)
  // and the file's name in it; `moved` once the watch saw that name change.
  FolderWatch::Id watch = FolderWatch::kNone;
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
struct LogDescriptors : logfiles::LogTable<OpenLog> {
  ~LogDescriptors() {
    for (auto& [path, l] : open)
      if (l.fd >= 0) ::close(l.fd);
  }
};
thread_local LogDescriptors tlsLogs;

// Why the last failed append to each path on this thread failed (errno).
thread_local std::map<std::string, int> tlsAppendFailures;

// Starts watching the log's folder for its name being moved, removed or
// made anew. Before the log is opened, so no change after the open is missed.
void watchFolder(OpenLog& l) {
  l.moved = false;
  // The folder held: the watch is on that folder, not on whatever its name
  // comes to mean.
  l.watch = l.place.dir ? FolderWatch::thisThread().add(l.place.dir->handle) : FolderWatch::kNone;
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

// Ends the watch of a log that goes when no other log held shares it (a
// folder has one watch), so that closing the watcher at the thread's end
// finds nothing left to wait for.
void unwatchFolder(const OpenLog& gone) {
  if (gone.watch == FolderWatch::kNone) return;
  for (const auto& [path, l] : tlsLogs.open)
    if (&l != &gone && l.watch == gone.watch) return;
  FolderWatch::thisThread().remove(gone.watch);
}

// Marks the logs whose name changed; a lost event or a folder that went
// marks every log.
void markMoved(FolderWatch::Id watch, const char* name) {
  for (auto& [path, l] : tlsLogs.open)
    if (!name || (watch == l.watch && l.place.name == name)) l.moved = true;
}

// Whether the file at the path may no longer be the held one: always without
// a watch, else only when the watch saw its name change.
bool mayHaveMoved(OpenLog& l) {
  if (l.watch == FolderWatch::kNone) return true;
  FolderWatch::thisThread().collect(markMoved);
  return l.moved;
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

namespace logfiles {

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
}  // namespace logfiles

using logfiles::writeNow;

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
  unwatchFolder(l);
  tlsLogs.erase(path);
}

}  // namespace qxsim
