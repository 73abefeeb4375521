/*
 * Resolves paths against folders held open by descriptor and supplies the shared helpers for
 * errors, file kinds and writing. heldAt asks the HeldFolders registry for the innermost held
 * folder, and the At it returns supplies the descriptor and name for calls such as openat. The
 * registry and the SIGXFSZ user count are process-wide, each under its own mutex.
 */
#include "platform/posix/PosixFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/AutomationError.h"
#include "platform/FileHandle.h"

namespace qxsim {

bool FileHandle::close() {
  if (!valid()) return true;
  // The handle gives up its descriptor before the call, so a failed close is not tried again.
  return ::close(static_cast<int>(release())) == 0;
}

}  // namespace qxsim

namespace qxsim::posix {

std::string withSlash(std::string p) {
  if (p.empty() || p.back() != '/') p.push_back('/');
  return p;
}

void accessError(const std::string& what) {
  throw AutomationError(err::kPathFileAccess, "Path/File access error (" + what + ")");
}

void accessError(const std::string& what, int error) {
  accessError(what + ": " + std::strerror(error));
}

HeldDir::HeldDir(int d) : handle(d) {
  struct stat st {};
  if (::fstat(d, &st) == 0) {
    dev = st.st_dev;
    ino = st.st_ino;
  }
}

HeldFolders& HeldFolders::instance() {
  static HeldFolders* held = new HeldFolders;  // outlives every static user
  return *held;
}

DirRef HeldFolders::hold(const std::string& folder, int fd) {
  // Built first, so the descriptor has an owner even when the entry already held is kept.
  auto dir = std::make_shared<const HeldDir>(fd);
  std::lock_guard<std::mutex> lock(mutex_);
  // Folders that were removed meanwhile hold nothing any more.
  for (auto it = held_.begin(); it != held_.end();) {
    struct stat st {};
    // A removed folder can still be inspected through its descriptor, but its link count is 0.
    if (::fstat(it->second->fd(), &st) != 0 || st.st_nlink == 0) it = held_.erase(it);
    else ++it;
  }
  DirRef& slot = held_[folder];
  // Device and inode tell whether the name still means the same folder. Replacing the entry leaves
  // earlier DirRef copies usable, as they share ownership.
  if (!slot || slot->dev != dir->dev || slot->ino != dir->ino) slot = dir;
  return slot;
}

void HeldFolders::release(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_.erase(folder);
}

DirRef HeldFolders::locate(const std::string& path, std::string& rest) const {
  std::lock_guard<std::mutex> lock(mutex_);
  DirRef best;
  size_t bestSize = 0;
  for (const auto& [folder, dir] : held_) {
    // A folder removed meanwhile holds nothing: one made anew at its name
    // is the one meant (only a rename, which others cannot do here, is
    // what the descriptor guards against).
    struct stat st {};
    if (::fstat(dir->fd(), &st) != 0 || st.st_nlink == 0) continue;
    // Keys end in a slash, so "/tmp/a" (6 characters) matches the key "/tmp/a/" (7) as the folder
    // itself, while "/tmp/ab" does not match it.
    const bool itself = path.size() + 1 == folder.size() && folder.compare(0, path.size(), path) == 0;
    // The longest match wins, so a staging folder is preferred to the temporary folder around it.
    if ((itself || path.compare(0, folder.size(), folder) == 0) && folder.size() > bestSize) {
      best = dir;
      bestSize = folder.size();
    }
  }
  if (best) {
    // "folder//name" names what "folder/name" does.
    const size_t from = path.find_first_not_of('/', std::min(bestSize, path.size()));
    // With "/tmp/a/" held, "/tmp/a//x" gives "x", and "/tmp/a" or "/tmp/a/" gives ".".
    rest = from == std::string::npos ? "." : path.substr(from);
  }
  return best;
}

int At::fd() const { return dir ? dir->fd() : AT_FDCWD; }

At heldAt(const std::string& path) {
  At a;
  a.dir = HeldFolders::instance().locate(path, a.name);
  // locate leaves the name unset when nothing matches; the whole path then goes with AT_FDCWD.
  if (!a.dir) a.name = path;
  return a;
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

}  // namespace

std::string notRegularText(const std::string& path, mode_t mode) {
  return path + " is " + kindOf(mode) + ", not a regular file";
}

bool notRegularAt(const At& path, mode_t& mode) {
  struct stat st {};
  // A link is judged itself, not its target. False also covers a path that cannot be inspected,
  // and mode is then left untouched.
  if (::fstatat(path.fd(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode))
    return false;
  mode = st.st_mode;
  return true;
}

bool makeBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // Only this flag is cleared; others, such as the O_APPEND of a log, must survive.
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool writeAll(int fd, const char* data, size_t size, size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      // errno is left as write set it and done holds the bytes already written, which writeNow
      // uses to cut back a torn write.
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

namespace {

struct SignalState {
  std::mutex mutex;
  int users = 0;
  struct sigaction saved {};
};

SignalState& signalState() {
  static SignalState s;
  return s;
}

}  // namespace

FileSizeSignalIgnored::FileSizeSignalIgnored() {
  SignalState& s = signalState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Only the first user saves the old action; a second would save SIG_IGN, and the original would
  // be lost.
  if (s.users++ == 0) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &s.saved);
  }
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() {
  SignalState& s = signalState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (--s.users == 0) ::sigaction(SIGXFSZ, &s.saved, nullptr);
}

}  // namespace qxsim::posix
