#pragma once
// An open file or folder of the operating system's own (a descriptor on
// POSIX, a HANDLE on Windows), owned: closed when the object goes. Its value
// is opaque above platform; only the implementation of the platform layer
// makes one or looks inside.
#include <cstdint>
#include <utility>

namespace qxsim {

class FileHandle {
 public:
  // Wide enough for a descriptor and for a HANDLE; kNone is neither.
  using Native = std::intptr_t;
  static constexpr Native kNone = -1;

  FileHandle() = default;
  explicit FileHandle(Native native) : native_(native) {}
  ~FileHandle() { close(); }
  FileHandle(FileHandle&& other) noexcept : native_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      close();
      native_ = other.release();
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool valid() const { return native_ != kNone; }
  Native native() const { return native_; }
  // Gives up ownership: the caller closes what is returned.
  Native release() { return std::exchange(native_, kNone); }
  // Closes the file, if one is held; the result of the system's close (false
  // when it reported a failure, as a delayed write error).
  bool close();

 private:
  Native native_ = kNone;
};

}  // namespace qxsim
