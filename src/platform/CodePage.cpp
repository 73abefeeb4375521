#include "platform/CodePage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/CodePageConverter.h"

namespace qxsim {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Whether every ASCII byte outside a multibyte character stands for itself
// in the code page the converter reads: then runs of them are copied, and
// only the rest is converted (a trace is nearly all ASCII). Not so in the
// code pages that shift between character sets with ASCII bytes, nor in the
// wide ones. Asked once per code page and thread.
bool keepsAscii(codepage::Converter& converter, const std::string& name) {
  thread_local std::string askedName;
  thread_local bool asked = false, keptLastTime = false;
  if (asked && askedName == name) return keptLastTime;
  std::string upper;
  for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  bool keeps = true;
  for (const char* shifting : {"2022", "UTF-7", "UTF7", "HZ", "UTF-16", "UTF16", "UTF-32", "UTF32",
                               "UCS", "EBCDIC", "IBM037", "CP037", "IBM500", "CP500", "1200", "1201",
                               "65000", "50220", "50221", "50222", "52936"})
    if (upper.find(shifting) != std::string::npos) keeps = false;
  for (int c = 1; keeps && c < 0x80; ++c) {
    const char in = static_cast<char>(c);
    std::string out;
    size_t undecodable = 0;
    converter.run(&in, 1, out, undecodable, false);
    if (out.size() != 1 || out[0] != in) keeps = false;
  }
  std::string resolved;
  converter.open(name, resolved);  // back to its initial state
  askedName = name;
  asked = true;
  keptLastTime = keeps;
  return keeps;
}

// A code page whose every byte is a character of its own (the Windows and
// ISO single-byte ones): the UTF-8 of its 128 bytes above ASCII, made once
// by the converter itself, so a text is decoded by looking them up (a trace
// is nearly all ASCII, and what is not costs a look-up, not a call).
struct ByteTable {
  bool single = false;
  std::array<std::array<char, 4>, 128> utf8{};
  std::array<uint8_t, 128> size{};
  std::array<bool, 128> undefined{};
};

// The table of the code page the converter reads (`name` as it resolved),
// made once per code page and thread; `single` is false for any other code
// page, and for one that does not keep ASCII as it is.
const ByteTable& byteTable(codepage::Converter& converter, const std::string& name, bool asciiAsIs) {
  thread_local std::string madeFor;
  thread_local ByteTable table;
  thread_local bool made = false;
  if (made && madeFor == name) return table;
  table = ByteTable{};
  table.single = asciiAsIs;
  for (int b = 0x80; table.single && b < 0x100; ++b) {
    const char in = static_cast<char>(b);
    std::string out;
    size_t undecodable = 0;
    // A byte that does not end a character on its own begins a longer one.
    if (converter.run(&in, 1, out, undecodable, true) != 1 || out.empty() || out.size() > 4 ||
        undecodable > 1) {
      table.single = false;
      break;
    }
    const size_t i = static_cast<size_t>(b - 0x80);
    std::memcpy(table.utf8[i].data(), out.data(), out.size());
    table.size[i] = static_cast<uint8_t>(out.size());
    table.undefined[i] = undecodable == 1;
  }
  std::string resolved;
  converter.open(name, resolved);  // back to its initial state
  madeFor = name;
  made = true;
  return table;
}

// Appends the UTF-8 of `piece` read through the table: runs of ASCII eight
// bytes at a time, each byte above it looked up.
size_t decodeByTable(const ByteTable& table, std::string_view piece, std::string& out) {
  size_t undecodable = 0;
  const char* p = piece.data();
  const char* const end = p + piece.size();
  out.reserve(out.size() + piece.size() + piece.size() / 8);
  while (p < end) {
    const char* run = p;
    uint64_t word;
    while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ULL) == 0)) p += 8;
    while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
    out.append(run, static_cast<size_t>(p - run));
    for (; p < end && static_cast<unsigned char>(*p) >= 0x80; ++p) {
      const size_t i = static_cast<unsigned char>(*p) - 0x80u;
      out.append(table.utf8[i].data(), table.size[i]);
      undecodable += table.undefined[i];
    }
  }
  return undecodable;
}

// As the converter's run, with runs of ASCII copied as they are when the
// code page keeps them. A character of a multibyte code page may carry
// ASCII bytes after its first (its trail bytes): what follows a byte above
// 0x7F goes to the converter until it has ended its character, within the
// few bytes any character has.
size_t convert(codepage::Converter& converter, bool asciiAsIs, const char* src, size_t size,
               std::string& out, size_t& undecodable, bool cutShort) {
  if (!asciiAsIs) return converter.run(src, size, out, undecodable, cutShort);
  size_t i = 0;
  while (i < size) {
    size_t j = i;
    while (j < size && static_cast<unsigned char>(src[j]) < 0x80) ++j;
    out.append(src + i, j - i);
    if (j == size) return size;
    // The bytes above 0x7F from here, and up to 3 after the last of them.
    size_t k = j, lastHigh = j;
    while (k < size && k <= lastHigh + 3) {
      if (static_cast<unsigned char>(src[k]) >= 0x80) lastHigh = k;
      ++k;
    }
    const bool atEnd = k == size;
    const size_t used = converter.run(src + j, k - j, out, undecodable, atEnd && cutShort);
    i = j + used;
    if (used < k - j) return i;  // a character the piece cut: it waits for the next
  }
  return size;
}
}  // namespace

CodePageResult decodeCodePage(std::string_view name, std::string_view piece, CodePageCarry& carry,
                              std::string& out, bool last) {
  codepage::Converter& converter = codepage::Converter::thisThread();
  CodePageResult result;
  if (!converter.open(name, result.name)) return result;
  result.known = true;
  const bool asciiAsIs = keepsAscii(converter, result.name);
  if (const ByteTable& table = byteTable(converter, result.name, asciiAsIs); table.single) {
    // Every byte is a character: nothing is ever cut between two pieces.
    result.undecodable = decodeByTable(table, piece, out);
    return result;
  }

  // The character the last piece cut: finished with the first bytes of this
  // one, converted on its own.
  if (carry.size > 0) {
    char joined[sizeof carry.bytes];
    const size_t borrowed = std::min(piece.size(), sizeof joined - carry.size);
    std::memcpy(joined, carry.bytes, carry.size);
    if (borrowed > 0) std::memcpy(joined + carry.size, piece.data(), borrowed);
    const size_t total = carry.size + borrowed;
    std::string head;
    const size_t used = converter.run(joined, total, head, result.undecodable, !last);
    if (used < carry.size) {
      // Still not whole (the piece was shorter than the character): wait on.
      std::memcpy(carry.bytes, joined + used, total - used);
      carry.size = total - used;
      out += head;
      return result;
    }
    out += head;
    piece.remove_prefix(used - carry.size);
    carry.size = 0;
  }
  const size_t used =
      convert(converter, asciiAsIs, piece.data(), piece.size(), out, result.undecodable, !last);
  const size_t rest = piece.size() - used;
  if (rest >= sizeof carry.bytes) {
    // No code page has characters this long: what stopped it is not a cut.
    carry.size = 0;
    result.undecodable += rest;
    for (size_t i = 0; i < rest; ++i) out += kReplacement;
  } else {
    if (rest > 0) std::memcpy(carry.bytes, piece.data() + used, rest);  // an empty piece may have no data
    carry.size = rest;
  }
  return result;
}

}  // namespace qxsim
