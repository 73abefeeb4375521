/*
 * Lays out rows of cells as aligned text, measuring in displayed columns instead of bytes so that
 * UTF-8 text lines up. Both layouts first find each column's widest cell over all rows and then
 * write the rows. appendTo uses those widths as they are, while appendWrapped narrows them to a
 * maximum line width and has wrapText break the cells that no longer fit. The first row is the
 * header, put there by the constructor; it fixes the number of columns, and cells beyond it are
 * ignored.
 */
#include "qxsimread/TextTable.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace qxsim::tool {

// Counts the bytes that are not of the form 10xxxxxx, which is one per UTF-8 sequence: a two-byte
// é counts as 1.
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
      // The subtraction cannot go below zero, since width is the maximum over these same cells. A
      // 3-column cell in a column of 5 gets 4 blanks: 2 to fill it and 2 as the gap.
      if (i + 1 < r.size()) line.append(width[i] - displayColumns(r[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
}

namespace {

// The first `columns` columns of `s`, never cutting a UTF-8 sequence.
size_t prefixBytes(std::string_view s, size_t columns) {
  size_t i = 0, shown = 0;
  while (i < s.size()) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // The stop comes only at a byte that starts a new character, so the continuation bytes of
      // the last one shown are still taken.
      if (shown == columns) break;
      ++shown;
    }
    ++i;
  }
  return i;
}

}  // namespace

// Fills lines greedily; width must be at least 1, or cutting a long word would make no progress.
// With width 5, "aa bbb c" gives "aa" and "bbb c": aa and bbb would need 6 columns, bbb and c need
// just 5.
std::vector<std::string> wrapText(std::string_view cell, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&] {
    lines.push_back(line);
    line.clear();
  };
  size_t pos = 0;
  while (pos < cell.size()) {
    const size_t space = cell.find(' ', pos);
    std::string_view word = cell.substr(pos, space == std::string_view::npos ? std::string_view::npos : space - pos);
    pos = space == std::string_view::npos ? cell.size() : space + 1;
    if (word.empty()) continue;
    if (!line.empty() && displayColumns(line) + 1 + displayColumns(word) > width) flush();
    while (displayColumns(word) > width) {  // a word wider than the column
      if (!line.empty()) flush();
      const size_t cut = prefixBytes(word, width);
      line.assign(word.substr(0, cut));
      flush();
      word.remove_prefix(cut);
    }
    if (word.empty()) continue;
    if (!line.empty()) line += ' ';
    line.append(word);
  }
  // An empty cell still gives one empty line, so the result always has at least one.
  if (!line.empty() || lines.empty()) flush();
  return lines;
}

void TextTable::appendWrapped(std::string& out, size_t maxWidth, size_t keyColumns, size_t indent) const {
  const size_t columns = rows_.front().size();
  std::vector<size_t> width(columns, 0);
  for (const auto& r : rows_)
    for (size_t i = 0; i < r.size() && i < columns; ++i) width[i] = std::max(width[i], displayColumns(r[i]));
  // Narrow the widest column, a column at a time, until the lines fit.
  constexpr size_t kNarrowest = 6, kLongWord = 24, kHeader = 12;
  // The widest single word of each column, which sets how far it may shrink while words are kept
  // whole.
  std::vector<size_t> word(columns, 0);
  for (const auto& r : rows_)
    for (size_t i = 0; i < r.size() && i < columns; ++i)
      for (size_t pos = 0; pos <= r[i].size();) {
        const size_t space = std::min(r[i].find(' ', pos), r[i].size());
        word[i] = std::max(word[i], displayColumns(std::string_view(r[i]).substr(pos, space - pos)));
        pos = space + 1;
      }
  auto total = [&] {
    size_t t = indent;
    for (size_t w : width) t += w;
    // Widths 10, 20 and 8 with an indent of 2 give 2 + 38 + 4 = 44, the 4 being two gaps of two
    // blanks.
    return t + 2 * (columns - 1);
  };
  // Words are kept whole in every column first, then in the leading ones
  // (the keys of a row), then nowhere.
  for (const size_t keep : {columns, keyColumns, size_t{0}}) {
    while (total() > maxWidth) {
      std::optional<size_t> widest;
      for (size_t i = 0; i < columns; ++i) {
        // The floor follows the header, between 6 and 12 columns: a 2-letter header gives 6, one
        // of 10 gives 10, one of 20 gives 12. While words are kept, a long word raises it to at
        // most 24.
        size_t floor = std::max(kNarrowest, std::min(displayColumns(rows_.front()[i]), kHeader));
        if (i < keep) floor = std::max(floor, std::min(word[i], kLongWord));
        if (width[i] > floor && (!widest || width[i] > width[*widest])) widest = i;
      }
      if (!widest) break;  // as narrow as it goes: the line stays wider
      // Taking one column at a time levels the wide ones: 30 and 20 with 12 to lose end as 19 and
      // 19, and narrower columns stay untouched.
      --width[*widest];
    }
  }
  for (const auto& r : rows_) {
    std::vector<std::vector<std::string>> cells;
    size_t height = 1;
    for (size_t i = 0; i < r.size() && i < columns; ++i) {
      cells.push_back(wrapText(r[i], std::max<size_t>(width[i], 1)));
      height = std::max(height, cells.back().size());
    }
    for (size_t k = 0; k < height; ++k) {
      std::string line(indent, ' ');
      for (size_t i = 0; i < cells.size(); ++i) {
        // A cell with fewer lines than the tallest in its row is blank from there on, but is still
        // padded so that later columns stay aligned.
        const std::string text = k < cells[i].size() ? cells[i][k] : "";
        line += text;
        if (i + 1 < cells.size()) line.append(width[i] - std::min(width[i], displayColumns(text)) + 2, ' ');
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line;
      out += '\n';
    }
  }
}

}  // namespace qxsim::tool
