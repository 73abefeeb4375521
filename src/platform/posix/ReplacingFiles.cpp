/*
 * Replaces a file by way of a new one written next to it and renamed over the target.
 * createFileBeside makes the new file, writeAll fills it, finishAndClose sets its mode and flushes
 * it, and replaceFile renames it. The flush has to come before the rename, or a crash could leave
 * the target's name on incomplete data. The int results are 0 or an errno value.
 */
#include "platform/ReplacingFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>

namespace qxsim {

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
  // stat follows links and lstat does not: a dangling link gives link true and exists false.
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
  // The mask can be read only by setting it, so the next call puts it back; a mask of 022 gives
  // 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

FileHandle createFileBeside(const std::string& target, std::string& path) {
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // The same folder keeps the later rename within one file system: "/a/b.txt" gives
  // "/a/.b.txt.XXXXXX", whose Xs mkostemp fills in.
  std::string tmp = folder + "." + base + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return FileHandle();
  path = tmp;
  return FileHandle(fd);
}

FileHandle openForWriting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  return fd < 0 ? FileHandle() : FileHandle(fd);
}

int writeAll(const FileHandle& file, std::string_view text) {
  const int fd = static_cast<int>(file.native());
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, and a stale 0 would read as success.
      if (n == 0) errno = EIO;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

void startWriteBack([[maybe_unused]] const FileHandle& file, [[maybe_unused]] size_t bytes) {
#ifdef __linux__
  const int fd = static_cast<int>(file.native());
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  const auto size = static_cast<off_t>(bytes);
  // With the offset at 300 and bytes 100, write-back starts for 200 to 300, without waiting for it
  // to end.
  if (end >= size) ::sync_file_range(fd, end - size, size, SYNC_FILE_RANGE_WRITE);
#endif
}

int finishAndClose(FileHandle& file, unsigned mode) {
  const int fd = static_cast<int>(file.native());
  int error = 0;
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || ::fsync(fd) != 0) error = errno;
  // The close runs after a failure too, but the first error is the one returned.
  if (::close(static_cast<int>(file.release())) != 0 && !error) error = errno;
  return error;
}

int replaceFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace qxsim
