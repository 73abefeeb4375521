#include "platform/FilePieces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/PosixFiles.h"

namespace qxsim {

using namespace posix;

FileHandle openForPieces(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return FileHandle();
  FileHandle file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !makeBlocking(fd)) return FileHandle();
  return file;
}

size_t readPiece(const FileHandle& file, char* buffer, size_t size) {
  const int fd = static_cast<int>(file.native());
  size_t got = 0;
  while (fd >= 0 && got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

size_t readPieceAt(const FileHandle& file, uint64_t offset, char* buffer, size_t size) {
  const int fd = static_cast<int>(file.native());
  size_t got = 0;
  while (fd >= 0 && got < size) {
    const ssize_t n = ::pread(fd, buffer + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

FileHandle createPrivateFile(const std::string& path) {
  const At at = heldAt(path);
  ::unlinkat(at.fd(), at.c_str(), 0);
  const int fd =
      ::openat(at.fd(), at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) accessError("cannot create " + path, errno);
  return FileHandle(fd);
}

void writePiece(const FileHandle& file, std::string_view bytes, const std::string& path) {
  const int fd = static_cast<int>(file.native());
  FileSizeSignalIgnored noSignal;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) accessError("cannot write " + path, n < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace qxsim
