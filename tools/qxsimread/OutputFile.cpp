#include "qxsimread/OutputFile.h"
#include "qxsimread/StandardOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "platform/Leftovers.h"

namespace qxsim::tool {

namespace {

std::string normalised(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) p = path;
  // Resolves the folders that exist, so "a/../b" and a linked folder compare
  // as the file system sees them.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(p, ec);
  return (ec ? p.lexically_normal() : resolved).string();
}

bool writeAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool fail(std::ostream& err, const std::string& path, const char* what, int error) {
  struct stat st {};
  const bool kept = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  err << "qxsimread: cannot write " << path << ": " << what << std::strerror(error)
      << (kept ? " (the file is as it was)" : "") << '\n';
  return false;
}

// A device or FIFO cannot be replaced by a rename: written as it is.
bool writeInPlace(const std::string& text, const std::string& path, std::ostream& err) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return fail(err, path, "", errno);
  const bool ok = writeAll(fd, text);
  const int error = errno;
  ::close(fd);
  if (!ok) return fail(err, path, "", error);
  return true;
}

}  // namespace

bool isStandardOutput(const std::string& path) { return path.empty() || path == "-"; }

namespace {

// The first of `files` that `output` names, or "": one file when both exist
// and share device and inode, else when their normalised paths are equal.
std::string firstNamed(const std::string& output, const std::vector<std::string>& files) {
  struct stat outSt {};
  const bool outExists = ::stat(output.c_str(), &outSt) == 0;
  for (const std::string& file : files) {
    if (file.empty()) continue;
    struct stat st {};
    const bool exists = ::stat(file.c_str(), &st) == 0;
    if (outExists && exists ? outSt.st_dev == st.st_dev && outSt.st_ino == st.st_ino
                            : normalised(output) == normalised(file))
      return file;
  }
  return "";
}

constexpr const char* kOtherName = ": the output would overwrite it (name another file, or - for standard output)";

}  // namespace

std::string outputOverwritesInput(const std::string& output, const std::vector<std::string>& inputs) {
  if (isStandardOutput(output)) return "";
  if (const std::string input = firstNamed(output, inputs); !input.empty())
    return "-o " + output + " names the input " + input + kOtherName;
  return "";
}

std::string outputOverwritesLog(const std::string& output, const std::string& logFolder) {
  if (isStandardOutput(output) || logFolder.empty()) return "";
  const auto isLogName = [](const std::string& name) {
    return name.size() >= 10 && name.starts_with("sim-qx") && name.ends_with(".log");
  };
  // Every log there, so that a link or a second name of one is known too.
  std::vector<std::string> logs{logFolder + "sim-qx.log"};
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(logFolder, ec))
    if (isLogName(entry.path().filename().string())) logs.push_back(entry.path().string());
  std::string log = firstNamed(output, logs);
  // A log's name in that folder that no file has yet is one a run may make.
  const std::filesystem::path out(normalised(output));
  if (log.empty() && isLogName(out.filename().string()) &&
      out.parent_path() == std::filesystem::path(normalised(logFolder + ".")))
    log = output;
  if (log.empty()) return "";
  return "-o " + output + " names " + (log == logs.front() ? "the log the reader writes, " : "a log of the reader's, ") +
         log + kOtherName;
}

bool writeOutput(const std::string& text, const std::string& path, std::ostream& out,
                 std::ostream& err) {
  PendingOutput output;
  return output.begin(path, err) && output.commit(text, out, err);
}

PendingOutput::~PendingOutput() { discard(); }

void PendingOutput::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) forgetLeftover(tmp_, [&] { ::unlink(tmp_.c_str()); });
  tmp_.clear();
}

bool PendingOutput::begin(const std::string& path, std::ostream& err) {
  path_ = path;
  if (isStandardOutput(path)) return true;
  std::string target = path;
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return fail(err, path, "", EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    inPlace_ = true;
    return true;
  }
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    // Replace what the link points to, not the link.
    char resolved[PATH_MAX];
    if (!exists || !::realpath(path.c_str(), resolved))
      return fail(err, path, "a link to nothing: ", ENOENT);
    target = resolved;
  }
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string tmp = (slash == std::string::npos ? "" : folder) + "." + base + ".XXXXXX";
  int error = 0;
  tmp_ = makeLeftover(LeftoverKind::File, [&] {
    fd_ = ::mkostemp(tmp.data(), O_CLOEXEC);
    error = errno;
    return fd_ >= 0 ? tmp : std::string();
  });
  if (fd_ < 0) return fail(err, path, "cannot create a file in its folder: ", error);
  target_ = target;
  mode_ = exists ? (st.st_mode & 07777) : (0666 & ~currentUmask());
  return true;
}

void PendingOutput::write(std::string_view piece, std::ostream& out, std::ostream& err) {
  if (failed_ || piece.empty()) return;
  if (isStandardOutput(path_)) {
    failed_ = !writeStandardOutput(piece, out, err);
    return;
  }
  if (inPlace_ && fd_ < 0) fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ >= 0 && writeAll(fd_, piece)) {
#ifdef __linux__
    // The disk takes the piece while the run goes on, so the commit's
    // fsync waits for the last piece alone, not the whole output.
    if (!inPlace_) {
      const off_t end = ::lseek(fd_, 0, SEEK_CUR);
      const auto size = static_cast<off_t>(piece.size());
      if (end >= size) ::sync_file_range(fd_, end - size, size, SYNC_FILE_RANGE_WRITE);
    }
#endif
    return;
  }
  failed_ = true;
  error_ = fd_ >= 0 || inPlace_ ? errno : EBADF;
}

bool PendingOutput::commit(const std::string& text, std::ostream& out, std::ostream& err) {
  if (isStandardOutput(path_)) return !failed_ && writeStandardOutput(text, out, err);
  if (inPlace_ && fd_ < 0 && !failed_) return writeInPlace(text, path_, err);
  write(text, out, err);
  if (inPlace_) {
    if (fd_ >= 0 && ::close(fd_) != 0 && !failed_) {
      failed_ = true;
      error_ = errno;
    }
    fd_ = -1;
    return !failed_ || fail(err, path_, "", error_);
  }
  if (failed_) {
    discard();
    return fail(err, path_, "", error_);
  }
  bool ok = ::fchmod(fd_, static_cast<mode_t>(mode_)) == 0 && ::fsync(fd_) == 0;
  int error = errno;
  if (::close(fd_) != 0 && ok) {
    ok = false;
    error = errno;
  }
  fd_ = -1;
  // Renamed with the leftovers held: a signal finds the file beside the
  // path (and removes it) or already in place, never both.
  if (ok)
    forgetLeftover(tmp_, [&] {
      if (::rename(tmp_.c_str(), target_.c_str()) == 0) {
        tmp_.clear();
      } else {
        ok = false;
        error = errno;
      }
    });
  if (!ok) {
    discard();
    return fail(err, path_, "", error);
  }
  return true;
}

}  // namespace qxsim::tool
