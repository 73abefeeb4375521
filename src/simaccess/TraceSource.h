#pragma once
// A trace's text handed to the replay a piece at a time: a file's bytes as
// they are, or what a transformation of them gives on the way (a code page
// decoded), so the replay's scan reads the text once and no copy of it is
// written anywhere.
#include <cstddef>
#include <cstdint>

namespace qxsim::trace {

class TraceSource {
 public:
  virtual ~TraceSource() = default;
  // Up to `n` bytes of the text into `into`: how many, 0 at its end, less
  // than 0 when it cannot go on (a scan reading it then declines it).
  virtual std::ptrdiff_t read(char* into, size_t n) = 0;
  // Back to the text's first byte; false when it cannot.
  virtual bool rewind() = 0;
  // About how many bytes the text holds (the file's size), for progress and
  // the index's first size; 0 when not known.
  virtual uint64_t sizeHint() const = 0;
  // Whether the text differs from the file's bytes: then whoever needs the
  // text again (a document parsed later) reads it from here, not the file.
  virtual bool transformed() const = 0;
};

}  // namespace qxsim::trace
