#include "platform/CodePage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>

#include "platform/win32/WinFiles.h"

namespace qxsim {

using namespace win32;

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The code page a name means, as iconv names them: WINDOWS-n, CPn, IBMn,
// ISO-8859-n, UTF-8 and the usual names of the East Asian ones.
std::optional<UINT> codePageNamed(const std::string& name) {
  static const std::map<std::string, UINT> kNamed = {
      {"UTF-8", CP_UTF8},       {"UTF8", CP_UTF8},      {"US-ASCII", 20127},   {"ASCII", 20127},
      {"LATIN1", 28591},        {"LATIN-1", 28591},     {"SHIFT_JIS", 932},    {"SHIFT-JIS", 932},
      {"SJIS", 932},            {"GBK", 936},           {"GB2312", 936},       {"BIG5", 950},
      {"EUC-KR", 949},          {"UHC", 949},           {"KOI8-R", 20866},     {"KOI8-U", 21866},
      {"EUC-JP", 20932},        {"MACINTOSH", 10000},   {"TIS-620", 874},      {"GB18030", 54936},
  };
  if (auto it = kNamed.find(name); it != kNamed.end()) return it->second;
  const auto numberAfter = [&](std::string_view prefix, UINT base) -> std::optional<UINT> {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    UINT n = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i])) || n > 100000) return std::nullopt;
      n = n * 10 + static_cast<UINT>(name[i] - '0');
    }
    return base + n;
  };
  for (std::string_view prefix : {"WINDOWS-", "CP", "IBM", "MS"})
    if (auto n = numberAfter(prefix, 0)) return n;
  if (auto n = numberAfter("ISO-8859-", 28590)) return n;
  if (auto n = numberAfter("ISO8859-", 28590)) return n;
  return std::nullopt;
}

// A single-byte code page as a table, each byte's UTF-8 ("" where the code
// page defines none), made once per code page.
using ByteTable = std::array<std::string, 256>;
const ByteTable& tableOf(UINT cp) {
  static std::mutex mutex;
  static std::map<UINT, ByteTable> tables;
  std::lock_guard lock(mutex);
  auto [it, made] = tables.try_emplace(cp);
  if (made)
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      wchar_t wide[2];
      const int n = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &byte, 1, wide, 2);
      // A byte the code page leaves undefined comes back as the C1 control
      // of its own number, where iconv (and the reader on POSIX) finds none;
      // only the ISO-8859 code pages define their C1 controls.
      const bool iso8859 = cp >= 28591 && cp <= 28606;
      if (n <= 0 || (b >= 0x80 && wide[0] >= 0x80 && wide[0] <= 0x9F && !iso8859)) continue;
      it->second[static_cast<size_t>(b)] = narrow(std::wstring_view(wide, static_cast<size_t>(n)));
    }
  return it->second;
}

// The length of the whole characters at the start of `text` in a
// multi-byte code page: what a later piece may still complete stays out.
size_t wholeCharacters(UINT cp, std::string_view text) {
  if (cp == CP_UTF8) {
    size_t end = text.size();
    for (size_t back = 1; back <= std::min<size_t>(3, text.size()); ++back) {
      const auto c = static_cast<unsigned char>(text[text.size() - back]);
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (length > back) end = text.size() - back;
      break;
    }
    return end;
  }
  // GB18030: a lead byte, then a digit for a four-byte character.
  const auto lengthAt = [&](size_t i) -> size_t {
    const auto c = static_cast<unsigned char>(text[i]);
    if (cp == 54936) {
      if (c < 0x81 || c == 0xFF) return 1;
      if (i + 1 < text.size() && text[i + 1] >= 0x30 && text[i + 1] <= 0x39) return 4;
      return 2;
    }
    return ::IsDBCSLeadByteEx(cp, c) ? 2 : 1;
  };
  size_t i = 0;
  while (i < text.size()) {
    const size_t length = lengthAt(i);
    if (i + length > text.size()) break;
    i += length;
  }
  return i;
}

}  // namespace

CodePageResult decodeCodePage(std::string_view name, std::string_view piece, CodePageCarry& carry,
                              std::string& out, bool last) {
  CodePageResult result;
  std::optional<UINT> cp;
  if (name.empty()) {
    cp = ::GetACP();
    result.name = (*cp >= 1250 && *cp <= 1258 ? "WINDOWS-" : "CP") + std::to_string(*cp);
  } else {
    result.name = std::string(name);
    cp = codePageNamed(upper(name));
  }
  CPINFO info{};
  if (!cp || !::IsValidCodePage(*cp) || !::GetCPInfo(*cp, &info)) return result;
  result.known = true;

  std::string text(carry.bytes, carry.size);
  text.append(piece);
  carry.size = 0;
  if (info.MaxCharSize == 1) {
    const ByteTable& table = tableOf(*cp);
    for (char c : text) {
      const std::string& utf8 = table[static_cast<unsigned char>(c)];
      if (utf8.empty()) {
        out += kReplacement;
        ++result.undecodable;
      } else {
        out += utf8;
      }
    }
    return result;
  }
  const size_t whole = wholeCharacters(*cp, text);
  // A character the text ends inside waits for the next piece; at the last
  // one it is torn off: undecodable, as one character.
  const bool torn = last && whole < text.size();
  if (!last) {
    const size_t rest = std::min(text.size() - whole, sizeof carry.bytes);
    std::copy(text.begin() + static_cast<std::ptrdiff_t>(whole),
              text.begin() + static_cast<std::ptrdiff_t>(whole + rest), carry.bytes);
    carry.size = rest;
  }
  const auto tornOff = [&] {
    if (!torn) return;
    out += kReplacement;
    ++result.undecodable;
  };
  if (whole == 0) {
    tornOff();
    return result;
  }
  const int size = static_cast<int>(whole);
  const int n = ::MultiByteToWideChar(*cp, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(*cp, 0, text.data(), size, wide.data(), n);
  // The system writes U+FFFD (or the code page's default) for what it
  // cannot read: those are counted as undecodable.
  result.undecodable += static_cast<size_t>(std::count(wide.begin(), wide.end(), L'\xFFFD'));
  out += narrow(wide);
  tornOff();
  return result;
}

}  // namespace qxsim
