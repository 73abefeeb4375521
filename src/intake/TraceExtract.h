#pragma once
// `qxsimread trace extract` and `trace list`: the openings of a diagnostic
// log, and one of them cut out into a document the replay application loads.
//
// An opening runs from its `<SimFile Filename="…">` line through the first
// `</SimFile>` line after it, with every comment block and element between.
// A `<SimFile` that follows other text on a line (a batch torn off by a
// failed write, then the next opening) starts an opening of its own there,
// so one torn opening never hides the ones after it. An opening with no
// closing line before the next opening (or the end of the log) was never
// closed: the run crashed, a write was torn off, or it is still open. Its cut
// ends where the next opening begins, less what was torn off (a last line
// without its line end, a comment block without its end), and gets the
// closing line it lacks. Lines written before values were escaped are
// repaired (TraceRepair.h) unless asked not to; the cut is read in the
// log's encoding and written as UTF-8. A cut that still does not load as
// XML is refused, naming the line and column of the log.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intake/SelectionBlock.h"
#include "intake/TraceRepair.h"

namespace qxsim::intake {

struct ExtractOptions {
  std::optional<int> opening;           // 1-based; none: the last
  bool repair = true;
  std::optional<std::string> encoding;  // none: UTF-8 when valid, else Windows-1252
  // Of a cut handed on as it is made: keep the log's line of each of its
  // lines (TraceCut::logLines), which only a caller naming them needs.
  bool keepLogLines = true;
};

struct TraceCut {
  bool ok = false;
  std::string error;     // why nothing was cut
  std::string document;  // UTF-8 declaration, then the opening's lines, CR LF
  int opening = 0;       // 1-based number of the opening cut
  int openings = 0;      // how many the log holds
  size_t firstLine = 0, lastLine = 0;  // of the opening in the log, 1-based
  bool closedHere = false;          // the closing line was added
  bool droppedPartialLine = false;  // torn lines at the end were left out
  RepairReport repair;              // lines rewritten or dropped
  // The log's line (1-based) of every line of the document, the first of
  // them (the declaration) 0.
  std::vector<size_t> logLines;
  std::string encoding;             // what the opening's bytes were read as
  size_t undecodable = 0;           // bytes the encoding lacks, written as U+FFFD
  // Of a cut handed on as it is made: its selection block's text (escaped,
  // as written, in UTF-8), if it has one.
  std::optional<std::string> selectionText;
  // Of a cut handed on as it is made: its bytes were read from the log by
  // the caller's reader (OpeningReader), so nothing was written; `head` is
  // the opening's first line as the log holds it.
  bool streamed = false;
  std::string head;
};

// Where the lines a cut keeps of an opening lie in the log, for a caller
// that reads them from the log itself: the bytes [begin, end), then the
// line end a last line lacks and, when `close`, the closing line an opening
// never closed gets. `end` 0: a guess, whose bytes run through the first
// `</SimFile>` line after `begin`; the reader sets `end` past it, or
// `unclosed` when the log ends first (then it declines).
struct OpeningBytes {
  uint64_t begin = 0, end = 0;
  bool close = false;
  bool unclosed = false;
};
// Takes an opening's bytes its own way; false when it declines them, and
// they are cut then.
using OpeningReader = std::function<bool(OpeningBytes&)>;

// Cuts opening number `opening` (1-based; none: the last) out of the log
// text, with the repair on and the encoding guessed. Fails when the log
// holds no opening, the number is out of range, or the cut does not load.
TraceCut extractOpening(std::string_view log, std::optional<int> opening = std::nullopt);
TraceCut extractOpening(std::string_view log, const ExtractOptions& options);

// The same of a log file, read in pieces: the openings found in one pass
// that keeps only where each lies, then the chosen one's bytes read. The
// error says why nothing was read ("" when the cut says why itself).
TraceCut extractOpeningOfFile(const std::string& path, const ExtractOptions& options);
// The same, the document handed to `write` a piece at a time as it is cut,
// none of it held (cut.document stays empty) and not loaded to check it:
// the replay that reads it next is the check. `restart` is called when what
// was written is void and the document begins again (an opening that is
// not UTF-8 after all, read again in its code page). `read`, when given, is
// offered the chosen opening's bytes first: what it takes (TraceCut::streamed)
// is neither cut nor written, and a guess it took that proves wrong is
// offered again where the opening lies.
TraceCut writeOpeningOfFile(const std::string& path, const ExtractOptions& options,
                            const std::function<void(std::string_view)>& write,
                            const std::function<void()>& restart,
                            const OpeningReader& read = {});

// What a text given to replay is, found with a few searches over it and
// without loading it. It is a log when it holds more than one `<SimFile`
// opening tag (anywhere: one inside a comment block too, which only the cut
// tells apart), or a torn one: an opening after other text on its line, or
// one with no `</SimFile>` after it.
struct TextShape {
  size_t openings = 0;  // counted up to 2
  bool torn = false;
  bool isLog() const { return openings > 1 || torn; }
  // It begins (after a byte-order mark and blanks) with an XML declaration.
  bool declared = false;
  // Nothing in it looks ill-formed: every `&` starts a reference, and, when
  // it has no declaration (an opening cut by hand, a log of one opening),
  // every line outside comment blocks is well-formed on its own
  // (isWellFormedLine) and no comment's text holds "--". Such a text of one
  // opening loads as a document when its tags match.
  bool clean = true;
  // The text (escaped, as written) of the opening's selection block.
  std::optional<std::string> selectionText;
};

// Finds the TextShape of a text fed in pieces of any size, one after
// another, holding no more than a line of it between pieces.
class TextShapeScan {
 public:
  void feed(std::string_view piece);
  TextShape finish();
  // Nothing more can change it: the text is a log, or is known ill-formed.
  bool done() const { return shape_.isLog(); }

 private:
  void lines(std::string_view whole);  // whole lines, each with its line end
  void line(std::string_view text);    // one line outside the bulk searches
  TextShape shape_;
  std::string carry_;
  bool started_ = false, inComment_ = false, opened_ = false, closed_ = false;
};

// What `trace list` shows of one opening.
struct OpeningInfo {
  int number = 0;
  std::string fileName;  // Filename of its SimFile line, as UTF-8
  std::string version;   // Version of its SimFile line ("" when it has none)
  size_t firstLine = 0, lastLine = 0;
  size_t elements = 0;   // recorded calls (Database and Object lines)
  size_t bytes = 0;      // from its first line through its last, line ends included
  bool complete = false; // it has its closing line
  // Its close wrote a loss block: lines of it never reached the log.
  bool damaged = false;
  uint64_t linesLost = 0;  // as the block counts them (0 when it gives no number)
  // The selection the run asked for (its selection block); none: a whole run.
  std::optional<Selection> selection;
};

// The loss block an opening's close writes when lines of it could not be
// written: a comment text that begins with this, followed by the number.
inline constexpr std::string_view kLossPrefix = "qxsimread: this opening lost ";
// The lines a comment text (as the log holds it, leading blanks allowed)
// says were lost when it is a loss block (0 when it names no number); none
// when it is no loss block.
std::optional<uint64_t> linesLostIn(std::string_view commentText);

// A note the component leaves in the shared log when an opening's log went
// to a sibling file because the shared one was held by another opening.
struct RedirectNote {
  size_t line = 0;   // where the comment block begins
  std::string path;  // the log that opening wrote
};

struct LogListing {
  std::vector<OpeningInfo> openings;
  std::vector<RedirectNote> redirects;
};

// `piece`: the log is read in pieces of that many bytes, as a file is;
// `split`: from the first line start at or after it, the log is read by a
// pass of its own, joined to the pass over what comes before, as a large
// file's two halves are.
LogListing listOpenings(std::string_view log, size_t piece = SIZE_MAX, size_t split = SIZE_MAX);
// The same of a log file, in one pass over it that holds a line at a time;
// none when it cannot be read.
std::optional<LogListing> listOpeningsOfFile(const std::string& path);

// The listing as JSON, for `trace list --format json`.
std::string listingJson(const LogListing& listing);

// The text of the component's redirect note, around the path.
inline constexpr std::string_view kRedirectPrefix = "This opening's log is ";
inline constexpr std::string_view kRedirectSuffix = " (sim-qx.log is held by another opening)";

}  // namespace qxsim::intake
