/*
 * Creates folders (mode 0700) and files (mode 0600) for the owner alone and removes them; failure
 * comes back as an empty string or false.
 */
#include "platform/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qxsim {

std::string makePrivateFolder(const std::string& prefix) {
  std::string path = prefix + "XXXXXX";
  return ::mkdtemp(path.data()) ? path : std::string();
}

bool writeNewFile(const std::string& path, const std::string& bytes) {
  // O_EXCL refuses a name that already exists, even a dangling link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The close is tested first so that it also runs after a short write; the partial file stays on
  // disk.
  return ::close(fd) == 0 && done == bytes.size();
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool removeEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

}  // namespace qxsim
