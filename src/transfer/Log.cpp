#include "transfer/Log.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Files.h"
#include "transfer/Context.h"

namespace qxsim {

namespace {
constexpr std::string_view kEol = "\r\n";
constexpr std::string_view kBlockHead = "<!--\r\n";
constexpr std::string_view kBlockTail = "\r\n     -->\r\n";
constexpr std::string_view kTextIndent = "     ";

// Bytes a comment text cannot carry as they are: the backslash of the
// escapes, NUL, the other C0 controls and DEL; and "-", for the "--" rule.
constexpr std::array<bool, 256> kCommentSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<size_t>(c)] = true;
  t[0x7F] = true;
  t['\\'] = true;
  t['-'] = true;
  return t;
}();

// The bytes of `w` that are one of kCommentSpecial's (a C0 control, DEL,
// the backslash, "-"), each marked by its high bit. A borrow can mark a
// byte above a marked one too, never below: the lowest mark is exact.
uint64_t specialBytes(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const auto zeroByte = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const uint64_t control = (w - kOnes * 0x20) & ~w & kHigh;  // a byte below 0x20
  return control | zeroByte(w ^ (kOnes * 0x7F)) | zeroByte(w ^ (kOnes * '\\')) |
         zeroByte(w ^ (kOnes * '-'));
}

// Where the next of kCommentSpecial's bytes stands in `text` from `i`, or
// its size: eight bytes at a time, the last few one by one.
size_t nextSpecial(std::string_view text, size_t i) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= text.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      if (const uint64_t marks = specialBytes(w))
        return i + static_cast<size_t>(std::countr_zero(marks)) / 8;
    }
  }
  while (i < text.size() && !kCommentSpecial[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

// Where the first byte of `text` stands that the comment rule changes, or
// its size: a C0 control, DEL, the backslash, or a "-" that follows a "-"
// (`dash`: the text before ended in "-"). Most texts hold none, so they are
// passed over sixteen bytes at a time where the target can.
size_t firstToEscape(std::string_view text, bool dash) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i dashes = _mm_set1_epi8('-'), backslash = _mm_set1_epi8('\\'),
                del = _mm_set1_epi8(0x7F), control = _mm_set1_epi8(0x1F);
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const auto d = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, dashes)));
    const auto other = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, backslash), _mm_cmpeq_epi8(c, del)),
                     _mm_cmpeq_epi8(_mm_min_epu8(c, control), c))));
    // A dash whose byte before is a dash, that byte in the piece before too.
    const unsigned pairs = d & ((d << 1) | (dash ? 1U : 0U));
    if (const unsigned stop = (other | pairs) & 0xFFFFU)
      return i + static_cast<size_t>(std::countr_zero(stop));
    dash = (d >> 15) & 1U;
  }
#endif
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '-') {
      if (dash) return i;
      dash = true;
      continue;
    }
    if (kCommentSpecial[c]) return i;
    dash = false;
  }
  return text.size();
}

// Appends text as one line of comment text: a control character or DEL as
// a visible escape (\r \n \t \xHH), the backslash itself as \\, NUL as
// U+FFFD, and a blank before every "-" that follows a "-", so no line end
// and no "--" is left in it. `dash` tells whether the text before ended in
// "-" and is carried on, so parts appended one after another come out as
// their joined text would. Plain text is appended in runs; a "-" breaks
// its run only after another.
void appendCommentSafe(std::string& out, std::string_view text, bool& dash) {
  constexpr char kHex[] = "0123456789abcdef";
  size_t from = 0;  // the run of text not yet appended
  for (size_t i = firstToEscape(text, dash); i < text.size(); i = nextSpecial(text, i)) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '-') {
      if (i > from ? text[i - 1] == '-' : dash) {
        out.append(text.data() + from, i - from);
        out += ' ';
        from = i;
      }
      ++i;
      continue;
    }
    out.append(text.data() + from, i - from);
    from = ++i;
    dash = false;
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\xEF\xBF\xBD"; break;
      default:
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  if (from < text.size()) {
    out.append(text.data() + from, text.size() - from);
    dash = text.back() == '-';
  }
}

// One write per block, so a reader of the log never sees half an entry;
// built where it is written.
void appendBlockTo(const std::string& path, std::string_view lead,
                   std::initializer_list<std::string_view> parts, uint64_t* lost) {
  appendBuiltToFile(
      path,
      [&](std::string& out) {
        out.append(kBlockHead).append(lead);
        // The joined text as it stands, then the rule from its first byte
        // that needs it (seldom any): one pass over the whole text, not one
        // per part.
        const size_t start = out.size();
        for (std::string_view p : parts) out.append(p);
        const size_t at = start + firstToEscape(std::string_view(out).substr(start), false);
        if (at < out.size()) {
          const std::string rest = out.substr(at);
          out.resize(at);
          bool dash = at > start && out[at - 1] == '-';
          appendCommentSafe(out, rest, dash);
        }
        out.append(kBlockTail);
      },
      lost);
}

void appendBlock(std::string_view lead, std::initializer_list<std::string_view> parts) {
  ReaderState& reader = CurrentReader();
  appendBlockTo(reader.LogFile(), lead, parts, &reader.Losses().lostLogEntries);
}
}  // namespace

std::string UnescapeCommentText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    const char e = text[i + 1];
    auto hexValue = [](char h) {
      if (h >= '0' && h <= '9') return h - '0';
      if (h >= 'a' && h <= 'f') return h - 'a' + 10;
      if (h >= 'A' && h <= 'F') return h - 'A' + 10;
      return -1;
    };
    if (e == '\\' || e == 'r' || e == 'n' || e == 't') {
      out += e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : '\\';
      ++i;
    } else if (e == 'x' && i + 3 < text.size() && hexValue(text[i + 2]) >= 0 &&
               hexValue(text[i + 3]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
      i += 3;
    } else {
      out += c;  // not an escape: a text written before comments were escaped
    }
  }
  return out;
}

std::string EscapeCommentText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool dash = false;
  appendCommentSafe(out, text, dash);
  return out;
}

void WriteLog(std::string_view text) { appendBlock(kTextIndent, {text}); }

void WriteLog(std::initializer_list<std::string_view> parts) { appendBlock(kTextIndent, parts); }

void WriteLogTo(const std::string& path, std::string_view text, uint64_t* lost) {
  appendBlockTo(path, kTextIndent, {text}, lost);
}

namespace {
// The parts of an access-error block's text, written and read here alone.
constexpr std::string_view kAccessHead = "Error: The attribute (";
constexpr std::string_view kAccessObject = ") for object ";
constexpr std::string_view kAccessOn = " defined on ";
constexpr std::string_view kAccessTail = " can not be accessed";
}  // namespace

void LogAttributeError(const std::string& className, const std::string& attribute,
                       const std::string& objectId) {
  appendBlock("     Error:", {kAccessHead.substr(6), attribute, kAccessObject,
                                toUpperAscii(objectId), kAccessOn, toUpperAscii(className),
                                kAccessTail});
}

std::vector<AccessErrorKey> FindAccessErrors(std::string_view t) {
  std::vector<AccessErrorKey> found;
  for (size_t at = t.find(kAccessHead); at != std::string_view::npos;
       at = t.find(kAccessHead, at + 1)) {
    std::string_view line = t.substr(at, t.find('\n', at) - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < kAccessTail.size() ||
        line.substr(line.size() - kAccessTail.size()) != kAccessTail)
      continue;
    const size_t object = line.find(kAccessObject, kAccessHead.size());
    if (object == std::string_view::npos) continue;
    const size_t on = line.rfind(kAccessOn);
    if (on == std::string_view::npos || on < object + kAccessObject.size()) continue;
    found.push_back({UnescapeCommentText(line.substr(kAccessHead.size(), object - kAccessHead.size())),
                     UnescapeCommentText(line.substr(object + kAccessObject.size(),
                                                     on - object - kAccessObject.size())),
                     at, line.size()});
  }
  return found;
}

void AppendTraceLine(std::string_view line) {
  ReaderState* r = Context().currentReader;
  if (!r) return;
  appendBuiltToFile(
      r->LogFile(), [&](std::string& out) { out.append(line).append(kEol); },
      &r->Losses().lostTraceLines);
}

}  // namespace qxsim
