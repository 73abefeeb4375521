#pragma once
// The replay index's store of entries: bytes handed out at multiples of 8
// in chunks of 1 MiB that never move, each place named by a 32-bit
// reference (the chunk's number and the offset in eighths, plus one, so 0
// names nothing). A piece too long for one chunk gets a chunk of its own.
// Memory handed out is not zeroed: the caller writes every byte before it
// reads it. Not thread-safe for allocation; At() may run concurrently.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qxsim::trace {

class EntryArena {
 public:
  static constexpr size_t kAlign = 8;

  // Room for `bytes` at a multiple of 8, and its reference in `ref`;
  // nullptr when the references would run out (a trace of tens of
  // gigabytes), `ref` then unchanged.
  char* Allocate(size_t bytes, uint32_t& ref);

  // The place a reference names (one Allocate gave).
  const char* At(uint32_t ref) const {
    const uint32_t r = ref - 1;
    return chunks_[r >> kOffsetBits].get() + (r & ((1u << kOffsetBits) - 1)) * kAlign;
  }

  void Clear();
  size_t MemoryBytes() const;

 private:
  static constexpr unsigned kOffsetBits = 17;
  static constexpr size_t kChunk = size_t{kAlign} << kOffsetBits;
  static constexpr size_t kMaxChunks = size_t{1} << (32 - kOffsetBits);

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<size_t> sizes_;
  size_t used_ = 0;  // of the last chunk
};

}  // namespace qxsim::trace
