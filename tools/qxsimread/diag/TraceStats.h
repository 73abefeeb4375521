#pragma once
// `qxsimread trace stats`: a summary of a call trace or a whole diagnostic
// log, made in one pass over the text without building a document.
//
// The scan reads the file through fixed-size buffers and looks at one line
// at a time (a line longer than kMaxLine is looked at through its first
// kMaxLine bytes), so its memory does not grow with the file; only the tables
// of distinct keys (functions, classes, objects, attributes, error groups)
// and the list of openings do. Lines may end in CR LF or LF. It never fails
// on what it reads: a line that is no whole element, a comment block that
// never ends, an unknown escape are counted as malformed and the scan goes on
// with the next line, as a reader of a torn log wants.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qxsim::tool::diag {

inline constexpr size_t kMaxLine = 1 << 20;

struct OpeningStats {
  int number = 0;          // 1-based, in the order the log holds them
  std::string file;        // Filename of its SimFile line
  uint64_t firstLine = 0;  // line of <SimFile …> (1-based)
  uint64_t lastLine = 0;   // line of </SimFile>, or its last line when never closed
  bool closed = false;
  uint64_t elements = 0, comments = 0, errors = 0;
  bool damaged = false;    // its close wrote a loss block
  uint64_t linesLost = 0;  // as that block counts them
};

struct Tally {
  std::string key;
  uint64_t count = 0;
};

struct FunctionTally {
  std::string element;  // Database or Object
  std::string function;
  uint64_t count = 0;
};

struct ClassObjects {
  std::string className;
  uint64_t objects = 0;   // distinct identifiers of Object elements
  uint64_t elements = 0;  // Object elements of the class
};

struct ClassAttributes {
  std::string className;
  std::vector<Tally> attributes;  // PropName and the elements naming it, by name
};

// Error blocks that say the same thing: an attribute that could not be
// accessed on a class (attribute and class set, message empty), or any
// other error text (message set).
struct ErrorGroup {
  std::string attribute, className, message;
  uint64_t count = 0;
  std::vector<std::string> objects;  // the first distinct identifiers named, at most 3
};

struct MalformedLine {
  uint64_t line = 0;
  std::string why;
};

struct TraceStats {
  uint64_t bytes = 0, lines = 0;
  std::vector<OpeningStats> openings;
  uint64_t elements = 0;        // Database and Object elements
  uint64_t outsideOpenings = 0;  // of those, elements before any opening or after its end
  std::vector<FunctionTally> byFunction;  // most first
  std::vector<Tally> byClass;             // elements by ClassName ("" for none), most first
  std::vector<ClassObjects> objects;      // by class name
  std::vector<ClassAttributes> attributes;  // by class name
  uint64_t comments = 0;                  // comment blocks, error blocks included
  std::vector<Tally> commentsByKind;      // the routine that wrote them, most first
  uint64_t errors = 0;
  std::vector<ErrorGroup> errorGroups;    // most first
  uint64_t malformed = 0;
  std::vector<MalformedLine> firstMalformed;  // the first few, with the reason
  // Lines written before values were escaped (a bare & or <, a quote inside
  // a value) that the log's repair mends: counted as what they mend into,
  // not as malformed.
  uint64_t repaired = 0;
  std::vector<uint64_t> firstRepaired;    // the first few line numbers
  uint64_t longLines = 0;                 // lines longer than kMaxLine
  bool validUtf8 = true;                  // the whole text is well-formed UTF-8
  std::string encoding = "UTF-8";         // what the texts below were read as
  uint64_t undecodable = 0;               // bytes the encoding does not define (now U+FFFD)
};

// Every text of the summary (files, classes, identifiers, attributes,
// messages) read as `encoding` (any name iconv knows) — or, with none, as
// the legacy code page when the scanned text was not UTF-8 — into UTF-8.
// False (with the reason) for an encoding iconv does not know.
bool decodeTexts(TraceStats& stats, const std::optional<std::string>& encoding, std::string& error);

// How scanFile reads: pieces of about `pieceBytes`, each read and scanned by
// one of `threads` threads (none: one after the other, here). Memory:
// pieceBytes for each of at most 2 × threads pieces.
struct ScanOptions {
  size_t pieceBytes = size_t{1} << 20;
  size_t threads = 0;
};
// The processors the process may run on, at most 8.
ScanOptions defaultScanOptions();

// Fed the text in pieces of any size, in order; finish() gives the summary.
class TraceScanner {
 public:
  TraceScanner();
  ~TraceScanner();
  TraceScanner(const TraceScanner&) = delete;
  TraceScanner& operator=(const TraceScanner&) = delete;

  void feed(std::string_view bytes);
  TraceStats finish();

  struct State;  // the scan itself, which scanFile's threads run piece by piece

 private:
  std::unique_ptr<State> s_;
};

TraceStats scanText(std::string_view text);

// Scans a file through buffers of fixed size, the same summary whatever the
// options; nullopt (with the reason in `error`) when it cannot be opened or
// read.
std::optional<TraceStats> scanFile(const std::string& path, std::string& error,
                                   const ScanOptions& options = defaultScanOptions());

std::string statsTable(const TraceStats& stats, const std::string& source);
std::string statsJson(const TraceStats& stats, const std::string& source);

// The message of an access-error block ("The attribute (A) for object ID
// defined on CLASS can not be accessed") taken apart; false for other texts.
struct AccessError {
  std::string attribute, objectId, className;
};
bool parseAccessError(std::string_view message, AccessError& out);

// An attribute value with its entities and character references replaced;
// false when a reference is not one XML knows (the text is then kept as it
// stands from there).
bool unescapeValue(std::string_view raw, std::string& out);

}  // namespace qxsim::tool::diag
