/*
 * Lays out rows in two passes: the first finds each column's widest cell, the second pads cells to
 * it.
 */
#include "qxsimread/TextTable.h"

#include <algorithm>

namespace qxsim::tool {

// Counts bytes other than 10xxxxxx, so a two-byte é is one column.
size_t displayColumns(std::string_view s) {
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void TextTable::appendTo(std::string& out, size_t indent) const {
  std::vector<size_t> width(rows_.front().size(), 0);
  for (const auto& r : rows_)
    for (size_t i = 0; i < r.size() && i < width.size(); ++i)
      width[i] = std::max(width[i], displayColumns(r[i]));
  for (const auto& r : rows_) {
    std::string line(indent, ' ');
    for (size_t i = 0; i < r.size() && i < width.size(); ++i) {
      line += r[i];
      // In a column 4 wide, "ab" gets 4 - 2 + 2 = 4 blanks.
      if (i + 1 < r.size()) line.append(width[i] - displayColumns(r[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
}

}  // namespace qxsim::tool
