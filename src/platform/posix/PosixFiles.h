#pragma once
// What the POSIX implementation's files share: the folders held open by
// their descriptors (every later name in them is opened relative to one), the
// error texts, and the writes that survive a file-size limit.
#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/FileHandle.h"

namespace qxsim::posix {

std::string withSlash(std::string p);

[[noreturn]] void accessError(const std::string& what);
// The same, with the system's reason for `error` (an errno value).
[[noreturn]] void accessError(const std::string& what, int error);

// A folder held open by its descriptor. Names inside it are opened relative
// to the descriptor, so a rename of the folder (or a link put in its place)
// after it was checked cannot send a write anywhere else.
struct HeldDir {
  FileHandle handle;
  dev_t dev = 0;
  ino_t ino = 0;
  explicit HeldDir(int d);
  int fd() const { return static_cast<int>(handle.native()); }
  HeldDir(const HeldDir&) = delete;
  HeldDir& operator=(const HeldDir&) = delete;
};
using DirRef = std::shared_ptr<const HeldDir>;

// The folders this process holds, by the path they were checked at (with
// its "/"): the temporary folder and the staging folders in it. A path
// below one of them is reached through its descriptor.
class HeldFolders {
 public:
  static HeldFolders& instance();
  // Holds `fd` (taken) for the folder; a folder already held there that is
  // the same one stays, and is answered.
  DirRef hold(const std::string& folder, int fd);
  void release(const std::string& folder);
  // The innermost held folder holding `path` and the rest of the path below
  // it ("." for the folder itself); none when no held folder holds it.
  DirRef locate(const std::string& path, std::string& rest) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, DirRef> held_;
};

// A path as the calls relative to a folder take it: the held folder's
// descriptor and the name below it, or the working folder and the path.
struct At {
  DirRef dir;
  std::string name;
  int fd() const;
  const char* c_str() const { return name.c_str(); }
};
At heldAt(const std::string& path);

// "… is a FIFO (named pipe), not a regular file".
std::string notRegularText(const std::string& path, mode_t mode);
// After a failed open: what lies at the path, when it is not a regular file.
bool notRegularAt(const At& path, mode_t& mode);

bool makeBlocking(int fd);

// Writes all bytes, retrying after interruptions; the count written so far
// is left in `done` when it fails.
bool writeAll(int fd, const char* data, size_t size, size_t& done);

// A file-size limit raises SIGXFSZ, whose default kills the process; while
// the component writes (a copy, and all the time a log descriptor is held
// open for appending) it is ignored, so the write fails with EFBIG instead.
// Counted, since several threads may write at once and only the last
// restores.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored();
  ~FileSizeSignalIgnored();
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;
};

}  // namespace qxsim::posix
