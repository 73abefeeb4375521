#pragma once
// Files and the temporary folder, without a shell anywhere.
//
// Folder paths handed out here end with "/" so that callers append a file
// name directly, as the system composes its fixed names.
#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/AutomationError.h"

namespace qxsim {

// The temporary folder: $TEMP, or the platform temporary directory when TEMP
// is unset. When that folder can be written by anyone but us (group- or
// world-writable with the sticky bit, or another user's), a private per-user
// subfolder "qxsimread-<uid>" (mode 0700) is used instead; one that is a
// symlink or belongs to someone else is refused with error 75, and so is a
// folder that tempFolderRefusal refuses. A TEMP naming a folder that does
// not exist is returned as it is: later file operations in it fail quietly
// or with their own errors.
//
// The folder returned is held open by its descriptor for as long as it
// exists, and so are the staging folders made in it: every later name in
// them (copies, deletions, the log) is opened relative to the descriptor, so
// a rename of the folder, or a link put in its place, cannot send a write
// anywhere else.
std::string tempFolder();

// Why the temporary folder (as tempFolder takes it) cannot be used, naming
// it, or "" when it can: one that others (its group or everyone) may write
// without the sticky bit, where another user can rename the private folder
// and put a link in its place. A folder that does not exist passes.
std::string tempFolderRefusal();

// True when a regular file (or a link to one) exists at the path.
bool fileExists(const std::string& path);

// Raised when a path names something other than a regular file; the
// description names the path and what it is ("… is a FIFO").
class NotRegularFileError : public AutomationError {
 public:
  explicit NotRegularFileError(const std::string& description)
      : AutomationError(err::kPathFileAccess, description) {}
};

// Opens a file for reading without waiting (a FIFO never blocks) and without
// following a link at its last component; the descriptor is checked to be a
// regular file's, then made blocking. Error 53 when nothing is there,
// NotRegularFileError for anything but a regular file, 75 otherwise. The
// caller closes the descriptor.
int openRegularFile(const std::string& path);

// Copies a file. The destination is replaced; a symlink at the destination is
// removed, never followed. Error 53 when the source is missing,
// NotRegularFileError when it is not a regular file, 75 otherwise.
void copyFile(const std::string& from, const std::string& to);

// As copyFile, but where the file system allows the destination shares the
// source's data instead of copying it: a reflink (copy-on-write clone), else a
// hard link to the very file that was checked, else the copy. For files that
// are only read while they are staged.
void linkOrCopyFile(const std::string& from, const std::string& to);

// Removes every entry of the folder whose name begins with `stem` followed by
// a dot; links are removed themselves. Returns the number found; errors while
// deleting are ignored.
int deleteFilesWithStem(const std::string& folder, const std::string& stem);

// A folder of one opening's own inside `parent` (mkdtemp, mode 0700), its
// path ending with "/"; error 75 when it cannot be made. While the returned
// object lives the folder is marked in use, so removeStaleStagingFolders of
// another process leaves it alone; remove() (or the destructor) deletes the
// folder and every entry in it (links themselves, never their targets).
class StagingFolder {
 public:
  StagingFolder() = default;
  explicit StagingFolder(const std::string& parent);
  ~StagingFolder();
  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&& other) noexcept;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  const std::string& path() const { return path_; }  // "" when none
  void remove();

 private:
  std::string path_;
  int lockFd_ = -1;
};

// Removes the staging folders in `parent` that no live opening holds and that
// were last changed more than `minAgeSeconds` ago (left behind by a process
// that was killed). Returns how many went; never throws.
int removeStaleStagingFolders(const std::string& parent, int minAgeSeconds = 60);

// Appends bytes with a single write() on a descriptor opened with O_APPEND and
// O_NOFOLLOW (and O_NONBLOCK until it is checked to be a regular file of our
// own), kept open per path on this thread and reopened when the file at the
// path is no longer the one it holds. That is known from an inotify watch on
// the log's folder (its name moved, removed or made anew, or the folder
// itself moved or gone), so an append costs its write and one read that
// finds nothing; the path is inspected only then, or before every write
// where no watch can be had. A folder above the log's own that is moved is
// not seen: appends go on into the file held. Returns false when nothing
// could be written; never throws. When the bytes cannot be written, 1 is added to
// *lost; for bytes held in an AppendBatch, at its flush, as many as the
// appends of that counter that the failed write held.
bool appendToFile(const std::string& path, const std::string& bytes, uint64_t* lost = nullptr);

// A borrowed function that appends bytes to the string it is given; it lives
// only as long as the call it is passed to.
class ByteBuilder {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, ByteBuilder> &&
                                              std::is_invocable_v<F&, std::string&>>>
  ByteBuilder(F&& build)  // NOLINT: made from any such function where it is passed
      : context_(const_cast<void*>(static_cast<const void*>(&build))),
        call_([](void* c, std::string& out) {
          (*static_cast<std::remove_reference_t<F>*>(c))(out);
        }) {}
  void operator()(std::string& out) const { call_(context_, out); }

 private:
  void* context_;
  void (*call_)(void*, std::string&);
};

// As appendToFile, for bytes that `build` appends: inside a batch straight
// into what the batch holds, else into a buffer of this thread's that is
// written at once. No text of the caller's own is made for them. `build`
// must not append to a file itself; what it raises reaches the caller, and
// nothing of that entry is written.
bool appendBuiltToFile(const std::string& path, ByteBuilder build, uint64_t* lost = nullptr);

// The answer of claimAppendFile.
enum class LogClaim {
  Held,     // the file is ours, open for appending and locked until closeAppendFile
  Busy,     // another opening holds its lock: nothing was changed
  Missing,  // no file can be made there (no folder, no right to create it)
  Exists,   // `fresh` was asked and a file is already there
  Refused,  // something other than a regular file of ours is there
};
struct LogClaimResult {
  LogClaim claim;
  std::string reason;  // for Refused: the path and what it is; for Missing, with the system's reason
};

// Opens the log at `path` for appending (created when missing, or only
// created when `fresh`) and takes an advisory lock on it without waiting, so
// that one opening holds one log at a time and a thread that opens a second
// file never waits on itself. While held, a write that fails part way cuts the
// file back to where that write began, and appends to a refused path fail
// without touching it. closeAppendFile releases the claim; a log the claim
// made that is still empty then is removed.
LogClaimResult claimAppendFile(const std::string& path, bool fresh = false);

// Closes the descriptor that appendToFile keeps for the path, if any, after
// writing what a batch holds for it; releases a claim on it.
void closeAppendFile(const std::string& path);

// While an AppendBatch lives on this thread, appendToFile collects the bytes
// instead of writing them; when the outermost batch ends (also by an
// exception) they are written, one write() per file. A host operation opens
// one, so its log entries land together, in order, before it returns,
// without a system call per entry. Large batches are written as they grow.
class AppendBatch {
 public:
  AppendBatch();
  ~AppendBatch();
  AppendBatch(const AppendBatch&) = delete;
  AppendBatch& operator=(const AppendBatch&) = delete;
};

// The system's reason ("Permission denied", "File too large") why the last
// append to the path on this thread that failed could not be written, or ""
// when none failed since the path was last claimed.
std::string appendFailureReason(const std::string& path);

// Reads a whole file; false when it cannot be read.
bool readFile(const std::string& path, std::string& out);

// The folder and base name (without extension) of the module holding the
// component's code, for messages that name it.
std::string moduleFolder();
std::string moduleBaseName();

}  // namespace qxsim
