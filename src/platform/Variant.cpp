#include "platform/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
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
  if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
  return r;
}

template <class T>
T wholeNumber(double x) {
  if (std::isnan(x)) overflow();
  const double r = roundHalfEven(x);
  if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
      r > static_cast<double>(std::numeric_limits<T>::max()))
    overflow();
  return static_cast<T>(r);
}

}  // namespace

VarType Variant::type() const {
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
    case VarType::Bool: return std::get<bool>(v_) ? -1.0 : 0.0;
    case VarType::String: {
      double d = 0;
      if (!parseNumber(std::get<std::string>(v_), d)) typeMismatch("text is not a number");
      return d;
    }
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
  switch (type()) {
    case VarType::Empty:
    case VarType::Null: return "";
    case VarType::String: return std::get<std::string>(v_);
    case VarType::Bool: return std::get<bool>(v_) ? "True" : "False";
    case VarType::I2:
    case VarType::I4:
    case VarType::R4:
    case VarType::R8: {
      std::string s = numberText(*this);
      if (!s.empty() && s[0] == ' ') s.erase(0, 1);
      return s;
    }
    default: typeMismatch("value has no text form");
  }
}

bool operator==(const Variant& a, const Variant& b) {
  if (a.type() != b.type()) return false;
  if (a.type() == VarType::Array) return *a.items() == *b.items();
  return a.v_ == b.v_;
}

bool parseNumber(std::string_view text, double& out) {
  std::string_view s = text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '+' || s.front() == '-') return false;
  // Accept only digits, one point and an exponent; from_chars alone would
  // also take "inf" and "nan", which are not automation numbers.
  std::string buf;
  buf.reserve(s.size());
  for (char c : s) {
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
  double d = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d,
                                       std::chars_format::general);
  if (ec != std::errc() || p != text.data() + text.size()) return false;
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
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  out = v;
  return true;
}
}  // namespace

bool parseInt16(std::string_view text, int16_t& out) { return parseWhole(text, out); }
bool parseInt32(std::string_view text, int32_t& out) { return parseWhole(text, out); }

std::string numberText(double value, int digits) {
  if (std::isnan(value)) return " NaN";
  if (std::isinf(value)) return value > 0 ? " 1.#INF" : "-1.#INF";
  if (value == 0.0) return " 0";
  const bool negative = value < 0;
  // %.*e rounds to the requested significant digits and gives the exponent
  // of the rounded value.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                 std::chars_format::scientific, digits - 1);
  const std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  const auto epos = s.find('e');
  int exp10 = 0;
  {
    std::string_view e = s.substr(epos + 1);
    if (!e.empty() && e.front() == '+') e.remove_prefix(1);
    std::from_chars(e.data(), e.data() + e.size(), exp10);
  }
  std::string ds;  // significant digits without point
  ds.reserve(static_cast<size_t>(digits));
  for (char c : s.substr(0, epos))
    if (c != '.') ds.push_back(c);
  while (ds.size() > 1 && ds.back() == '0') ds.pop_back();

  std::string body;
  if (exp10 < -4 || exp10 >= digits) {
    body = ds.substr(0, 1);
    if (ds.size() > 1) body += "." + ds.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "E%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
    body += e;
  } else if (exp10 < 0) {
    body = "0." + std::string(static_cast<size_t>(-exp10 - 1), '0') + ds;
  } else {
    const size_t intDigits = static_cast<size_t>(exp10) + 1;
    if (ds.size() <= intDigits) {
      body = ds + std::string(intDigits - ds.size(), '0');
    } else {
      body = ds.substr(0, intDigits) + "." + ds.substr(intDigits);
    }
  }
  body.insert(body.begin(), negative ? '-' : ' ');
  return body;
}

std::string numberText(const Variant& v) {
  switch (v.type()) {
    case VarType::I2:
    case VarType::I4: {
      const int32_t i = v.toInt32();
      return (i < 0 ? "" : " ") + std::to_string(i);
    }
    case VarType::R4: return numberText(v.toDouble(), 7);
    case VarType::R8: return numberText(v.toDouble(), 15);
    case VarType::Bool: return v.toBool() ? "True" : "False";
    case VarType::Empty: return " 0";
    case VarType::String: return numberText(v.toDouble(), 15);
    default: typeMismatch("value is not a number");
  }
}

double shownDouble(const Variant& v) {
  if (v.type() == VarType::R4) {
    double shown = 0;
    if (parseNumber(numberText(v), shown)) return shown;
  }
  return v.toDouble();
}

std::string trimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string toUpperAscii(std::string_view s) {
  std::string r(s);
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
