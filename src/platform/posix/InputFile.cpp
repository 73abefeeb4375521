/*
 * Opens a path for sequential reading and records what was found there. The constructor reports
 * trouble in problem_, and read refuses with EBADF unless the file counts as regular.
 */
#include "platform/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qxsim {

namespace {

const char* whatItIs(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe), not a file";
  if (S_ISSOCK(mode)) return "a socket, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a file";
  return "not a regular file";
}

}  // namespace

InputFile::InputFile(const std::string& path) {
  // O_NONBLOCK: a FIFO or device named by mistake must not hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    problem_ = std::strerror(errno);
    return;
  }
  handle_ = FileHandle(fd);
  // Set before the inspection, so a folder or device counts as opened with a problem, unlike a
  // path that could not be opened.
  opened_ = true;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    problem_ = std::strerror(errno);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    problem_ = whatItIs(st.st_mode);
    return;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

long long InputFile::read(char* buf, size_t n) {
  if (!regular()) {
    errno = EBADF;
    return -1;
  }
  // Loops over short reads, so fewer than n bytes means the end of the file. Any error other than
  // an interruption gives -1, even after some bytes have arrived.
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(static_cast<int>(handle_.native()), buf + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long long>(got);
}

}  // namespace qxsim
