/*
 * Tells well-formed UTF-8 from other bytes and turns either into UTF-8 text. sequenceAt judges a
 * single sequence; validUtf8Prefix repeats it over a text, and the whole-text check, the piecewise
 * check and decodeText build on that. decodeText keeps valid UTF-8, mends text that was named
 * UTF-8 but is not, and hands the rest to the code page converter. Only Utf8Check holds state
 * between calls, so its pieces must be fed in text order.
 */
#include "intake/Encoding.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace qxsim::intake {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `i`, or 0 when there is none;
// `prefix` gets the length of its longest start that could still be one
// (at least 1), which is replaced as one character.
size_t sequenceAt(std::string_view s, size_t i, size_t* prefix = nullptr) {
  if (prefix) *prefix = 1;
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    // After E0 or F0 a lower second byte would be an overlong form; after F4 a higher one would
    // pass U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return 0;
    // For E2 82 41 this leaves 2, so sanitizeUtf8 writes one U+FFFD for the two bytes and goes on
    // at 41.
    if (prefix) *prefix = k + 1;
  }
  return n;
}


}  // namespace

bool isUtf8Name(const std::string& name) {
  std::string folded;
  // The cast keeps toupper defined for bytes above 0x7F, which may be negative as char.
  for (char c : name)
    if (c != '-' && c != '_') folded += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return folded == "UTF8";
}

size_t validUtf8Prefix(std::string_view s, size_t* firstHigh) {
  if (firstHigh) *firstHigh = std::string_view::npos;
  size_t i = 0;
  while (i < s.size()) {
    // Traces are nearly all ASCII: eight bytes at a time while no high bit is set.
    uint64_t word;
    while (i + sizeof word <= s.size() &&
           (std::memcpy(&word, s.data() + i, sizeof word), (word & 0x8080808080808080ULL) == 0))
      i += sizeof word;
    // The fast loop can end exactly at the end of the text, where s[i] must not be read.
    if (i >= s.size()) break;
    // Noted before the sequence is judged, so a first high byte that is itself ill-formed is
    // reported too.
    if (firstHigh && *firstHigh == std::string_view::npos && static_cast<unsigned char>(s[i]) >= 0x80)
      *firstHigh = i;
    const size_t n = sequenceAt(s, i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

bool isValidUtf8(std::string_view s) { return validUtf8Prefix(s) == s.size(); }

void Utf8Check::feed(std::string_view piece) {
  if (!valid_) return;
  const bool highBefore = highSeen_;
  std::string_view text = piece;
  if (!carry_.empty()) {
    // The split sequence, finished with the piece's first bytes.
    const std::string joined = carry_ + std::string(piece.substr(0, 3));
    const size_t valid = validUtf8Prefix(joined);
    valid_ = valid >= carry_.size();
    text.remove_prefix(std::min(text.size(), valid >= carry_.size() ? valid - carry_.size() : 0));
    carry_.clear();
  }
  size_t firstHigh = std::string_view::npos;
  const size_t valid = validUtf8Prefix(text, &firstHigh);
  if (firstHigh != std::string_view::npos) highSeen_ = true;
  const bool before = valid_;
  // Up to three leftover bytes may be a cut sequence and wait for the next piece; a longer rest
  // cannot be one.
  valid_ = valid_ && text.size() - valid <= 3;
  carry_ = std::string(text.substr(valid));
  // highBefore was taken before this piece was counted. A failure in the carried sequence leaves
  // the flag false, since its high byte came earlier.
  if (before && !valid_) failedAfterAscii_ = !highBefore && firstHigh == valid;
}

std::string sanitizeUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t prefix = 1;
    const size_t n = sequenceAt(s, i, &prefix);
    // NUL counts as a valid one-byte sequence, so it needs its own test.
    if (n == 0 || s[i] == '\0') {
      out += kReplacement;
      i += n == 0 ? prefix : 1;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

std::optional<std::string> declaredEncoding(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const size_t lead = text.find_first_not_of(" \t\r\n");
  if (lead == std::string_view::npos || text.substr(lead, 6) != "<?xml ") return std::nullopt;
  // Without "?>" the length is huge and substr stops at the end of the text, so a cut declaration
  // is still searched.
  const std::string_view decl = text.substr(lead, text.find("?>", lead) - lead);
  const size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return std::nullopt;
  size_t q = decl.find_first_not_of(" \t\r\n", at + 8);
  if (q == std::string_view::npos || decl[q] != '=') return std::nullopt;
  q = decl.find_first_not_of(" \t\r\n", q + 1);
  if (q == std::string_view::npos || (decl[q] != '"' && decl[q] != '\'')) return std::nullopt;
  const size_t end = decl.find(decl[q], q + 1);
  if (end == std::string_view::npos || end == q + 1) return std::nullopt;
  return std::string(decl.substr(q + 1, end - q - 1));
}

Decoded decodeText(std::string_view bytes, const std::optional<std::string>& encoding) {
  Decoded d;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (!encoding || isUtf8Name(*encoding)) {
    if (isValidUtf8(bytes)) {
      d.ok = true;
      d.encoding = "UTF-8";
      d.text.assign(bytes);
      return d;
    }
    if (encoding) {
      // Named UTF-8 but not UTF-8: keep what is readable, mark the rest.
      d.ok = true;
      d.encoding = "UTF-8";
      d.text = sanitizeUtf8(bytes);
      return d;
    }
  }
  // None named: the code page the simulator's machines write logs in.
  const std::string from = encoding ? *encoding : std::string();
  // Only a first guess, 900 for 800 bytes: characters outside ASCII grow in UTF-8, and the string
  // can still grow.
  d.text.reserve(bytes.size() + bytes.size() / 8);
  CodePageCarry carry;
  const CodePageResult r = decodeCodePage(from, bytes, carry, d.text, true);
  if (!r.known) {
    // ok stays false here, which tells this failure from an empty text.
    d.text.clear();
    d.error = "unknown encoding \"" + from + "\" (any name that iconv --list shows will do)";
    return d;
  }
  d.encoding = r.name;
  d.undecodable = r.undecodable;
  d.ok = true;
  return d;
}

}  // namespace qxsim::intake
