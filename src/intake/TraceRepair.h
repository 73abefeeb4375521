#pragma once
// Repair of the lines of one opening written before values were escaped:
// a bare `&`, `<` or `>` in a value, a `"` inside a value, `--` inside a
// comment block. A line that is well-formed markup on its own is kept byte
// for byte, whatever its element and attribute names, quotes or blanks; an
// ill-formed one is read by the element shapes and attribute names of the
// trace format (simaccess/TraceFormat.h) and rewritten, or dropped when it
// cannot be read as one of the format's lines, never guessed at.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qxsim::intake {

// Where the pass is between lines: inside a comment block or not.
struct RepairState {
  bool inComment = false;
};

enum class LineFate { Kept, Repaired, Dropped };

struct RepairedLine {
  LineFate fate = LineFate::Kept;
  std::string text;  // the line to write (empty when dropped)
};

// Whether the `&` at `amp` starts a reference XML knows: one of the five
// entities, or a character reference of any number of digits (what its
// value stands for is the loader's to say: one that names no character
// becomes U+FFFD there).
bool isReference(std::string_view text, size_t amp);

// Whether a line (without its line end) is well-formed markup on its own:
// tags (start, empty or end, any names, attributes in either quote kind,
// blanks around `=`, no attribute twice), an XML declaration, and text
// without `<` between them, every `&` a reference. Such a line is kept as it
// is: what it says is the parser's to read, not the repair's.
bool isWellFormedLine(std::string_view line);

// One line (without its line end) of an opening, from its <SimFile …> line
// through its </SimFile> line.
RepairedLine repairLine(std::string_view line, RepairState& state);
// The same, for a pass that writes a kept line from its own bytes (nearly
// every line is kept): the fate, and the line to write in `text` only when
// it is Repaired (`text` is left as it was otherwise).
LineFate repairLineInto(std::string_view line, RepairState& state, std::string& text);

// Line numbers (1-based, as in the log) of what the pass changed.
struct RepairReport {
  std::vector<size_t> repaired;
  std::vector<size_t> dropped;
  bool any() const { return !repaired.empty() || !dropped.empty(); }
};

// "3 lines repaired (lines 4, 9, 12)" and the like, listing the first few.
std::string describeLines(const std::vector<size_t>& lines, std::string_view what);

}  // namespace qxsim::intake
