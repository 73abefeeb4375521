#pragma once
// Appending to logs: one write per entry (or per batch), a log claimed by one
// opening at a time, and a file replaced under its name followed to the new
// one.
#include <cstdint>
#include <string>
#include <type_traits>

namespace qxsim {

// Appends bytes with a single write of the system's that appends atomically
// (O_APPEND on POSIX; FILE_APPEND_DATA on Windows), never through a link,
// never waiting on a FIFO, only to a regular file of our own. The file is kept
// open per path on this thread and reopened when the file at the path is no
// longer the one it holds. That is known from a watch on the log's folder
// (platform/FolderWatch.h: its name moved, removed or made anew, or the
// folder itself moved or gone), so an append costs its write and one look at
// the watch that finds nothing; the path is inspected only then, or before
// every write where no watch can be had. A folder above the log's own that is
// moved is not seen: appends go on into the file held. Returns false when
// nothing could be written; never throws. When the bytes cannot be written, 1
// is added to *lost; for bytes held in an AppendBatch, at its flush, as many
// as the appends of that counter that the failed write held.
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
// file never waits on itself. The lock never blocks an append, by this
// opening or by any other process (where locks are mandatory, as on Windows,
// it covers a byte far beyond any end the log reaches). While held, a write that fails part way cuts the
// file back to where that write began, and appends to a refused path fail
// without touching it. closeAppendFile releases the claim; a log the claim
// made that is still empty then is removed.
LogClaimResult claimAppendFile(const std::string& path, bool fresh = false);

// Closes the file that appendToFile keeps open for the path, if any, after
// writing what a batch holds for it; releases a claim on it.
void closeAppendFile(const std::string& path);

// While an AppendBatch lives on this thread, appendToFile collects the bytes
// instead of writing them; when the outermost batch ends (also by an
// exception) they are written, one write per file. A host operation opens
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

}  // namespace qxsim
