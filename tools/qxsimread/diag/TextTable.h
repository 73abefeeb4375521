#pragma once
// Aligned plain-text tables for the diagnostic commands' readable output.
#include <string>
#include <string_view>
#include <vector>

namespace qxsim::tool::diag {

// Rows of cells; every row has the header's number of cells. Appended to
// `out` with two blanks between columns and an indent in front, trailing
// blanks trimmed, one line per row.
class TextTable {
 public:
  explicit TextTable(std::vector<std::string> header) : rows_{std::move(header)} {}
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  size_t size() const { return rows_.size() - 1; }
  void appendTo(std::string& out, size_t indent = 2) const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

// The texts with ", " between them.
std::string joined(const std::vector<std::string>& items);

// A text fit for one cell: control characters become blanks.
std::string cellText(std::string_view s);

}  // namespace qxsim::tool::diag
