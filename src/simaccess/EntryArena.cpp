#include "simaccess/EntryArena.h"

#include <algorithm>

namespace qxsim::trace {

char* EntryArena::Allocate(size_t bytes, uint32_t& ref) {
  const size_t size = (bytes + kAlign - 1) / kAlign * kAlign;
  if (chunks_.empty() || used_ + size > sizes_.back()) {
    if (chunks_.size() == kMaxChunks) return nullptr;
    const size_t chunk = std::max(kChunk, size);
    // Not zeroed: every byte handed out is written before it is read.
    chunks_.push_back(std::unique_ptr<char[]>(new char[chunk]));
    sizes_.push_back(chunk);
    used_ = 0;
  }
  ref = static_cast<uint32_t>(((chunks_.size() - 1) << kOffsetBits) | (used_ / kAlign)) + 1;
  char* at = chunks_.back().get() + used_;
  used_ += size;
  return at;
}

void EntryArena::Clear() {
  std::vector<std::unique_ptr<char[]>>().swap(chunks_);
  std::vector<size_t>().swap(sizes_);
  used_ = 0;
}

size_t EntryArena::MemoryBytes() const {
  size_t bytes = 0;
  for (size_t n : sizes_) bytes += n;
  return bytes;
}

}  // namespace qxsim::trace
