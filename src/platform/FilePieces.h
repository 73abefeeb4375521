#pragma once
// Files read and written a piece at a time, so a text of any size passes
// through a buffer of a few megabytes on its way. Every reader of a regular
// file's bytes (the replay's trace, a log, a file a user names) opens it and
// reads it here: one open that says what it refuses and why, one read loop.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileHandle.h"

namespace qxsim {

// Why openForPieces gave no file.
enum class ReadOpenFailure { None, Missing, NotRegular, CannotOpen };

// What openForPieces found at a path.
struct ReadOpening {
  ReadOpenFailure why = ReadOpenFailure::None;
  // "" when a regular file opened; else the reason in a user's words: the
  // system's when nothing could be opened ("No such file or directory"), or
  // what the path names: "a folder, not a file", "a FIFO (named pipe), not a
  // file", "a socket, not a file", "a device, not a file", "not a regular file".
  std::string problem;
  // The file's size when it was opened; 0 when none was.
  uint64_t size = 0;
};

// Opens a regular file (or a link to one) to read its bytes as they are
// (never a text mode that turns CR LF into LF), without waiting on a FIFO or
// a device. No handle (not valid()) when it cannot, and `opening` says why:
// Missing when nothing is at the path, NotRegular when what is there is no
// regular file, CannotOpen otherwise.
FileHandle openForPieces(const std::string& path, ReadOpening& opening);
inline FileHandle openForPieces(const std::string& path) {
  ReadOpening opening;
  return openForPieces(path, opening);
}

// Reads up to `size` bytes into `buffer`, at the file's position or, given
// an `offset`, from there on; fewer only at the end, an interrupted read
// tried again. The count read, 0 at the end, -1 when the read fails before a
// byte was read (errno says why; a failure after some bytes is met by the
// next call). On Windows a read at an offset moves the file's position too
// (unlike pread): read a file either way, never both.
std::ptrdiff_t readPieceOrFailure(const FileHandle& file, char* buffer, size_t size,
                                  std::optional<uint64_t> offset = std::nullopt);

// Up to `size` bytes, fewer only at the end; 0 at the end or when the read
// fails.
inline size_t readPiece(const FileHandle& file, char* buffer, size_t size) {
  return static_cast<size_t>(std::max<std::ptrdiff_t>(0, readPieceOrFailure(file, buffer, size)));
}

// Up to `size` bytes from `offset` on, fewer only at the end; 0 past the end
// or when the read fails.
inline size_t readPieceAt(const FileHandle& file, uint64_t offset, char* buffer, size_t size) {
  return static_cast<size_t>(
      std::max<std::ptrdiff_t>(0, readPieceOrFailure(file, buffer, size, offset)));
}

// Moves the file's position back to its start; false when it cannot.
bool rewindFile(const FileHandle& file);

// A new file at `path` for writing, private to the user; a file or link
// already there is removed first, never followed. Error 75 (with the reason)
// when it cannot be made.
FileHandle createPrivateFile(const std::string& path);

// Writes all of `bytes`; error 75 naming `path` and the reason when it cannot.
void writePiece(const FileHandle& file, std::string_view bytes, const std::string& path);

}  // namespace qxsim
