#pragma once
// Markup helpers of the report: every text that comes from a run goes
// through escapeHtml before it reaches the page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qxsim::report {

// Text safe inside an element or a quoted attribute value: & < > " ' become
// character references; other control characters than tab and line breaks
// are dropped (they have no place in HTML text).
std::string escapeHtml(std::string_view text);

// The value text of an entry without the blanks the writers may put around
// it (a tray number or a preset value begins with one).
std::string_view trimmed(std::string_view text);

// The number a value text holds, with the whole (trimmed) text consumed;
// none for text, an empty value or a non-finite number.
std::optional<double> numberOf(std::string_view text);

// A number for a table cell: six significant digits ("305.15", "9.1e-05").
std::string shortNumber(double v);

// A number written for an SVG coordinate (fixed, two decimals).
std::string coord(double v);

// The SHA-256 digest of the bytes, in base64, as a Content-Security-Policy
// source expression wants it ('sha256-…').
std::string sha256Base64(std::string_view bytes);

}  // namespace qxsim::report
