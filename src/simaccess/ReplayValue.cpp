#include "simaccess/ReplayValue.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/AutomationError.h"
#include "transfer/Context.h"

namespace qxsim::trace {

namespace {

// Any other text, "1" included, reads as false without an error.
bool isTrueText(std::string_view text) { return equalsNoCase(text, "TRUE"); }

// from_chars has to consume the whole text. For 16 bits, "40000" fails there, is parsed as a
// double, exceeds 32767 and throws Overflow; "2.5" stops at the point, lies in range and so ends
// in Type mismatch.
template <class T>
Variant wholeFrom(std::string_view text, const char* what) {
  if (isRecordedNumberText(text)) {
    T v{};
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && p == text.data() + text.size()) return Variant(v);
    double d = 0;
    if (parseRecordedNumber(text, d) && std::isfinite(d) &&
        (d < static_cast<double>(std::numeric_limits<T>::min()) ||
         d > static_cast<double>(std::numeric_limits<T>::max())))
      throw AutomationError(err::kOverflow, "Overflow (recorded value \"" + std::string(text) +
                                                "\" is beyond a " + what + ")");
  }
  throw AutomationError(err::kTypeMismatch, "Type mismatch (recorded value \"" +
                                                std::string(text) + "\" is not a " + what + ")");
}

Variant int16From(std::string_view text) { return wholeFrom<int16_t>(text, "16-bit integer"); }
Variant int32From(std::string_view text) { return wholeFrom<int32_t>(text, "32-bit integer"); }

Variant doubleFrom(std::string_view text) {
  double d = 0;
  if (parseRecordedNumber(text, d)) return Variant(d);
  // The number text of a double that holds no number.
  if (text == "NaN") return Variant(std::numeric_limits<double>::quiet_NaN());
  if (text == "1.#INF") return Variant(std::numeric_limits<double>::infinity());
  if (text == "-1.#INF") return Variant(-std::numeric_limits<double>::infinity());
  throw AutomationError(err::kTypeMismatch, "Type mismatch (recorded value \"" +
                                                std::string(text) + "\" is not a number)");
}

bool isNumberType(std::string_view type) {
  return type == "2" || type == "3" || type == "4" || type == "5";
}

// Has to name the same codes as ConvertObjectReturn: one handled there but absent here would be
// counted as lost although it was converted.
bool isKnownType(std::string_view type) {
  return isNumberType(type) || type == "8" || type == "1" || type == "11";
}

// An element that records neither an answer nor a refusal lost the call's
// answer: replay raises, as for any element it cannot use, and counts it.
[[noreturn]] void missingAttribute(Op op, std::string_view name) {
  CountLoss(&ReadLosses::answerlessElements);
  throwObjectNotSet("replay " + std::string(Shape(op).function) +
                    ": the recorded element has no " + std::string(name) + " attribute");
}

}  // namespace

Variant ConvertDatabaseReturn(Op op, std::string_view text) {
  if (text.empty()) return Variant();
  switch (op) {
    case Op::GetObjectCount: return int16From(text);
    case Op::GetObjectNames: return Variant(std::string(text));
    case Op::ActivateObject:
    case Op::ObjectExists:
    case Op::CreateObject:
    case Op::CopyTrayToStream:
    case Op::CalculateStreamProps: return Variant(isTrueText(text));
    default: return Variant();
  }
}

Variant ConvertObjectReturn(std::string_view type, std::string_view text) {
  if (text.empty() || type.empty()) return Variant();
  if (type == "2") return int16From(text);
  if (type == "3") return int32From(text);
  if (type == "4" || type == "5") return doubleFrom(text);
  if (type == "8") return Variant(std::string(text));
  if (type == "1" || type == "11") return Variant(isTrueText(text));
  return Variant();
}

// True where ConvertObjectReturn gives an empty Variant for something recorded: type "3" with no
// text, or a text whose type is not known. Type "8" with no text is not a loss.
bool LosesValue(std::string_view type, std::string_view text) {
  if (text.empty()) return isNumberType(type);
  return !isKnownType(type);
}

Variant ReturnValue(Op op, bool found, const char* returnText, const char* returnType) {
  if (!found) return Variant();
  if (!returnText) missingAttribute(op, attr::kReturn);
  // Measured once: each call below would measure them again.
  const std::string_view text = returnText;
  try {
    if (Shape(op).element == Element::Database) return ConvertDatabaseReturn(op, text);
    if (!returnType) missingAttribute(op, attr::kReturnType);
    const std::string_view type = returnType;
    if (LosesValue(type, text)) CountLoss(&ReadLosses::unconvertedValues);
    return ConvertObjectReturn(type, text);
  } catch (const AutomationError& e) {
    if (e.number() == err::kTypeMismatch || e.number() == err::kOverflow)
      CountLoss(&ReadLosses::unconvertedValues);
    throw;
  }
}

Variant ReturnValue(Op op, pugi::xml_node element) {
  if (!element) return Variant();
  auto text = [&element](std::string_view name) -> const char* {
    const pugi::xml_attribute a = element.attribute(std::string(name).c_str());
    return a ? a.value() : nullptr;
  };
  if (const char* error = text(attr::kError)) RaiseRecordedError(error, text(attr::kDescription));
  return ReturnValue(op, true, text(attr::kReturn), text(attr::kReturnType));
}

void RaiseRecordedError(const char* error, const char* description) {
  const std::string text = description ? description : "";
  int32_t number = 0;
  if (!isRecordedNumberText(error) || !parseInt32(error, number)) {
    // Still a refusal, whatever its number says: the server's own number.
    CountLoss(&ReadLosses::unconvertedValues);
    number = err::kServerError;
  }
  throw AutomationError(number, text);
}

}  // namespace qxsim::trace
