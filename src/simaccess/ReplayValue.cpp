#include "simaccess/ReplayValue.h"

#include <cmath>
#include <limits>
#include <string>

#include "platform/AutomationError.h"

namespace qxsim::trace {

namespace {

bool isTrueText(std::string_view text) { return toUpperAscii(text) == "TRUE"; }

Variant int16From(std::string_view text) {
  int16_t v = 0;
  if (parseInt16(text, v)) return Variant(v);
  double d = 0;
  if (parseNumber(text, d) && std::isfinite(d) && (d < -32768.0 || d > 32767.0))
    throw AutomationError(err::kOverflow, "Overflow (recorded value \"" + std::string(text) +
                                              "\" is beyond a 16-bit integer)");
  throw AutomationError(err::kTypeMismatch,
                        "Type mismatch (recorded value \"" + std::string(text) +
                            "\" is not a 16-bit integer)");
}

Variant doubleFrom(std::string_view text) {
  double d = 0;
  if (parseNumber(text, d)) return Variant(d);
  // The number text of a double that holds no number.
  if (text == "NaN") return Variant(std::numeric_limits<double>::quiet_NaN());
  if (text == "1.#INF") return Variant(std::numeric_limits<double>::infinity());
  if (text == "-1.#INF") return Variant(-std::numeric_limits<double>::infinity());
  throw AutomationError(err::kTypeMismatch, "Type mismatch (recorded value \"" +
                                                std::string(text) + "\" is not a number)");
}

[[noreturn]] void missingAttribute(Op op, std::string_view name) {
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
  if (type == "4" || type == "5") return doubleFrom(text);
  if (type == "8") return Variant(std::string(text));
  if (type == "1") return Variant(isTrueText(text));
  return Variant();
}

Variant ReturnValue(Op op, bool found, const char* returnText, const char* returnType) {
  if (!found) return Variant();
  if (!returnText) missingAttribute(op, attr::kReturn);
  if (Shape(op).element == Element::Database) return ConvertDatabaseReturn(op, returnText);
  if (!returnType) missingAttribute(op, attr::kReturnType);
  return ConvertObjectReturn(returnType, returnText);
}

Variant ReturnValue(Op op, pugi::xml_node element) {
  if (!element) return Variant();
  auto text = [&element](std::string_view name) -> const char* {
    const pugi::xml_attribute a = element.attribute(std::string(name).c_str());
    return a ? a.value() : nullptr;
  };
  return ReturnValue(op, true, text(attr::kReturn), text(attr::kReturnType));
}

}  // namespace qxsim::trace
