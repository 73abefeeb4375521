#pragma once
// Turning the text of a recorded call back into the value the call returned.
//
// Database calls: GetObjectCount gives a 16-bit integer, GetObjectNames the
// text, the Boolean calls true exactly when the text upper-cased is "TRUE".
// Object calls: the element's ReturnType decides: "2" a 16-bit integer, "3" a
// 32-bit integer, "4" and "5" a double (a single comes back as a double), "8"
// the text, "1" and "11" a Boolean as above; any other code and "" give
// empty. A Return of "" is empty whatever the type.
//
// Numbers must be in the form the recorder writes (isRecordedNumberText:
// optional "-", digits, optional "." and digits, optional "E", sign and
// digits) and are read whole and range checked: error 6 (overflow) for a
// whole number beyond its 16 or 32 bits, error 13 (type mismatch) for any
// other text. The special texts a double's number text takes for NaN and the
// infinities ("NaN", "1.#INF", "-1.#INF") read back as those.
#include <string_view>

#include <pugixml.hpp>

#include "platform/Variant.h"
#include "simaccess/TraceFormat.h"

namespace qxsim::trace {

Variant ConvertDatabaseReturn(Op op, std::string_view returnText);
Variant ConvertObjectReturn(std::string_view returnType, std::string_view returnText);

// Whether a recorded Return text is one that replay cannot turn into the
// value it stands for: a conversion above raises, or an object element's
// text is not empty but its ReturnType gives no value (a number type with an
// empty text, an unknown code). Such texts count against the reader as
// unconverted values.
bool LosesValue(std::string_view returnType, std::string_view returnText);

// The value a matching element gives; empty for no element. An element of a
// call the server refused (Error) raises that error (RaiseRecordedError).
// Error 91 when the element has no Return attribute (object calls: or no
// ReturnType), counted as an answerless element of the current reader: the
// call's answer was lost. A text that does not convert counts as one
// unconverted value of the current reader, then raises (or gives empty) as
// above.
Variant ReturnValue(Op op, pugi::xml_node element);
// The same from the element's texts (nullptr: the attribute is missing),
// for an element with no Error.
Variant ReturnValue(Op op, bool found, const char* returnText, const char* returnType);

// Raises the error of a refused call as recorded: its Error text as the
// number (a whole number in the recorded form; any other text counts as an
// unconverted value and raises error 440, the server's) and its
// Description (nullptr: none) as the text.
[[noreturn]] void RaiseRecordedError(const char* error, const char* description);

}  // namespace qxsim::trace
