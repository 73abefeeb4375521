#pragma once
// The buffer a user's file is read through, a piece at a time.
#include <cstddef>
#include <new>

namespace qxsim::intake {

// Large enough that a read costs little per byte; at a page's start, where
// the kernel copies into it fastest.
class PieceBuffer {
 public:
  static constexpr size_t kSize = 4 << 20;
  PieceBuffer() : PieceBuffer(kSize) {}
  explicit PieceBuffer(size_t size)
      : data_(static_cast<char*>(::operator new(size, std::align_val_t(kAlignment)))) {}
  ~PieceBuffer() { ::operator delete(data_, std::align_val_t(kAlignment)); }
  PieceBuffer(const PieceBuffer&) = delete;
  PieceBuffer& operator=(const PieceBuffer&) = delete;
  char* data() const { return data_; }

 private:
  static constexpr size_t kAlignment = 4096;
  char* data_;
};

}  // namespace qxsim::intake
