#pragma once
// Text as the tool reads it and as it writes it. Logs written on the
// machines that ran the simulator are 8-bit text in their code page; the
// tool works in UTF-8 and writes only valid UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace qxsim::intake {

// The code page assumed for a log or trace that is not valid UTF-8.
inline constexpr const char* kDefaultLegacyEncoding = "WINDOWS-1252";

// True when an encoding name names UTF-8 (utf8, UTF-8, in any case).
bool isUtf8Name(const std::string& name);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);

// Length of the longest prefix that is well-formed UTF-8. `firstHigh`, when
// given, receives where the first byte above 0x7F stands (npos: none in
// that prefix or right after it).
size_t validUtf8Prefix(std::string_view text, size_t* firstHigh = nullptr);

// The UTF-8 check of a text read in pieces: a sequence split between two
// pieces is finished with the next one's first bytes.
class Utf8Check {
 public:
  void feed(std::string_view piece);
  // Well-formed so far (a sequence the last piece may have cut aside).
  bool valid() const { return valid_; }
  // Well-formed, the whole text fed.
  bool whole() const { return valid_ && carry_.empty(); }
  // Not well-formed, and the piece that showed it holds the text's first
  // byte above 0x7F, where it fails: all before that is ASCII.
  bool failedAfterAscii() const { return failedAfterAscii_; }

 private:
  std::string carry_;  // the first bytes of a sequence split between pieces
  bool valid_ = true, highSeen_ = false, failedAfterAscii_ = false;
};

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD (one for
// each longest start of a sequence, as the JSON library does) and every NUL
// by U+FFFD too, so the result is valid UTF-8 that a C string carries whole.
std::string sanitizeUtf8(std::string_view text);

struct Decoded {
  bool ok = false;
  std::string text;          // UTF-8
  std::string encoding;      // the encoding the input was read as ("UTF-8" when it was already)
  size_t undecodable = 0;    // bytes the encoding does not define, written as U+FFFD
  std::string error;         // why nothing was decoded (an encoding iconv does not know)
};

// The encoding an XML declaration at the start of `text` names (after a
// byte-order mark and blanks), or none.
std::optional<std::string> declaredEncoding(std::string_view text);

// Reads `bytes` as `encoding` (any name iconv knows) and gives UTF-8. With
// no encoding: valid UTF-8 is kept as it is, anything else is read in the
// code page logs are written in (platform/CodePage.h). A UTF-8 byte order
// mark is dropped.
Decoded decodeText(std::string_view bytes, const std::optional<std::string>& encoding);

}  // namespace qxsim::intake
