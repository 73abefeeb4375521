#pragma once
// A file named by a user, opened for reading its bytes as they are (no
// line-end translation): what the path names is told apart before anything
// is read, without waiting on a FIFO or a device. A link is followed. The
// open and the reads are openForPieces's; this keeps the reason as text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/FileHandle.h"
#include "platform/FilePieces.h"

namespace qxsim {

class InputFile {
 public:
  explicit InputFile(const std::string& path) : handle_(openForPieces(path, opening_)) {}

  // A regular file is open for reading.
  bool regular() const { return handle_.valid(); }
  // Something was found and opened at the path (regular or not).
  bool opened() const {
    return regular() || opening_.why == ReadOpenFailure::NotRegular;
  }
  // "" when regular(); else the system's reason when nothing could be
  // opened ("No such file or directory"), or what the path names: "a folder,
  // not a file", "a FIFO (named pipe), not a file", "a socket, not a file",
  // "a device, not a file", "not a regular file".
  const std::string& problem() const { return opening_.problem; }
  // Its size when it was opened.
  uint64_t size() const { return opening_.size; }
  // Reads up to `n` bytes, retrying interrupted reads: the count read,
  // less than `n` only at the end; -1 on a read error (errno says why).
  long long read(char* buf, size_t n) { return readPieceOrFailure(handle_, buf, n); }

 private:
  ReadOpening opening_;
  FileHandle handle_;
};

}  // namespace qxsim
