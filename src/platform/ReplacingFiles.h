#pragma once
// Files written whole beside the path they replace, then renamed over it at
// once, so that a reader of the path sees the old file or the new one,
// never a part. Error numbers are errno values, as the C library's calls
// give them (on Windows mapped from the system's own).
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileHandle.h"

namespace qxsim {

// What a path names, following links.
struct PathState {
  bool exists = false;
  bool folder = false;
  bool regular = false;
  bool link = false;   // the last component is a link (exists or not)
  unsigned mode = 0;   // permission bits (POSIX; 0666 on Windows)
};
PathState pathState(const std::string& path);

// The path a link resolves to, absolute; "" when it resolves to nothing.
std::string resolvedPath(const std::string& path);

// Whether two paths name one file (device and inode; on Windows volume
// serial and file index); none when either names nothing.
std::optional<bool> sameFile(const std::string& a, const std::string& b);

// The permission bits of a file created now: 0666 less the umask.
unsigned newFileMode();

// Creates a new file "<folder>.<name>.<unique>" beside `target` and opens
// it for writing; its path goes to `path`. An invalid handle (errno set)
// when none could be made.
FileHandle createFileBeside(const std::string& target, std::string& path);

// Opens what the path names for writing, as it is: for a device or a FIFO,
// which cannot be replaced by a rename. An invalid handle (errno set) when
// it cannot be opened.
FileHandle openForWriting(const std::string& path);

// Writes all of `text`: 0, or the error number (errno set too).
int writeAll(const FileHandle& file, std::string_view text);

// Has the system start taking the last `bytes` written to the disk, so that
// a later flush has less to wait for (Linux; elsewhere nothing).
void startWriteBack(const FileHandle& file, size_t bytes);

// Sets the file's permission bits (POSIX), flushes it to the disk and
// closes it: 0, or the error number of the step that failed.
int finishAndClose(FileHandle& file, unsigned mode);

// Renames `from` over `to`, which is replaced when it exists: 0 or the
// error number.
int replaceFile(const std::string& from, const std::string& to);

}  // namespace qxsim
