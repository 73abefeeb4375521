#pragma once
// `qxsimread trace extract`: one opening of a results file, cut out of the
// diagnostic log into a document the replay application loads.
//
// An opening runs from its `<SimFile Filename="…">` line through the first
// `</SimFile>` line after it, with every comment block and element between.
// An opening with no closing line before the next opening (or the end of the
// log) was never closed: the run crashed or is still open. Its cut ends where
// the next opening begins, less what was torn off (a last line without its
// line end, a comment block without its end), and gets the closing line it
// lacks. A cut that still does not load as XML is refused.
#include <optional>
#include <string>
#include <string_view>

namespace qxsim::tool {

struct TraceCut {
  bool ok = false;
  std::string error;     // why nothing was cut
  std::string document;  // XML declaration, then the opening's lines, CR LF
  int opening = 0;       // 1-based number of the opening cut
  int openings = 0;      // how many the log holds
  bool closedHere = false;       // the closing line was added
  bool droppedPartialLine = false;  // torn lines at the end were left out
};

// Cuts opening number `opening` (1-based; none: the last) out of the log
// text. Fails when the log holds no opening, the number is out of range, or
// the cut does not load.
TraceCut extractOpening(std::string_view log, std::optional<int> opening = std::nullopt);

}  // namespace qxsim::tool
