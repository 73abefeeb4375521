#include "qxsimread/OutputFile.h"
#include "qxsimread/StandardOutput.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "platform/Leftovers.h"
#include "platform/PrivateFiles.h"
#include "platform/ReplacingFiles.h"

namespace qxsim::tool {

namespace {

std::string normalised(const std::string& path) {
  // One error code serves both calls: if absolute fails the path is used as given, and if
  // weakly_canonical fails the result is only tidied as text, without resolving links.
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) p = path;
  // Resolves the folders that exist, so "a/../b" and a linked folder compare
  // as the file system sees them.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(p, ec);
  return (ec ? p.lexically_normal() : resolved).string();
}

bool fail(std::ostream& err, const std::string& path, const char* what, int error) {
  const bool kept = pathState(path).regular;
  err << "qxsimread: cannot write " << path << ": " << what << std::strerror(error)
      << (kept ? " (the file is as it was)" : "") << '\n';
  return false;
}

// A device or FIFO cannot be replaced by a rename: written as it is.
bool writeInPlace(const std::string& text, const std::string& path, std::ostream& err) {
  FileHandle file = openForWriting(path);
  if (!file.valid()) return fail(err, path, "", errno);
  if (const int error = writeAll(file, text)) return fail(err, path, "", error);
  return true;
}

}  // namespace

bool isStandardOutput(const std::string& path) { return path.empty() || path == "-"; }

namespace {

// The first of `files` that `output` names, or "": one file when both exist
// and share device and inode, else when their normalised paths are equal.
std::string firstNamed(const std::string& output, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (file.empty()) continue;
    if (sameFile(output, file).value_or(normalised(output) == normalised(file))) return file;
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
  file_.close();
  if (!tmp_.empty()) forgetLeftover(tmp_, [&] { removeFile(tmp_); });
  tmp_.clear();
}

bool PendingOutput::begin(const std::string& path, std::ostream& err) {
  path_ = path;
  if (isStandardOutput(path)) return true;
  std::string target = path;
  const PathState st = pathState(path);
  const bool exists = st.exists;
  if (exists && st.folder) return fail(err, path, "", EISDIR);
  if (exists && !st.regular) {
    inPlace_ = true;
    return true;
  }
  if (st.link) {
    // Replace what the link points to, not the link.
    target = exists ? resolvedPath(path) : "";
    if (target.empty()) return fail(err, path, "a link to nothing: ", ENOENT);
  }
  int error = 0;
  tmp_ = makeLeftover(LeftoverKind::File, [&] {
    std::string tmp;
    file_ = createFileBeside(target, tmp);
    error = errno;
    return file_.valid() ? tmp : std::string();
  });
  if (!file_.valid()) return fail(err, path, "cannot create a file in its folder: ", error);
  target_ = target;
  mode_ = exists ? st.mode : newFileMode();
  return true;
}

void PendingOutput::write(std::string_view piece, std::ostream& out, std::ostream& err) {
  if (failed_ || piece.empty()) return;
  if (isStandardOutput(path_)) {
    failed_ = !writeStandardOutput(piece, out, err);
    return;
  }
  if (inPlace_ && !file_.valid()) file_ = openForWriting(path_);
  if (file_.valid() && writeAll(file_, piece) == 0) {
    // The disk takes the piece while the run goes on, so the commit's
    // flush waits for the last piece alone, not the whole output.
    if (!inPlace_) startWriteBack(file_, piece.size());
    return;
  }
  failed_ = true;
  error_ = file_.valid() || inPlace_ ? errno : EBADF;
}

bool PendingOutput::commit(const std::string& text, std::ostream& out, std::ostream& err) {
  if (isStandardOutput(path_)) return !failed_ && writeStandardOutput(text, out, err);
  if (inPlace_ && !file_.valid() && !failed_) return writeInPlace(text, path_, err);
  write(text, out, err);
  if (inPlace_) {
    if (file_.valid() && !file_.close() && !failed_) {
      failed_ = true;
      error_ = errno;
    }
    return !failed_ || fail(err, path_, "", error_);
  }
  if (failed_) {
    discard();
    return fail(err, path_, "", error_);
  }
  int error = finishAndClose(file_, mode_);
  bool ok = error == 0;
  // Renamed with the leftovers held: a signal finds the file beside the
  // path (and removes it) or already in place, never both.
  if (ok)
    forgetLeftover(tmp_, [&] {
      error = replaceFile(tmp_, target_);
      if (error == 0) tmp_.clear();
      else ok = false;
    });
  if (!ok) {
    discard();
    return fail(err, path_, "", error);
  }
  return true;
}

}  // namespace qxsim::tool
