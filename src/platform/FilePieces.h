#pragma once
// Files read and written a piece at a time, so a text of any size passes
// through a buffer of a few megabytes on its way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FileHandle.h"

namespace qxsim {

// A regular file (or a link to one) opened for reading, without waiting on a
// FIFO or a device; no handle (not valid()) when there is no such file.
FileHandle openForPieces(const std::string& path);

// Reads up to `size` bytes into `buffer`, fewer only at the end; 0 at the
// end or when the read fails.
size_t readPiece(const FileHandle& file, char* buffer, size_t size);

// Reads up to `size` bytes from `offset` on, fewer only at the end; 0 past
// the end or when the read fails.
size_t readPieceAt(const FileHandle& file, uint64_t offset, char* buffer, size_t size);

// A new file at `path` for writing, private to the user; a file or link
// already there is removed first, never followed. Error 75 (with the reason)
// when it cannot be made.
FileHandle createPrivateFile(const std::string& path);

// Writes all of `bytes`; error 75 naming `path` and the reason when it cannot.
void writePiece(const FileHandle& file, std::string_view bytes, const std::string& path);

}  // namespace qxsim
