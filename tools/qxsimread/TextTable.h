#pragma once
// Aligned plain-text tables: the readable output of every command.
#include <string>
#include <string_view>
#include <vector>

namespace qxsim::tool {

// Rows of cells; every row has the header's number of cells. Appended to
// `out` with two blanks between columns and an indent in front, trailing
// blanks trimmed, one line per row. Widths count what a terminal shows:
// a UTF-8 continuation byte takes no column.
class TextTable {
 public:
  explicit TextTable(std::vector<std::string> header) : rows_{std::move(header)} {}
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  size_t size() const { return rows_.size() - 1; }
  void appendTo(std::string& out, size_t indent = 2) const;
  // As appendTo, but no line is wider than `maxWidth` columns (as long as
  // each column can keep a few letters): the widest columns are narrowed
  // until the row fits, keeping words whole where it can, those of the first
  // `keyColumns` columns longest; a cell too wide for its column is wrapped at
  // its blanks (a word wider than the column is cut) onto further lines,
  // the other cells blank there.
  void appendWrapped(std::string& out, size_t maxWidth, size_t keyColumns, size_t indent = 2) const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

// The text as lines of at most `width` columns, broken at its blanks (a
// word wider than that is cut); runs of blanks become one.
std::vector<std::string> wrapText(std::string_view text, size_t width);

// Columns a terminal gives the text.
size_t displayColumns(std::string_view s);

}  // namespace qxsim::tool
