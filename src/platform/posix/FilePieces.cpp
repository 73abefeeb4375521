/*
 * Reads regular files in pieces and writes private files piece by piece. Failures to open for
 * reading come back in the ReadOpening with an empty handle, while createPrivateFile and
 * writePiece throw through accessError. Reads without an offset share the descriptor's file
 * position, which rewindFile sets back to the start.
 */
#include "platform/FilePieces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/PosixFiles.h"

namespace qxsim {

using namespace posix;

namespace {

const char* whatItIs(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe), not a file";
  if (S_ISSOCK(mode)) return "a socket, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a file";
  return "not a regular file";
}

}  // namespace

FileHandle openForPieces(const std::string& path, ReadOpening& opening) {
  opening = {};
  // O_NONBLOCK: a FIFO or device named by mistake must not hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    opening.why = errno == ENOENT ? ReadOpenFailure::Missing : ReadOpenFailure::CannotOpen;
    opening.problem = std::strerror(errno);
    return FileHandle();
  }
  FileHandle file(fd);
  struct stat st {};
  // Something is there: when it cannot even be inspected, it is not taken
  // for a file to read.
  const bool inspected = ::fstat(fd, &st) == 0;
  if (!inspected || !S_ISREG(st.st_mode)) {
    opening.why = ReadOpenFailure::NotRegular;
    // errno is still that of fstat here, since nothing else has been called in between.
    opening.problem = inspected ? whatItIs(st.st_mode) : std::strerror(errno);
    return FileHandle();
  }
  // Non-blocking mode served only the open; the reads that follow expect to wait for data.
  if (!makeBlocking(fd)) {
    opening.why = ReadOpenFailure::CannotOpen;
    opening.problem = std::strerror(errno);
    return FileHandle();
  }
  opening.size = static_cast<uint64_t>(st.st_size);
  return file;
}

std::ptrdiff_t readPieceOrFailure(const FileHandle& file, char* buffer, size_t size,
                                  std::optional<uint64_t> offset) {
  // An empty handle is descriptor -1, which the system refuses with EBADF.
  const int fd = static_cast<int>(file.native());
  // Fills the buffer as far as the file goes: asked for 100 bytes with 60 left, it returns 60, and
  // the next call returns 0. An error gives -1 only when nothing was read; after some bytes it
  // ends the piece short.
  size_t got = 0;
  while (got < size) {
    // pread leaves the file position alone, so reads at an offset do not disturb sequential ones.
    const ssize_t n = offset ? ::pread(fd, buffer + got, size - got, static_cast<off_t>(*offset + got))
                             : ::read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && got == 0) return -1;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(got);
}

bool rewindFile(const FileHandle& file) {
  return ::lseek(static_cast<int>(file.native()), 0, SEEK_SET) == 0;
}

FileHandle createPrivateFile(const std::string& path) {
  // The old name is removed first, so O_EXCL creates a new file with mode 0600 instead of reusing
  // one with other permissions or other links. Should the name be taken again in between, the open
  // fails.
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
    // A write of zero bytes sets no errno, so it is reported as a full disk.
    if (n <= 0) accessError("cannot write " + path, n < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace qxsim
