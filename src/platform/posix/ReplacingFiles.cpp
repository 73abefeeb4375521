#include "platform/ReplacingFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>

namespace qxsim {

namespace {

int writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? EIO : errno;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

PathState pathState(const std::string& path) {
  PathState state;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    state.exists = true;
    state.folder = S_ISDIR(st.st_mode);
    state.regular = S_ISREG(st.st_mode);
    state.mode = st.st_mode & 07777;
  }
  struct stat lst {};
  state.link = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  return state;
}

std::string resolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::optional<bool> sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return std::nullopt;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

unsigned newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

FileHandle createFileBeside(const std::string& target, std::string& path) {
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string tmp = folder + "." + base + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return FileHandle();
  path = tmp;
  return FileHandle(fd);
}

int writeAndClose(FileHandle& file, const std::string& text, unsigned mode) {
  const int fd = static_cast<int>(file.native());
  int error = 0;
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) error = errno;
  if (!error) error = writeAll(fd, text);
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(static_cast<int>(file.release())) != 0 && !error) error = errno;
  return error;
}

int replaceFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int writeInPlace(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = writeAll(fd, text);
  ::close(fd);
  return error;
}

}  // namespace qxsim
