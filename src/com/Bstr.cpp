/*
 * Converts text between UTF-8 and UTF-16 through the Windows conversion calls, measuring first and
 * then filling a string of exactly that size; the BSTR functions build on the two wide-text ones.
 */
#include "com/Bstr.h"

#include <climits>

#include "platform/AutomationError.h"

namespace qxsim::com {
namespace {
constexpr int kOutOfMemory = 7;

// The Windows calls take lengths as int, so a longer text raises error 7 instead of having its
// length cut by the cast.
int checkedLength(size_t n) {
  if (n > static_cast<size_t>(INT_MAX)) throw AutomationError(kOutOfMemory, "Out of memory");
  return static_cast<int>(n);
}
}  // namespace

std::wstring Widen(std::string_view utf8) {
  // A zero length makes the conversion call fail, so empty text returns early.
  if (utf8.empty()) return {};
  const int n = checkedLength(utf8.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, nullptr, 0);
  std::wstring out(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, out.data(), wide);
  return out;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = checkedLength(wide.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, out.data(), bytes, nullptr, nullptr);
  return out;
}

BSTR ToBstr(std::string_view utf8) {
  const std::wstring wide = Widen(utf8);
  BSTR b = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (!b) throw AutomationError(kOutOfMemory, "Out of memory");
  return b;
}

std::string FromBstr(BSTR text) {
  if (!text) return {};
  return Narrow(std::wstring_view(text, SysStringLen(text)));
}

}  // namespace qxsim::com
