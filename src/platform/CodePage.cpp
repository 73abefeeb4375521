#include "platform/CodePage.h"

#include <algorithm>
#include <cstring>

#include "platform/CodePageConverter.h"

namespace qxsim {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
}  // namespace

CodePageResult decodeCodePage(std::string_view name, std::string_view piece, CodePageCarry& carry,
                              std::string& out, bool last) {
  codepage::Converter& converter = codepage::Converter::thisThread();
  CodePageResult result;
  if (!converter.open(name, result.name)) return result;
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
