#include "platform/CodePageConverter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/win32/WinFiles.h"

namespace qxsim::codepage {

using namespace win32;

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The number at the end of `s` after `prefix`, or 0.
UINT numberAfter(const std::string& s, std::string_view prefix) {
  if (s.size() <= prefix.size() || s.compare(0, prefix.size(), prefix) != 0) return 0;
  UINT n = 0;
  const auto [p, ec] = std::from_chars(s.data() + prefix.size(), s.data() + s.size(), n);
  return ec == std::errc() && p == s.data() + s.size() ? n : 0;
}

// The system's number of a code page named as iconv names them; 0 for a
// name it does not know.
UINT codePageOf(std::string_view name) {
  const std::string u = upper(name);
  struct Alias {
    const char* name;
    UINT page;
  };
  static const Alias kAliases[] = {
      {"UTF-8", CP_UTF8},      {"UTF8", CP_UTF8},        {"US-ASCII", 20127},
      {"ASCII", 20127},        {"LATIN1", 28591},        {"SHIFT_JIS", 932},
      {"SHIFT-JIS", 932},      {"SJIS", 932},            {"GBK", 936},
      {"GB2312", 936},         {"GB18030", 54936},       {"BIG5", 950},
      {"EUC-KR", 51949},       {"EUC-JP", 20932},        {"KOI8-R", 20866},
      {"KOI8-U", 21866},       {"MACINTOSH", 10000},
  };
  for (const Alias& a : kAliases)
    if (u == a.name) return a.page;
  for (std::string_view prefix : {"WINDOWS-", "CP", "IBM"})
    if (const UINT n = numberAfter(u, prefix)) return n;
  for (std::string_view prefix : {"ISO-8859-", "ISO8859-", "ISO_8859-"})
    if (const UINT n = numberAfter(u, prefix); n >= 1 && n <= 16) return 28590 + n;
  return 0;
}

// The name of the ANSI code page, as the other system's names go.
std::string nameOf(UINT page) {
  if (page == 874 || (page >= 1250 && page <= 1258)) return "WINDOWS-" + std::to_string(page);
  return "CP" + std::to_string(page);
}

bool isWindowsPage(UINT page) { return page == 874 || (page >= 1250 && page <= 1258); }

// The UTF-16 of `bytes` when every one of them is part of a character the
// code page defines; false otherwise.
bool convert(UINT page, const char* bytes, size_t size, std::wstring& wide) {
  wide.clear();
  if (size == 0) return true;
  // A few code pages take no such check: there every byte counts as defined.
  DWORD flags = MB_ERR_INVALID_CHARS;
  int n = ::MultiByteToWideChar(page, flags, bytes, static_cast<int>(size), nullptr, 0);
  if (n <= 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    n = ::MultiByteToWideChar(page, flags, bytes, static_cast<int>(size), nullptr, 0);
  }
  if (n <= 0) return false;
  wide.resize(static_cast<size_t>(n));
  ::MultiByteToWideChar(page, flags, bytes, static_cast<int>(size), wide.data(), n);
  return true;
}

}  // namespace

struct Converter::State {
  UINT page = 0;
  size_t longest = 1;  // bytes of the longest character
};

Converter& Converter::thisThread() {
  thread_local Converter converter;
  return converter;
}

Converter::~Converter() { delete state_; }

bool Converter::open(std::string_view name, std::string& resolved) {
  const UINT page = name.empty() ? ::GetACP() : codePageOf(name);
  resolved = name.empty() ? nameOf(page) : std::string(name);
  CPINFO info{};
  if (page == 0 || !::IsValidCodePage(page) || !::GetCPInfo(page, &info)) return false;
  if (!state_) state_ = new State;
  state_->page = page;
  state_->longest = std::max<UINT>(1, info.MaxCharSize);
  return true;
}

size_t Converter::run(const char* src, size_t size, std::string& out, size_t& undecodable,
                      bool cutShort) {
  const UINT page = state_->page;
  const size_t longest = state_->longest;
  std::wstring wide;
  // Text that is whole and defined goes at once.
  if (convert(page, src, size, wide)) {
    // The Windows code pages give the bytes they leave undefined as the C1
    // controls of the same number; they are no characters of those pages.
    if (isWindowsPage(page)) {
      for (wchar_t& c : wide)
        if (c >= 0x80 && c <= 0x9F) c = 0xFFFD;
      undecodable += static_cast<size_t>(std::count(wide.begin(), wide.end(), 0xFFFD));
    }
    out += narrow(wide);
    return size;
  }
  // Else character by character: the shortest run of bytes that is one.
  size_t at = 0;
  std::wstring one;
  while (at < size) {
    size_t length = 0;
    for (size_t n = 1; n <= longest && at + n <= size; ++n)
      if (convert(page, src + at, n, one)) {
        length = n;
        break;
      }
    if (length > 0) {
      out += narrow(one);
      at += length;
      continue;
    }
    // The bytes at the end may be the start of a character the next piece ends.
    if (cutShort && size - at < longest) break;
    out += kReplacement;
    ++undecodable;
    ++at;
  }
  return at;
}

}  // namespace qxsim::codepage
