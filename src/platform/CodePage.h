#pragma once
// Text in an 8-bit or multibyte code page read as UTF-8, piece by piece, so a
// log of any size is decoded on its way to the scanner without a second copy
// of it. One function, implemented once per system (iconv on POSIX, the
// system's conversion on Windows).
#include <cstddef>
#include <string>
#include <string_view>

namespace qxsim {

// What a decoding carries from one piece to the next: the start of a
// character the piece cut in two. Start each text with a fresh one.
struct CodePageCarry {
  char bytes[8] = {};
  size_t size = 0;
};

struct CodePageResult {
  bool known = false;      // false: the system knows no code page of that name; nothing was appended
  std::string name;        // the code page read as (the system's own when none was named)
  size_t undecodable = 0;  // bytes the code page does not define, each written as U+FFFD
};

// Appends to `out` the UTF-8 of `piece` read in code page `name` (any name
// the system knows, "WINDOWS-1252", "CP1252", "ISO-8859-1" ...; empty: the
// code page the simulator's machines write logs in — WINDOWS-1252 here, the
// ANSI code page on Windows). A character cut at the end of the piece waits
// in `carry` for the next one; with `last`, what waits there is undecodable.
CodePageResult decodeCodePage(std::string_view name, std::string_view piece, CodePageCarry& carry,
                              std::string& out, bool last);

}  // namespace qxsim
