#pragma once
// Regular files: whether one is there, opening, reading and copying one,
// never through a link at the last component nor waiting on a FIFO.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/AutomationError.h"
#include "platform/FileHandle.h"
#include "platform/FilePieces.h"

namespace qxsim {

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
// following a link at its last component; what was opened is checked to be
// a regular file, then made blocking. Error 53 when nothing is there,
// NotRegularFileError for anything but a regular file, 75 otherwise. The
// handle closes the file when it goes.
FileHandle openRegularFile(const std::string& path);

// Copies a file. The destination is replaced; a symlink at the destination is
// removed, never followed. Error 53 when the source is missing,
// NotRegularFileError when it is not a regular file, 75 otherwise.
void copyFile(const std::string& from, const std::string& to);

// As copyFile, but where the file system allows the destination shares the
// source's data instead of copying it: a reflink (copy-on-write clone), else a
// hard link to the very file that was checked, else the copy. For files that
// are only read while they are staged.
void linkOrCopyFile(const std::string& from, const std::string& to);

// Reads a whole file; false when it cannot be read.
bool readFile(const std::string& path, std::string& out);

// Opens a file to read its bytes as they are, as openForPieces does, its
// size to `size`. An empty handle when it cannot, with `why`.
inline FileHandle openFileForReading(const std::string& path, uint64_t& size, ReadOpenFailure& why) {
  ReadOpening opening;
  FileHandle file = openForPieces(path, opening);
  why = opening.why;
  if (file.valid()) size = opening.size;
  return file;
}

// Reads up to `n` bytes at the file's position into `into`: how many were
// read, 0 at the end, -1 when the read failed (see readPieceOrFailure).
inline std::ptrdiff_t readFromFile(const FileHandle& file, char* into, size_t n) {
  return readPieceOrFailure(file, into, n);
}

// The names (UTF-8) of the entries of a folder, in no order; none when it
// cannot be read.
std::vector<std::string> folderEntryNames(const std::string& folder);

}  // namespace qxsim
