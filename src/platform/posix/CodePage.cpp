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
    return ok();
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
  const size_t used = converter.run(piece.data(), piece.size(), out, result.undecodable, !last);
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
