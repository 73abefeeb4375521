#include "platform/CodePage.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>

namespace qxsim {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr const char* kLogCodePage = "WINDOWS-1252";

// A log is decoded in many pieces: the converter opened for the first one
// serves the rest (opening one loads the code page's tables).
class Converter {
 public:
  ~Converter() { close(); }

  bool open(const std::string& name) {
    if (ok() && name == name_) {
      ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      return true;
    }
    close();
    cd_ = ::iconv_open("UTF-8", name.c_str());
    name_ = ok() ? name : std::string();
    asciiAsIs_ = ok() && keepsAscii(name);
    return ok();
  }

  // Whether every ASCII byte outside a multibyte character stands for
  // itself: then runs of them are copied, and only the rest is converted
  // (a trace is nearly all ASCII). Not so in the code pages that shift
  // between character sets with ASCII bytes, nor in the wide ones.
  bool keepsAscii(const std::string& name) {
    std::string upper;
    for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    for (const char* shifting : {"2022", "UTF-7", "UTF7", "HZ", "UTF-16", "UTF16", "UTF-32", "UTF32",
                                 "UCS", "EBCDIC", "IBM037", "CP037", "IBM500", "CP500"})
      if (upper.find(shifting) != std::string::npos) return false;
    for (int c = 1; c < 0x80; ++c) {
      const char in = static_cast<char>(c);
      std::string out;
      size_t undecodable = 0;
      run(&in, 1, out, undecodable, false);
      if (out.size() != 1 || out[0] != in) return false;
    }
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    return true;
  }

  // As run, with runs of ASCII copied as they are. A character of a
  // multibyte code page may carry ASCII bytes after its first (its trail
  // bytes): what follows a byte above 0x7F goes to the converter until it
  // has ended its character, within the few bytes any character has.
  size_t convert(const char* src, size_t size, std::string& out, size_t& undecodable, bool cutShort) {
    if (!asciiAsIs_) return run(src, size, out, undecodable, cutShort);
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
      const size_t used = run(src + j, k - j, out, undecodable, atEnd && cutShort);
      i = j + used;
      if (used < k - j) return i;  // a character the piece cut: it waits for the next
    }
    return size;
  }

  // Converts from `src`; stops at the end, or before an incomplete character
  // at the end when `cutShort` may leave one. Gives the bytes it consumed.
  size_t run(const char* src, size_t left, std::string& out, size_t& undecodable, bool cutShort) {
    const size_t size = left;
    char* in = const_cast<char*>(src);
    char buf[1 << 14];
    while (left > 0) {
      char* dst = buf;
      size_t room = sizeof buf;
      const size_t r = ::iconv(cd_, &in, &left, &dst, &room);
      out.append(buf, static_cast<size_t>(dst - buf));
      if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
      if (errno == EINVAL && cutShort) break;
      out += kReplacement;
      ++undecodable;
      ++in;
      --left;
      ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buf;
    size_t room = sizeof buf;
    if (left == 0) {
      ::iconv(cd_, nullptr, nullptr, &dst, &room);
      out.append(buf, static_cast<size_t>(dst - buf));
    }
    return size - left;
  }

 private:
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  void close() {
    if (ok()) ::iconv_close(cd_);
    cd_ = reinterpret_cast<iconv_t>(-1);
  }

  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
  std::string name_;
  bool asciiAsIs_ = false;
};

}  // namespace

CodePageResult decodeCodePage(std::string_view name, std::string_view piece, CodePageCarry& carry,
                              std::string& out, bool last) {
  thread_local Converter converter;
  CodePageResult result;
  result.name = name.empty() ? std::string(kLogCodePage) : std::string(name);
  if (!converter.open(result.name)) return result;
  result.known = true;

  // The character the last piece cut: finished with the first bytes of this
  // one, converted on its own.
  if (carry.size > 0) {
    char joined[sizeof carry.bytes];
    const size_t borrowed = std::min(piece.size(), sizeof joined - carry.size);
    std::memcpy(joined, carry.bytes, carry.size);
    std::memcpy(joined + carry.size, piece.data(), borrowed);
    const size_t total = carry.size + borrowed;
    std::string head;
    const size_t used = converter.convert(joined, total, head, result.undecodable, !last);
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
  const size_t used = converter.convert(piece.data(), piece.size(), out, result.undecodable, !last);
  const size_t rest = piece.size() - used;
  if (rest >= sizeof carry.bytes) {
    // No code page has characters this long: what stopped it is not a cut.
    carry.size = 0;
    result.undecodable += rest;
    for (size_t i = 0; i < rest; ++i) out += kReplacement;
  } else {
    std::memcpy(carry.bytes, piece.data() + used, rest);
    carry.size = rest;
  }
  return result;
}

}  // namespace qxsim
