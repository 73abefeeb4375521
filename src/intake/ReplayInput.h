#pragma once
// What a user hands the reader to replay, read as what it is: a trace that is
// a document, or a log to cut one opening out of, in UTF-8 or in the code
// page of the machine that wrote it, with values written unescaped or not.
// The reader (SimReader::OpenResultsFile of a .xml) and the command-line
// tool both go through here, so a file replays the same through either.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "intake/SelectionBlock.h"
#include "intake/TraceRepair.h"
#include "platform/Progress.h"

namespace qxsim::intake {

// What a file is: a results file for a server (no markup, and not named .xml
// or .log), a replay trace, or a log to cut. A file that loads as
// well-formed XML is a trace, whatever its name and first line; one that
// holds more than one opening or a torn one is a log, found by searches over
// its pieces that load nothing (TextShapeScan), and so is any file when an
// opening is asked for (`openingAsked`), or one opening that does not load
// (the cut mends what it can).
enum class InputKind { ResultsFile, Trace, Log };

// The same, with what the scan of a trace found on the way.
struct InputShape {
  InputKind kind = InputKind::ResultsFile;
  std::optional<std::string> selectionText;  // of a Trace: its selection block's text, as written
  bool utf8 = true;                          // of a Trace: its whole text is UTF-8
  // False when only the file's first bytes were looked at: a Trace by its
  // opening lines, whose rest the replay's scan checks (readForReplay).
  bool settled = true;
};
InputShape inspectInput(const std::string& path, bool openingAsked = false);
// The same from the file's first bytes alone, so a caller that hands the
// file on to readForReplay reads it once: what they do not tell is left
// unsettled. A shape inspected already is given as it was.
InputShape glanceAtInput(const std::string& path, bool openingAsked = false);
InputKind classifyInput(const std::string& path, bool openingAsked = false);

// The SimFile line of a replay trace, at any depth: the results file it
// recorded and the version it ran with ("" when absent). Reads only up to
// the end of that start tag. `encoding`: the code page the file is read in
// (none: as UTF-8).
struct RecordedOpening {
  std::string fileName, version;
};
RecordedOpening recordedOpening(const std::string& tracePath,
                                const std::optional<std::string>& encoding = std::nullopt);

// Why a trace gives nothing: it does not load, or an element repeats an
// attribute, with the line and column; "" when it loads and indexes.
std::string whyTraceFails(const std::string& path);

// What to read of a file and how.
struct ReplayRequest {
  std::optional<int> opening;           // of a log: which one (none: the last)
  std::optional<std::string> encoding;  // the code page it was written in (none: UTF-8 when valid)
  // Write the document even when the file is UTF-8 and a document already
  // (a name the reader does not open as a trace).
  bool copyDocument = false;
  bool keepText = false;  // keep what was written in ReplayText::text
  bool keepLines = true;  // of a log: keep ReplayText::lines
  // Told of the long steps (reading, cutting, converting), on this thread.
  const ProgressCallback* progress = nullptr;
};

// What was read. When `written`, the UTF-8 document is at the target given;
// otherwise the file itself is the document to replay, its code page decoded
// on the way into the replay's scan when `decoded` (the scan is made then,
// and kept for the reader's open of this file: SimDatabase::ScanAhead).
struct ReplayText {
  bool ok = false;
  std::string error;  // why there is nothing to replay
  InputShape shape;
  bool written = false;
  bool decoded = false;
  std::string text;  // what was written, when asked to keep it
  // The code page the text was read in ("UTF-8" when it was already), and
  // whether the user or the document's declaration named it.
  std::string encoding = "UTF-8";
  bool encodingNamed = false;
  size_t undecodable = 0;  // bytes the code page does not define, written as U+FFFD
  // Of a log: the opening cut, of how many, whether the cut closed it, what
  // the repair changed, and the log's line of every line of the document
  // (when asked to keep them).
  int opening = 0, openings = 0;
  bool closedHere = false;
  // The opening was scanned from the log itself, as the cut would have
  // written it: what is `written` is its first line alone, and the scan
  // kept for the reader's open of that file holds the rest.
  bool streamed = false;
  RepairReport repair;
  std::vector<size_t> lines;
  // The selection its recording asked for (its selection block), if any.
  std::optional<Selection> selection;
};

// Reads `path` as the reader replays it. A log's opening, a text in a code
// page, and (with copyDocument) any document are written as a UTF-8 document
// to a new file in a folder private to the caller. A results file is refused.
// `target` gives the path to write to, when there is something to write (and
// may raise AutomationError when it cannot make one); `known` is what
// inspectInput or glanceAtInput already said of the file, if the caller
// asked it. A trace only glanced at is read once here: its text goes into
// the replay's scan (kept for the reader's open, SimDatabase::ScanAhead),
// which shows on the way what the rest of it is.
ReplayText readForReplay(const std::string& path, const std::function<std::string()>& target,
                         const ReplayRequest& request = {},
                         const std::optional<InputShape>& known = std::nullopt);

}  // namespace qxsim::intake
