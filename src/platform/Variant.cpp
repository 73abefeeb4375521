#include "platform/Variant.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/AutomationError.h"

namespace qxsim {

namespace {

[[noreturn]] void typeMismatch(const char* what) {
  throw AutomationError(err::kTypeMismatch, std::string("Type mismatch (") + what + ")");
}
[[noreturn]] void overflow() { throw AutomationError(err::kOverflow, "Overflow"); }

// Round half to even, the rule of automation whole-number conversion.
double roundHalfEven(double x) {
  double r = std::round(x);
  // std::round takes halves away from zero, so an exact half is redone through its half: 2.5 gives
  // 2 * round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
  if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
  return r;
}

template <class T>
T wholeNumber(double x) {
  // NaN compares false with both limits below, so without this test it would reach the cast, which
  // is undefined for it.
  if (std::isnan(x)) overflow();
  const double r = roundHalfEven(x);
  // The range is checked after rounding: for 16 bits 32767.4 becomes 32767 and passes, while
  // 32767.5 becomes 32768 and overflows.
  if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
      r > static_cast<double>(std::numeric_limits<T>::max()))
    overflow();
  return static_cast<T>(r);
}

}  // namespace

VarType Variant::type() const {
  // The cases follow the order of the alternatives in v_, not the type codes: Boolean is
  // alternative 7 but has code 11. Reordering or inserting an alternative needs the same change
  // here.
  switch (v_.index()) {
    case 0: return VarType::Empty;
    case 1: return VarType::Null;
    case 2: return VarType::I2;
    case 3: return VarType::I4;
    case 4: return VarType::R4;
    case 5: return VarType::R8;
    case 6: return VarType::String;
    case 7: return VarType::Bool;
    case 8: return VarType::Dispatch;
    default: return VarType::Array;
  }
}

bool Variant::isNumeric() const {
  const auto t = type();
  return t == VarType::I2 || t == VarType::I4 || t == VarType::R4 || t == VarType::R8;
}

// The pointer is borrowed from the shared array and stays valid only while some owner, such as
// this Variant, still holds that array.
const VariantArray* Variant::items() const {
  auto p = std::get_if<std::shared_ptr<const VariantArray>>(&v_);
  return p ? p->get() : nullptr;
}

ObjectRef Variant::object() const {
  auto p = std::get_if<ObjectRef>(&v_);
  return p ? *p : nullptr;
}

double Variant::toDouble() const {
  switch (type()) {
    case VarType::Empty: return 0.0;
    case VarType::I2: return std::get<int16_t>(v_);
    case VarType::I4: return std::get<int32_t>(v_);
    case VarType::R4: return static_cast<double>(std::get<float>(v_));
    case VarType::R8: return std::get<double>(v_);
    // True is -1 in automation, so toInt16() and toInt32() also give -1 for it.
    case VarType::Bool: return std::get<bool>(v_) ? -1.0 : 0.0;
    case VarType::String: {
      double d = 0;
      if (!parseNumber(std::get<std::string>(v_), d)) typeMismatch("text is not a number");
      return d;
    }
    // Null, objects and arrays end here; unlike empty, null does not count as zero.
    default: typeMismatch("value is not a number");
  }
}

int16_t Variant::toInt16() const {
  if (type() == VarType::I2) return std::get<int16_t>(v_);
  return wholeNumber<int16_t>(toDouble());
}

int32_t Variant::toInt32() const {
  if (type() == VarType::I4) return std::get<int32_t>(v_);
  if (type() == VarType::I2) return std::get<int16_t>(v_);
  return wholeNumber<int32_t>(toDouble());
}

// The words are matched without regard to case or surrounding blanks. Other text must be a number,
// so "0" is false, "2" is true and "abc" raises error 13.
bool Variant::toBool() const {
  if (type() == VarType::Bool) return std::get<bool>(v_);
  if (type() == VarType::String) {
    const std::string& s = std::get<std::string>(v_);
    const std::string t = toUpperAscii(trimBlanks(s));
    if (t == "TRUE") return true;
    if (t == "FALSE") return false;
  }
  return toDouble() != 0.0;
}

std::string Variant::toText() const {
  if (const std::string* s = text()) return *s;
  std::string out;
  AppendPlainText(out, *this);
  return out;
}

// Types must match before values are compared, so a 16-bit 5 and a 32-bit 5 are unequal.
bool operator==(const Variant& a, const Variant& b) {
  if (a.type() != b.type()) return false;
  // Arrays are compared element by element; comparing v_ directly would only tell whether both
  // share the same array. Objects do compare by identity.
  if (a.type() == VarType::Array) return *a.items() == *b.items();
  return a.v_ == b.v_;
}

bool parseNumber(std::string_view text, double& out) {
  std::string_view s = text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    // The sign is taken off by hand because from_chars does not accept a leading "+".
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A second sign is refused here; otherwise from_chars would read the rest of "--5" as -5 and the
  // result would be 5.
  if (s.empty() || s.front() == '+' || s.front() == '-') return false;
  // Accept only digits, one point and an exponent; from_chars alone would
  // also take "inf" and "nan", which are not automation numbers.
  std::string buf;
  buf.reserve(s.size());
  for (char c : s) {
    // Signs are let through anywhere because an exponent may have one; a misplaced sign stops
    // from_chars early and fails the full-length test below. "1.5D+3" is rewritten as "1.5e+3" and
    // gives 1500.
    if ((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-') buf.push_back(c);
    else if (c == 'e' || c == 'E' || c == 'd' || c == 'D') buf.push_back('e');
    else return false;
  }
  double d = 0;
  auto [p, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::general);
  if (ec != std::errc() || p != buf.data() + buf.size()) return false;
  out = negative ? -d : d;
  return true;
}

// Scans left to right with one shared index, which must end exactly at the end of the text. "1E5"
// fails because the exponent needs a sign, and "1." because digits must follow the point.
bool isRecordedNumberText(std::string_view s) {
  size_t i = 0;
  auto digits = [&s, &i] {
    const size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (!digits()) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && s[i] == 'E') {
    ++i;
    if (i >= s.size() || (s[i] != '+' && s[i] != '-')) return false;
    ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

bool parseRecordedNumber(std::string_view text, double& out) {
  if (!isRecordedNumberText(text)) return false;
  const char* const end = text.data() + text.size();
  double d = 0;
  const auto [p, ec] = std::from_chars(text.data(), end, d, std::chars_format::general);
  if (ec == std::errc::result_out_of_range && p == end) {
    // The largest double written with 15 digits rounds up past it
    // (1.79769313486232E+308): what lies beyond by no more than that
    // rounding is the largest double. Compared a tenth of it, which is in
    // range, since a wider type is not wider everywhere (MinGW's long
    // double reads no further than a double).
    std::string tenth(text);
    const size_t e = tenth.find('E');
    if (e == std::string::npos) {
      tenth += "E-1";
    } else {
      int exponent = 0;
      const auto x = std::from_chars(tenth.data() + e + 1 + (tenth[e + 1] == '+'),
                                     tenth.data() + tenth.size(), exponent);
      if (x.ec != std::errc()) return false;
      tenth.replace(e + 1, std::string::npos, std::to_string(exponent - 1));
    }
    double scaled = 0;
    const auto r = std::from_chars(tenth.data(), tenth.data() + tenth.size(), scaled,
                                   std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != tenth.data() + tenth.size()) return false;
    const double magnitude = scaled < 0 ? -scaled : scaled;
    if (magnitude < 0.1 || magnitude > 1.79769313486232E+307) return false;
    out = scaled < 0 ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    return true;
  }
  if (ec != std::errc() || p != end) return false;
  out = d;
  return true;
}

namespace {
template <class T>
bool parseWhole(std::string_view text, T& out) {
  std::string_view s = text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Rejects leftovers as well as range errors: "12.5" stops at the point, and "40000" is out of
  // range for 16 bits. Blanks are not trimmed, so " 7" fails too.
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  out = v;
  return true;
}
}  // namespace

bool parseInt16(std::string_view text, int16_t& out) { return parseWhole(text, out); }
bool parseInt32(std::string_view text, int32_t& out) { return parseWhole(text, out); }

namespace {

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* zeros(char* out, size_t n) {
  std::memset(out, '0', n);
  return out + n;
}

// The number text of a finite non-zero double, without its sign column.
char* putDigits(char* out, double magnitude, int digits) {
  // Scientific form rounds to the requested significant digits and gives
  // the exponent of the rounded value. Up to 15 digits of a normal double,
  // the shortest text that reads back as the number is tried first (several
  // times faster): when it has no more digits than asked for, they are the
  // rounded digits, as such a double lies closer to that text than half a
  // unit of its 15th digit.
  char sci[48];
  auto res = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific);
  const char* e = static_cast<const char*>(std::memchr(sci, 'e', static_cast<size_t>(res.ptr - sci)));
  if (digits > 15 || magnitude < std::numeric_limits<double>::min() ||
      e - sci - (e - sci > 1 ? 1 : 0) > digits) {
    res = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific, digits - 1);
    e = static_cast<const char*>(std::memchr(sci, 'e', static_cast<size_t>(res.ptr - sci)));
  }
  const char* const end = res.ptr;
  int exp10 = 0;
  {
    const char* p = e + 1;
    if (*p == '+') ++p;
    std::from_chars(p, end, exp10);
  }
  // Significant digits without the point and without trailing zeros.
  char ds[24];
  size_t n = 0;
  for (const char* p = sci; p < e; ++p)
    if (*p != '.') ds[n++] = *p;
  while (n > 1 && ds[n - 1] == '0') --n;
  const std::string_view all(ds, n);

  if (exp10 < -4 || exp10 >= digits) {
    *out++ = ds[0];
    if (n > 1) {
      *out++ = '.';
      out = put(out, all.substr(1));
    }
    *out++ = 'E';
    *out++ = exp10 < 0 ? '-' : '+';
    const int a = std::abs(exp10);
    if (a < 10) *out++ = '0';
    return std::to_chars(out, out + 4, a).ptr;
  }
  if (exp10 < 0) {
    out = put(out, "0.");
    out = zeros(out, static_cast<size_t>(-exp10 - 1));
    return put(out, all);
  }
  const size_t intDigits = static_cast<size_t>(exp10) + 1;
  if (n <= intDigits) return zeros(put(out, all), intDigits - n);
  out = put(out, all.substr(0, intDigits));
  *out++ = '.';
  return put(out, all.substr(intDigits));
}

}  // namespace

size_t WriteNumberText(double value, int digits, char* out) {
  // The lower bound keeps the precision passed to to_chars from going negative; the upper one
  // keeps the digits within putDigits' buffers and the text within kNumberTextSize.
  digits = std::clamp(digits, 1, kMaxSignificantDigits);
  char* const start = out;
  if (std::isnan(value)) return static_cast<size_t>(put(out, " NaN") - start);
  if (std::isinf(value)) return static_cast<size_t>(put(out, value > 0 ? " 1.#INF" : "-1.#INF") - start);
  // Catches negative zero too, since it compares equal to 0.0.
  if (value == 0.0) return static_cast<size_t>(put(out, " 0") - start);
  *out++ = value < 0 ? '-' : ' ';
  return static_cast<size_t>(putDigits(out, std::fabs(value), digits) - start);
}

size_t WriteNumberText(const Variant& v, char* out) {
  switch (v.type()) {
    case VarType::I2:
    case VarType::I4: {
      const int32_t i = v.toInt32();
      char* p = out;
      // to_chars writes the minus itself, so only the blank column is added here.
      if (i >= 0) *p++ = ' ';
      return static_cast<size_t>(std::to_chars(p, out + kNumberTextSize, i).ptr - out);
    }
    case VarType::R4: return WriteNumberText(v.toDouble(), 7, out);
    case VarType::R8: return WriteNumberText(v.toDouble(), 15, out);
    case VarType::Bool: return static_cast<size_t>(put(out, v.toBool() ? "True" : "False") - out);
    case VarType::Empty: return static_cast<size_t>(put(out, " 0") - out);
    // Text is parsed and written anew as a double, so "1.50" comes out as " 1.5", and text that is
    // not a number raises error 13.
    case VarType::String: return WriteNumberText(v.toDouble(), 15, out);
    default: typeMismatch("value is not a number");
  }
}

std::string numberText(double value, int digits) {
  char buf[kNumberTextSize];
  // The length is passed explicitly because the buffer has no terminating NUL.
  return std::string(buf, WriteNumberText(value, digits, buf));
}

std::string numberText(const Variant& v) {
  char buf[kNumberTextSize];
  return std::string(buf, WriteNumberText(v, buf));
}

void AppendPlainText(std::string& out, const Variant& v) {
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Null: return;
    case VarType::String: out += *v.text(); return;
    case VarType::Bool: out += v.toBool() ? "True" : "False"; return;
    case VarType::I2:
    case VarType::I4:
    case VarType::R4:
    case VarType::R8: {
      char buf[kNumberTextSize];
      const size_t n = WriteNumberText(v, buf);
      // Only a blank sign column is skipped; a minus sign is part of the text and stays.
      const size_t blank = n > 0 && buf[0] == ' ' ? 1 : 0;
      out.append(buf + blank, n - blank);
      return;
    }
    default: typeMismatch("value has no text form");
  }
}

double shownDouble(const Variant& v) {
  if (v.type() == VarType::R4) {
    char buf[kNumberTextSize];
    const size_t n = WriteNumberText(v, buf);
    double shown = 0;
    if (parseNumber(std::string_view(buf, n), shown)) return shown;
  }
  return v.toDouble();
}

// Only the space character counts as a blank; tabs and line breaks are kept.
std::string trimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string toUpperAscii(std::string_view s) {
  std::string r(s);
  // Works on byte ranges instead of the locale, so bytes outside a to z, including those of
  // multibyte characters, pass unchanged.
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string toLowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Folds character by character, which avoids the two copies that comparing toUpperAscii() results
// would make.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace qxsim
