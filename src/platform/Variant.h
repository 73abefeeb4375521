#pragma once
// Automation values: the dynamically typed values that cross every automation
// call (empty, null, 16/32-bit integers, single, double, text, Boolean, object,
// array), with the standard type codes that the call trace records and the
// conversions the component relies on. Conversions follow the automation
// rules: "." is the decimal point whatever the locale, whole-number conversion
// rounds half to even and raises error 6 beyond the 16/32-bit limits, and a
// value that cannot be converted raises error 13.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qxsim {

// Base of every object that can travel inside a Variant or be created by
// ProgID. Interfaces are reached from it with dynamic_pointer_cast.
class AutomationObject {
 public:
  virtual ~AutomationObject() = default;
};
using ObjectRef = std::shared_ptr<AutomationObject>;

// Standard automation type codes, as written in the trace's ReturnType.
enum class VarType : int {
  Empty = 0,
  Null = 1,
  I2 = 2,
  I4 = 3,
  R4 = 4,
  R8 = 5,
  String = 8,
  Dispatch = 9,
  Bool = 11,
  Array = 0x2000 | 12,  // array of variants
};

class Variant;
using VariantArray = std::vector<Variant>;

class Variant {
 public:
  struct NullTag {
    friend bool operator==(NullTag, NullTag) { return true; }
  };

  Variant() = default;  // empty
  static Variant null() { Variant v; v.v_ = NullTag{}; return v; }
  Variant(int16_t x) : v_(x) {}
  Variant(int32_t x) : v_(x) {}
  Variant(float x) : v_(x) {}
  Variant(double x) : v_(x) {}
  Variant(bool x) : v_(x) {}
  Variant(std::string x) : v_(std::move(x)) {}
  Variant(const char* x) : v_(std::string(x)) {}
  Variant(ObjectRef x) : v_(std::move(x)) {}
  static Variant array(VariantArray items) {
    Variant v;
    v.v_ = std::make_shared<const VariantArray>(std::move(items));
    return v;
  }

  VarType type() const;
  int typeCode() const { return static_cast<int>(type()); }
  bool isEmpty() const { return v_.index() == 0; }
  bool isNull() const { return std::holds_alternative<NullTag>(v_); }
  bool isNumeric() const;  // I2, I4, R4, R8 (not Boolean)
  bool isText() const { return std::holds_alternative<std::string>(v_); }
  bool isObject() const { return std::holds_alternative<ObjectRef>(v_); }

  // Exact accessors; nullptr when the value holds another type.
  const std::string* text() const { return std::get_if<std::string>(&v_); }
  const VariantArray* items() const;
  ObjectRef object() const;

  // Conversions (error 13 when impossible, error 6 on overflow).
  double toDouble() const;    // empty → 0, Boolean → -1/0, text parsed
  int16_t toInt16() const;    // rounds half to even
  int32_t toInt32() const;
  bool toBool() const;        // number ≠ 0, "True"/"False" or numeric text
  // Plain text (log lines and trace): numbers without leading blank, "True"/
  // "False", "" for empty and null; error 13 for objects and arrays.
  std::string toText() const;

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  std::variant<std::monostate, NullTag, int16_t, int32_t, float, double, std::string, bool,
               ObjectRef, std::shared_ptr<const VariantArray>>
      v_;
  friend struct VariantAccess;
};

// Parses automation number text ("." decimal point, optional sign, blanks
// around allowed, exponent with E or D). Returns false when the whole text is
// not a number.
bool parseNumber(std::string_view text, double& out);

// Number text as the call trace records it, and nothing else: an optional
// "-", digits, optionally "." and digits, optionally "E", a sign and digits
// ("-12", "300.15", "1E-05", "1.5E+20"). No blanks, no leading "+", no "D"
// exponent, no hexadecimal, no empty text.
bool isRecordedNumberText(std::string_view text);
// Such text as a double; false when the text is not in that form or its
// value is beyond a double. A value beyond it by no more than the 15-digit
// rounding of the largest double (up to 1.79769313486232E+308, either sign)
// is the largest double: that is how the recorder writes it.
bool parseRecordedNumber(std::string_view text, double& out);

// Text → 16-bit / 32-bit whole number with range check, whole text consumed.
bool parseInt16(std::string_view text, int16_t& out);
bool parseInt32(std::string_view text, int32_t& out);

// Number text: leading blank for zero and positive numbers, "-" for negative;
// integers as digits; singles with up to 7 and doubles with up to 15
// significant digits, no trailing zeros, exponent form (E, sign, two or more
// digits) when the decimal exponent is below -4 or at least the digit count.
// The zero before the point is kept ("0.5"); negative zero is " 0".
std::string numberText(double value, int significantDigits = 15);
std::string numberText(const Variant& value);  // by the value's own type; error 13 for non-numbers
// The same written into a caller's buffer of kNumberTextSize bytes (no NUL
// added); returns the length. Significant digits beyond
// kMaxSignificantDigits, which a double does not hold, are not written.
inline constexpr int kMaxSignificantDigits = 17;
inline constexpr size_t kNumberTextSize = 32;
size_t WriteNumberText(double value, int significantDigits, char* out);
size_t WriteNumberText(const Variant& value, char* out);
// The value as a double at the precision its text shows: a single becomes
// the decimal of its number text (28.286, not 28.2859993), which is what a
// replayed trace hands back, so a recorded run and its replay compute alike.
// Other values as toDouble().
double shownDouble(const Variant& value);
// Plain text of a value (same as Variant::toText()).
inline std::string plainText(const Variant& value) { return value.toText(); }
// The same appended to a caller's text; error 13 for objects and arrays.
void AppendPlainText(std::string& out, const Variant& value);

// Blank trimming and ASCII case folding used throughout.
std::string trimBlanks(std::string_view s);
std::string toUpperAscii(std::string_view s);
std::string toLowerAscii(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace qxsim
