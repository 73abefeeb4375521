#pragma once
// The seam inside the platform layer between the decoding of a text piece
// by piece (CodePage.cpp, the same on every system: the character a piece
// cuts is carried to the next) and the system's converter of one code page
// (iconv on POSIX, MultiByteToWideChar on Windows).
#include <cstddef>
#include <string>
#include <string_view>

namespace qxsim::codepage {

// This thread's converter: kept from one piece to the next, since opening
// one loads the code page's tables.
class Converter {
 public:
  static Converter& thisThread();

  // Makes the converter read the code page `name` ("" the system's default,
  // whose name goes to `resolved`, as does `name` otherwise); false when the
  // system knows no code page of that name.
  bool open(std::string_view name, std::string& resolved);

  // Appends the UTF-8 of the bytes to `out`, each byte the code page does
  // not define as U+FFFD (counted in `undecodable`); stops at the end, or
  // before an incomplete character at the end when `cutShort` may leave one.
  // Gives the bytes it consumed.
  size_t run(const char* src, size_t size, std::string& out, size_t& undecodable, bool cutShort);

  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

 private:
  Converter() = default;
  struct State;
  State* state_ = nullptr;
};

}  // namespace qxsim::codepage
