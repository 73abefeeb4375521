/*
 * Joins lists of texts and blanks control characters, so that a line break inside a text cannot
 * tear a table row.
 */
#include "qxsimread/diag/TextTable.h"

namespace qxsim::tool::diag {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

std::string cellText(std::string_view s) {
  std::string out(s);
  // Bytes from 0x80 up pass, so UTF-8 survives; the cast keeps them from comparing as negative.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

}  // namespace qxsim::tool::diag
