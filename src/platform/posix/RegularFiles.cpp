#include "platform/RegularFiles.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/AutomationError.h"
#include "platform/posix/PosixFiles.h"

namespace qxsim {

using namespace posix;

bool fileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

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

namespace {

// The descriptor of openRegularFile, taken by the caller.
int openRegularFd(const std::string& path) {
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

}  // namespace

FileHandle openRegularFile(const std::string& path) { return FileHandle(openRegularFd(path)); }

void copyFile(const std::string& from, const std::string& to) {
  copyFrom(openRegularFd(from), from, to);
}

void linkOrCopyFile(const std::string& from, const std::string& to) {
  const int in = openRegularFd(from);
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

std::vector<std::string> folderEntryNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

}  // namespace qxsim
