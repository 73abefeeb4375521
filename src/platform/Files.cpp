#include "platform/Files.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <vector>
#include <sstream>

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
  if ((st.st_mode & S_IWOTH) == 0) return withSlash(base);

  // Shared folder: the fixed names inside it would be open to other users.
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

void copyFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    throw AutomationError(errno == ENOENT ? err::kFileNotFound : err::kPathFileAccess,
                          (errno == ENOENT ? "File not found (" : "Path/File access error (") +
                              from + ")");
  }
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    throw AutomationError(err::kFileNotFound, "File not found (" + from + ")");
  }
  struct stat dst {};
  if (::lstat(to.c_str(), &dst) == 0) ::unlink(to.c_str());
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    accessError("cannot create " + to);
  }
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
    ssize_t off = 0;
    while (off < n) {
      const ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      off += w;
    }
    if (!ok) break;
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) {
    ::unlink(to.c_str());
    accessError("cannot copy " + from + " to " + to);
  }
}

int deleteFilesWithStem(const std::string& folder, const std::string& stem) {
  const std::string dirPath = folder.empty() ? std::string(".") : folder;
  DIR* d = ::opendir(dirPath.c_str());
  if (!d) return 0;
  const std::string prefix = stem + ".";
  int found = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > prefix.size() - 1 && name.compare(0, prefix.size(), prefix) == 0) {
      ++found;
      ::unlinkat(::dirfd(d), name.c_str(), 0);
    }
  }
  ::closedir(d);
  return found;
}

namespace {

struct OpenLog {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
};

// Descriptors live on the thread that wrote through them: the system runs
// on its host's thread, one open results file per thread.
struct LogDescriptors {
  std::map<std::string, OpenLog> open;
  ~LogDescriptors() {
    for (auto& [path, l] : open)
      if (l.fd >= 0) ::close(l.fd);
  }
};
thread_local LogDescriptors tlsLogs;

// Bytes held back by the open batches of this thread, in the order written.
struct PendingAppends {
  int depth = 0;
  size_t bytes = 0;
  std::vector<std::pair<std::string, std::string>> segments;  // path, bytes
};
thread_local PendingAppends tlsPending;
constexpr size_t kBatchLimit = size_t{1} << 20;

bool writeNow(const std::string& path, const std::string& bytes);

void flushPending(const std::string* onlyPath = nullptr) {
  auto& segs = tlsPending.segments;
  std::vector<std::pair<std::string, std::string>> keep;
  for (auto& [path, bytes] : segs) {
    if (onlyPath && path != *onlyPath) {
      keep.emplace_back(std::move(path), std::move(bytes));
      continue;
    }
    writeNow(path, bytes);
  }
  segs = std::move(keep);
  tlsPending.bytes = 0;
  for (auto& seg : segs) tlsPending.bytes += seg.second.size();
}

bool stillSameFile(const std::string& path, const OpenLog& l) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == l.dev &&
         st.st_ino == l.ino;
}

}  // namespace

bool appendToFile(const std::string& path, const std::string& bytes) {
  if (path.empty()) return false;
  if (tlsPending.depth > 0) {
    auto& segs = tlsPending.segments;
    if (segs.empty() || segs.back().first != path) segs.emplace_back(path, std::string());
    segs.back().second += bytes;
    tlsPending.bytes += bytes.size();
    if (tlsPending.bytes >= kBatchLimit) flushPending();
    return true;
  }
  return writeNow(path, bytes);
}

namespace {
bool writeNow(const std::string& path, const std::string& bytes) {
  OpenLog& l = tlsLogs.open[path];
  if (l.fd >= 0 && !stillSameFile(path, l)) {
    ::close(l.fd);
    l.fd = -1;
  }
  if (l.fd < 0) {
    l.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (l.fd < 0) {
      tlsLogs.open.erase(path);
      return false;
    }
    struct stat st {};
    if (::fstat(l.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(l.fd);
      tlsLogs.open.erase(path);
      return false;
    }
    l.dev = st.st_dev;
    l.ino = st.st_ino;
  }
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t w = ::write(l.fd, bytes.data() + off, bytes.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<size_t>(w);
  }
  return true;
}
}  // namespace

AppendBatch::AppendBatch() { ++tlsPending.depth; }

AppendBatch::~AppendBatch() {
  if (--tlsPending.depth == 0 && !tlsPending.segments.empty()) flushPending();
}

void closeAppendFile(const std::string& path) {
  flushPending(&path);
  auto it = tlsLogs.open.find(path);
  if (it == tlsLogs.open.end()) return;
  if (it->second.fd >= 0) ::close(it->second.fd);
  tlsLogs.open.erase(it);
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
