#include "intake/ReplayInput.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <vector>

#include "intake/Encoding.h"
#include "intake/Pieces.h"
#include "intake/TraceExtract.h"
#include "platform/AutomationError.h"
#include "platform/CodePage.h"
#include "platform/FilePieces.h"
#include "platform/Simd.h"
#include "platform/Files.h"
#include "platform/PrivateFiles.h"
#include "platform/Variant.h"
#include "simaccess/SimDatabase.h"
#include "simaccess/TraceFormat.h"
#include "simaccess/TraceIndex.h"
#include "simaccess/TraceSource.h"
#include "transfer/Log.h"

namespace qxsim::intake {

namespace {

// A regular file read in pieces, or nothing: a FIFO or device handed in as
// a results file must not block before the reader refuses it.
class RegularFile {
 public:
  explicit RegularFile(const std::string& path) : file_(openForPieces(path)) {}
  explicit operator bool() const { return file_.valid(); }
  // Up to `n` bytes; 0 at the end or on an error.
  size_t read(char* buf, size_t n) { return readPiece(file_, buf, n); }

 private:
  FileHandle file_;
};

bool endsWithNoCase(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && equalsNoCase(std::string_view(s).substr(s.size() - tail.size()), tail);
}

// Moves `pos` past a document type declaration starting there, internal
// subset included (its quoted texts and comments may hold "]" and ">"); npos
// while the text seen so far does not hold its end. False when none starts
// at `pos`. The parser skips the declaration, so the root element after it
// is what the trace recorded.
bool skipDoctype(const std::string& text, size_t& pos) {
  static constexpr std::string_view kOpen = "<!DOCTYPE";
  if (text.compare(pos, kOpen.size(), kOpen) != 0) return false;
  int depth = 0;
  for (size_t i = pos + kOpen.size(); i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = text.find(c, i + 1);
      if (i == std::string::npos) break;
    } else if (text.compare(i, 4, "<!--") == 0) {
      i = text.find("-->", i + 4);
      if (i == std::string::npos) break;
      i += 2;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      --depth;
    } else if (c == '>' && depth <= 0) {
      pos = i + 1;
      return true;
    }
  }
  pos = std::string::npos;
  return true;
}

// Offset just past the end of the tag that starts at `pos` (quoted values
// may hold ">"), or npos while the text seen so far does not hold it.
size_t tagEnd(const std::string& text, size_t pos) {
  char quote = 0;
  for (size_t i = pos + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string::npos;
}

// Offset just past the start tag of the first SimFile element, at any depth
// (a trace may be wrapped in an element of its own), or npos while the text
// seen so far does not hold all of it. Comments, processing instructions,
// CDATA and a document type are stepped over. `from` is where to look and,
// when the tag is not found yet, where to look again once more text is there.
size_t simFileTagEnd(const std::string& text, size_t& from, size_t& tagStart) {
  static constexpr std::string_view kTag = "<SimFile";
  for (size_t pos = from;; from = pos) {
    pos = text.find('<', pos);
    if (pos == std::string::npos) {
      from = text.size();
      return std::string::npos;
    }
    from = pos;
    auto skipPast = [&](const char* open, const char* close) {
      if (text.compare(pos, std::char_traits<char>::length(open), open) != 0) return false;
      const size_t end = text.find(close, pos + 2);
      pos = end == std::string::npos ? std::string::npos : end + std::char_traits<char>::length(close);
      return true;
    };
    if (skipPast("<!--", "-->") || skipPast("<![CDATA[", "]]>") || skipPast("<?", "?>") ||
        skipDoctype(text, pos)) {
      if (pos == std::string::npos) return std::string::npos;
      continue;
    }
    if (text.size() < pos + kTag.size() + 1) return std::string::npos;
    const char after = text[pos + kTag.size()];
    const size_t end = tagEnd(text, pos);
    if (end == std::string::npos) return std::string::npos;
    if (text.compare(pos, kTag.size(), kTag) == 0 &&
        (after == ' ' || after == '\t' || after == '\r' || after == '\n' || after == '>' || after == '/')) {
      tagStart = pos;
      return end;
    }
    pos = end;
  }
}

}  // namespace

RecordedOpening recordedOpening(const std::string& tracePath,
                                const std::optional<std::string>& encoding) {
  RegularFile in(tracePath);
  if (!in) return {};
  // Enough for any declaration and leading comments a trace carries; the
  // element itself is not read.
  constexpr size_t kChunk = 1 << 16, kLimit = 1 << 24;
  std::string text;
  char buf[kChunk];
  size_t tagStart = 0, from = 0, end = std::string::npos;
  const bool decode = encoding && !isUtf8Name(*encoding);
  CodePageCarry carry;
  while (text.size() < kLimit) {
    const size_t got = in.read(buf, kChunk);
    if (got == 0) break;
    if (decode) {
      decodeCodePage(*encoding, std::string_view(buf, got), carry, text, false);
    } else {
      text.append(buf, got);
    }
    end = simFileTagEnd(text, from, tagStart);
    if (end != std::string::npos) break;
  }
  if (end == std::string::npos) return {};
  std::string element = text.substr(tagStart, end - tagStart);
  if (element.size() < 2 || element[element.size() - 2] != '/') element += "</SimFile>";
  element.resize(trace::ReplaceUnfitReferences(element.data(), element.size()));
  pugi::xml_document doc;
  if (!doc.load_buffer(element.data(), element.size(), pugi::parse_default, pugi::encoding_utf8))
    return {};
  const pugi::xml_node root = doc.child(std::string(trace::kSimFileElement).c_str());
  return {root.attribute(std::string(trace::attr::kFilename).c_str()).value(),
          root.attribute(std::string(trace::attr::kVersion).c_str()).value()};
}

InputKind classifyInput(const std::string& path, bool openingAsked) {
  return inspectInput(path, openingAsked).kind;
}

namespace {

// The shape of the file inspected last on this thread. A caller that asks
// what a file is before handing it to the reader (the tool) would otherwise
// have the reader scan the whole trace a second time; a file changed since
// (another size or modification time) is scanned again.
struct Inspected {
  std::string path;
  bool openingAsked = false;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type time;
  InputShape shape;
};
thread_local std::optional<Inspected> lastInspected;

// The size and modification time of a regular file; false when not known.
bool identify(const std::string& path, Inspected& now) {
  std::error_code e1, e2;
  now.size = std::filesystem::file_size(path, e1);
  now.time = std::filesystem::last_write_time(path, e2);
  return !e1 && !e2;
}

InputShape scanInput(const std::string& path, bool openingAsked);

}  // namespace

InputShape inspectInput(const std::string& path, bool openingAsked) {
  Inspected now;
  const bool known = identify(path, now);
  if (known && lastInspected && lastInspected->shape.settled && lastInspected->path == path &&
      lastInspected->openingAsked == openingAsked && lastInspected->size == now.size &&
      lastInspected->time == now.time)
    return lastInspected->shape;
  now.path = path;
  now.openingAsked = openingAsked;
  now.shape = scanInput(path, openingAsked);
  if (known) {
    lastInspected = now;
  } else {
    lastInspected.reset();
  }
  return now.shape;
}

namespace {

// A document this thread has just written is a trace of one opening in
// UTF-8: whoever is handed it next (the reader) need not scan it again.
void rememberDocument(const std::string& path, std::optional<std::string> selectionText) {
  Inspected now;
  if (!identify(path, now)) return;
  now.path = path;
  now.shape = {InputKind::Trace, std::move(selectionText), true};
  lastInspected = std::move(now);
}

}  // namespace

namespace {

bool isLogName(const std::string& path) { return endsWithNoCase(path, ".log"); }
bool isTraceName(const std::string& path) { return endsWithNoCase(path, ".xml"); }

// What a file that cannot be read is taken for: what its name says.
InputShape byName(const std::string& path) {
  return {isLogName(path) ? InputKind::Log : isTraceName(path) ? InputKind::Trace : InputKind::ResultsFile, {}};
}

// A results file for the server is no markup; a trace or log begins with some.
bool beginsWithMarkup(std::string_view head) {
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  const size_t first = head.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && head[first] == '<';
}

// Several openings, or a torn one, make a log; one opening that loads as
// XML is the document it is, found without loading it. Only a text that
// looks ill-formed is loaded to tell. The UTF-8 check is made on the same
// pieces.
class ShapePass {
 public:
  void feed(std::string_view piece) {
    if (!started_) {
      started_ = true;
      markup_ = beginsWithMarkup(piece);
    }
    scan_.feed(piece);
    utf8_.feed(piece);
  }
  // Nothing more can change it: the text is a log.
  bool done() const { return scan_.done(); }
  const Utf8Check& utf8() const { return utf8_; }
  // The shape of the text fed. `loads`: it is known to load as a document
  // (the replay's scan took it), so it is not loaded to tell.
  InputShape finish(const std::string& path, bool loads) {
    const bool utf8 = utf8_.whole();
    const TextShape shape = scan_.finish();
    if (shape.isLog()) return {InputKind::Log, {}};
    if ((shape.clean && shape.openings == 1) || loads) return {InputKind::Trace, shape.selectionText, utf8};
    pugi::xml_document doc;
    if (doc.load_file(path.c_str(), pugi::parse_minimal, pugi::encoding_utf8))
      return {InputKind::Trace, shape.selectionText, utf8};
    // What does not load is mended as a log's opening would be; a file with no
    // opening at all is left to the reader, which names where it breaks.
    if (shape.openings == 1 || isLogName(path)) return {InputKind::Log, {}};
    return {isTraceName(path) || markup_ ? InputKind::Trace : InputKind::ResultsFile, {}, utf8};
  }

 private:
  TextShapeScan scan_;
  Utf8Check utf8_;
  bool started_ = false, markup_ = false;
};

InputShape scanInput(const std::string& path, bool openingAsked) {
  RegularFile in(path);
  if (!in) return byName(path);
  const PieceBuffer buffer;
  std::string_view piece(buffer.data(), in.read(buffer.data(), PieceBuffer::kSize));
  if (!beginsWithMarkup(piece) && !isLogName(path) && !isTraceName(path)) return {InputKind::ResultsFile, {}};
  if (openingAsked) return {InputKind::Log, {}};
  ShapePass pass;
  while (!piece.empty() && !pass.done()) {
    pass.feed(piece);
    piece = std::string_view(buffer.data(), in.read(buffer.data(), PieceBuffer::kSize));
  }
  return pass.finish(path, false);
}

}  // namespace

InputShape glanceAtInput(const std::string& path, bool openingAsked) {
  Inspected now;
  const bool known = identify(path, now);
  if (known && lastInspected && lastInspected->path == path &&
      lastInspected->openingAsked == openingAsked && lastInspected->size == now.size &&
      lastInspected->time == now.time)
    return lastInspected->shape;
  now.path = path;
  now.openingAsked = openingAsked;
  now.shape = [&]() -> InputShape {
    RegularFile in(path);
    if (!in) return byName(path);
    // The opening lines say what the file is, all but whether its rest is
    // of a piece with them.
    constexpr size_t kHead = 64 << 10;
    std::string head(kHead, '\0');
    head.resize(in.read(head.data(), kHead));
    if (!beginsWithMarkup(head) && !isLogName(path) && !isTraceName(path)) return {InputKind::ResultsFile, {}};
    if (openingAsked) return {InputKind::Log, {}};
    ShapePass pass;
    pass.feed(head);
    if (pass.done()) return {InputKind::Log, {}};
    InputShape open{InputKind::Trace, {}};
    open.settled = false;
    return open;
  }();
  if (known) {
    lastInspected = now;
  } else {
    lastInspected.reset();
  }
  return now.shape;
}

namespace {

// Line and column (1-based) of a byte offset in a file.
std::pair<size_t, size_t> fileLineAndColumn(const std::string& path, ptrdiff_t offset) {
  std::ifstream in(path, std::ios::binary);
  size_t line = 1, column = 1;
  char c;
  for (ptrdiff_t i = 0; i < offset && in.get(c); ++i) {
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

}  // namespace

std::string whyTraceFails(const std::string& path) {
  pugi::xml_document doc;
  const pugi::xml_parse_result loaded = doc.load_file(path.c_str());
  std::string description;
  ptrdiff_t offset = 0;
  if (!loaded) {
    description = loaded.description();
    offset = loaded.offset;
  } else {
    trace::TraceIndex index;
    const auto built = index.Build(doc);
    if (built.ok) return "";
    description = built.description;
    offset = built.offset;
  }
  const auto [line, column] = fileLineAndColumn(path, offset);
  return description + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

namespace {

// The phases of the long steps, as the progress line shows them.
constexpr std::string_view kReadingTrace = "reading the trace";
constexpr std::string_view kConvertingCodePage = "converting the code page";

// Writes the document to a new file at `target`; the reason on failure.
bool writeDocument(const std::string& text, const std::function<std::string()>& target,
                   ReplayText& out) {
  try {
    const std::string path = target();
    {
      const FileHandle file = createPrivateFile(path);
      writePiece(file, text, path);
    }
    out.written = true;
    const auto selection = findSelectionText(text);
    rememberDocument(path, selection ? std::optional<std::string>(*selection) : std::nullopt);
    return true;
  } catch (const AutomationError& e) {
    out.error = e.what();
    return false;
  }
}

// The code page a text that is not UTF-8 is read in when none is named: the
// one its declaration names (`declared`), when the system knows it, else
// the one logs are written in ("" names that one).
struct GuessedCodePage {
  std::string name, resolved;  // as named, and the system's own name of it
  bool declared = false;       // the declaration named it
};
GuessedCodePage guessCodePage(const std::optional<std::string>& declared) {
  GuessedCodePage guess;
  CodePageCarry carry;
  std::string none;
  if (declared && !isUtf8Name(*declared)) {
    const CodePageResult probe = decodeCodePage(*declared, {}, carry, none, false);
    if (probe.known) return {*declared, probe.name, true};
  }
  guess.resolved = decodeCodePage("", {}, carry, none, false).name;
  return guess;
}

// A trace file's text for the replay's scan, read a piece at a time. On its
// first reading every piece goes through the shape pass too, so what the
// file is comes out of the very read that indexes it; the scan is stopped
// (the read fails) once the text is known to be a log. A text found not to
// be UTF-8 is decoded on its way, in the code page guessed for it, when all
// before the piece that shows it is ASCII (the bytes handed on already read
// the same in that code page); otherwise the scan is stopped too. A second
// reading (the scan's own, or a document's) decodes from the start.
class TraceFileText final : public trace::TraceSource {
 public:
  // `declared`: the encoding the text's declaration names, if any.
  TraceFileText(FileHandle file, uint64_t size, std::optional<std::string> declared)
      : file_(std::move(file)), size_(size), declared_(std::move(declared)) {}

  std::ptrdiff_t read(char* into, size_t n) override {
    while (true) {
      if (handed_ < decoded_.size()) return hand(into, n);
      if (stopped_) return -1;
      if (decodedToEnd_) return 0;
      if (decoding_) scratch_.resize(std::max(scratch_.size(), n));
      char* raw = decoding_ ? scratch_.data() : into;
      const size_t got = readPieceAt(file_, offset_, raw, n);
      const bool fresh = offset_ + got > fed_;
      if (fresh) {
        pass_.feed(std::string_view(raw + (fed_ - offset_), offset_ + got - fed_));
        fed_ = offset_ + got;
      }
      offset_ += got;
      if (got == 0) fedToEnd_ = true;
      if (pass_.done() || (!decoding_ && (got == 0 ? !pass_.utf8().whole() : !pass_.utf8().valid()) &&
                           !(got > 0 && pass_.utf8().failedAfterAscii()))) {
        stopped_ = true;
        return -1;
      }
      if (!pass_.utf8().valid() && !decoding_) {
        decoding_ = true;
        codePage_ = guessCodePage(declared_);
      }
      if (!decoding_) return static_cast<std::ptrdiff_t>(got);
      decoded_.clear();
      handed_ = 0;
      const CodePageResult r =
          decodeCodePage(codePage_.name, std::string_view(raw, got), carry_, decoded_, got == 0);
      if (fresh || (got == 0 && !counted_)) undecodable_ += r.undecodable;
      if (got == 0) {
        counted_ = true;
        decodedToEnd_ = true;
      }
    }
  }
  bool rewind() override {
    offset_ = 0;
    carry_ = {};
    decoded_.clear();
    handed_ = 0;
    decodedToEnd_ = false;
    return !stopped_;
  }
  uint64_t sizeHint() const override { return size_; }
  bool transformed() const override { return decoding_; }

  // The shape of the whole file: the rest, if the scan stopped short of
  // its end, read for the shape pass alone. `scanned`: the scan took it.
  InputShape shape(const std::string& path, bool scanned) {
    if (!fedToEnd_ && !pass_.done()) {
      const PieceBuffer buffer;
      while (!pass_.done()) {
        const size_t got = readPieceAt(file_, fed_, buffer.data(), PieceBuffer::kSize);
        if (got == 0) break;
        pass_.feed(std::string_view(buffer.data(), got));
        fed_ += got;
      }
    }
    return pass_.finish(path, scanned);
  }
  const GuessedCodePage& codePage() const { return codePage_; }
  size_t undecodable() const { return undecodable_; }

 private:
  std::ptrdiff_t hand(char* into, size_t n) {
    const size_t k = std::min(n, decoded_.size() - handed_);
    std::memcpy(into, decoded_.data() + handed_, k);
    handed_ += k;
    return static_cast<std::ptrdiff_t>(k);
  }

  FileHandle file_;
  uint64_t size_, offset_ = 0, fed_ = 0;
  ShapePass pass_;
  std::optional<std::string> declared_;
  GuessedCodePage codePage_;  // once decoding
  bool stopped_ = false, fedToEnd_ = false, decoding_ = false, decodedToEnd_ = false, counted_ = false;
  CodePageCarry carry_;
  std::vector<char> scratch_;
  std::string decoded_;  // decoded bytes not yet handed on start at handed_
  size_t handed_ = 0;
  size_t undecodable_ = 0;
};

// Whether the text holds a second `<SimFile` opening tag (anywhere, followed
// by a blank or '>', as the shape pass counts them): then it is a log,
// whatever else it holds. A search over its pieces that looks at no line on
// its own and stops at that tag, the end of a log's first opening; false
// tells nothing more.
bool holdsTwoOpenings(const FileHandle& file) {
  constexpr std::string_view kOpen = "<SimFile";
  const PieceBuffer buffer;
  size_t found = 0, kept = 0;  // kept: the last bytes of a piece, a tag they may begin
  for (uint64_t at = 0;;) {
    const size_t got = readPieceAt(file, at, buffer.data() + kept, PieceBuffer::kSize - kept);
    if (got == 0) return false;
    at += got;
    const char* const end = buffer.data() + kept + got;
    for (const char* hit = simd::Find(buffer.data(), end, kOpen);
         hit != end && hit + kOpen.size() < end; hit = simd::Find(hit + 1, end, kOpen)) {
      const char after = hit[kOpen.size()];
      if ((after == ' ' || after == '\t' || after == '\r' || after == '\n' || after == '>') && ++found == 2)
        return true;
    }
    kept = std::min(kOpen.size(), kept + got);
    std::memmove(buffer.data(), end - kept, kept);
  }
}

// A trace only glanced at, settled by the replay's scan of its text: the
// scan is kept for the reader's open when the file is the trace it seemed
// (decoded on the way when not UTF-8), and dropped otherwise, the shape
// then being what the shape pass alone would have found. A text to be
// copied or decoded as named, or whose replay will want the document (an
// observer is set), is settled by the shape pass alone.
void scanAhead(const std::string& path, FileHandle in, uint64_t size,
               std::optional<std::string> declared, ReplayText& out);
void settleByScan(const std::string& path, const ReplayRequest& request, ReplayText& out) {
  Inspected now;
  const bool known = identify(path, now);
  FileHandle in = openForPieces(path);
  if (!in.valid() || !known) {
    out.shape = inspectInput(path, false);
    return;
  }
  // A file named as a log mostly is one: told by its second opening, found
  // without a scan of the first, whatever is asked of its replay (a log is
  // never copied whole, nor scanned as a trace).
  if (isLogName(path) && holdsTwoOpenings(in)) {
    out.shape = {InputKind::Log, {}};
  } else if (request.encoding || request.copyDocument || SimDatabase::ReplayObserved()) {
    out.shape = inspectInput(path, false);
    return;
  } else {
    std::string head(size_t{64} << 10, '\0');
    head.resize(readPieceAt(in, 0, head.data(), head.size()));
    scanAhead(path, std::move(in), now.size, declaredEncoding(head), out);
  }
  now.path = path;
  now.shape = out.shape;
  lastInspected = std::move(now);
}

// Settles a trace by the replay's scan of its text (settleByScan).
void scanAhead(const std::string& path, FileHandle in, uint64_t size,
               std::optional<std::string> declared, ReplayText& out) {
  auto text = std::make_shared<TraceFileText>(std::move(in), size, std::move(declared));
  const bool scanned = SimDatabase::ScanAhead(path, text);
  out.shape = text->shape(path, scanned);
  if (!scanned || out.shape.kind != InputKind::Trace) {
    SimDatabase::ForgetScanAhead();
  } else if (!out.shape.utf8) {
    out.decoded = true;
    out.encoding = text->codePage().resolved;
    out.encodingNamed = text->codePage().declared;
    out.undecodable = text->undecodable();
  }
}

constexpr std::string_view kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// An opening's bytes read from the log for the replay's scan, as the cut
// would write them: the declaration, the lines as they are, the line end a
// last line lacks and the closing line one never closed gets. A text the cut
// would change on the way is declined (the read fails, and the scan with
// it): bytes that are not UTF-8, a `--` other than a comment block's own
// marks (comments the scan skips). What else the repair would mend (a bare
// `&` or `<`, a quote inside a value, a torn line) the scan declines itself.
// The lines are checked whole, a piece of them at a time.
class OpeningText final : public trace::TraceSource {
 public:
  // `size`: the log's, which a guess's bytes (OpeningBytes::end 0) run to
  // at most.
  OpeningText(FileHandle file, const OpeningBytes& bytes, uint64_t size)
      : file_(std::move(file)), bytes_(bytes), guess_(bytes.end == 0), buffer_(kLead + kBuffer) {
    if (guess_) bytes_.end = size;
  }
  // Of a guess: where its closing line ends (0 while not found), and
  // whether the log ended before one.
  uint64_t end() const { return guess_ && !closingFound_ ? 0 : bytes_.end; }
  bool unclosed() const { return unclosed_; }

  std::ptrdiff_t read(char* into, size_t n) override {
    while (pending_.empty()) {
      if (declined_) return -1;
      if (stage_ == Stage::End) return 0;
      if (!advance()) {
        declined_ = true;
        return -1;
      }
    }
    const size_t k = std::min(n, pending_.size());
    std::memcpy(into, pending_.data(), k);
    pending_.remove_prefix(k);
    return static_cast<std::ptrdiff_t>(k);
  }
  bool rewind() override {
    stage_ = Stage::Head;
    pending_ = {};
    at_ = bytes_.begin;
    base_ = kLead;
    kept_ = filled_ = 0;
    inComment_ = false;
    lastByte_ = '\n';
    return !declined_;
  }
  uint64_t sizeHint() const override { return bytes_.end - bytes_.begin + kUtf8Declaration.size(); }
  bool transformed() const override { return true; }

 private:
  enum class Stage { Head, Body, Tail, End };
  // The scan's own piece, read at a page's start (where the kernel copies
  // fastest), the part of a line the last piece held put just before it: a
  // line longer than the lead is left to the cut.
  static constexpr size_t kLead = size_t{64} << 10, kBuffer = size_t{1} << 20;
  char* data() const { return buffer_.data() + base_; }

  bool advance() {
    switch (stage_) {
      case Stage::Head:
        pending_ = kUtf8Declaration;
        stage_ = Stage::Body;
        return true;
      case Stage::Body:
        return body();
      case Stage::Tail:
        tail_.clear();
        if (lastByte_ != '\n') tail_ += "\r\n";
        if (bytes_.close) tail_ += "</SimFile>\r\n";
        pending_ = tail_;
        stage_ = Stage::End;
        return true;
      case Stage::End:
        return true;
    }
    return false;
  }

  // The next whole lines of the range, checked; what follows the last of
  // them waits at the buffer's start for the next read.
  bool body() {
    const size_t carry = filled_ - kept_;
    if (carry > kLead) return false;
    std::memmove(buffer_.data() + kLead - carry, data() + kept_, carry);
    base_ = kLead - carry;
    filled_ = carry;
    kept_ = 0;
    if (at_ >= bytes_.end && filled_ == 0) {
      stage_ = Stage::Tail;
      return true;
    }
    while (true) {
      if (at_ < bytes_.end) {
        const size_t room = kLead + kBuffer - base_ - filled_;
        if (room == 0) return false;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(room, bytes_.end - at_));
        const size_t got = readPieceAt(file_, at_, data() + filled_, want);
        if (got == 0) return false;
        at_ += got;
        filled_ += got;
      }
      const std::string_view text(data(), filled_);
      const size_t lf = text.rfind('\n');
      kept_ = at_ >= bytes_.end ? filled_ : lf == std::string_view::npos ? 0 : lf + 1;
      if (kept_ > 0) break;
    }
    if (guess_ && !closingFound_) {
      if (const size_t close = closingLineEnd(std::string_view(data(), kept_));
          close != std::string_view::npos) {
        bytes_.end = at_ - filled_ + close;
        at_ = bytes_.end;
        kept_ = filled_ = close;
        closingFound_ = true;
      } else if (at_ >= bytes_.end) {
        unclosed_ = true;
        return false;
      }
    }
    const std::string_view lines(data(), kept_);
    if (!asCutWrites(lines)) return false;
    lastByte_ = lines.back();
    pending_ = lines;
    return true;
  }

  // Just past the first `</SimFile>` line of whole lines, or npos.
  static size_t closingLineEnd(std::string_view lines) {
    constexpr std::string_view kClose = "</SimFile>";
    const char* const end = lines.data() + lines.size();
    for (const char* hit = simd::Find(lines.data(), end, kClose); hit != end;
         hit = simd::Find(hit + 1, end, kClose)) {
      const auto at = static_cast<size_t>(hit - lines.data());
      const size_t lf = lines.rfind('\n', at);
      const size_t start = lf == std::string_view::npos ? 0 : lf + 1;
      const size_t next = lines.find('\n', at);
      const size_t stop = next == std::string_view::npos ? lines.size() : next;
      const auto blank = [](std::string_view t) {
        return t.find_first_not_of(" \t\r") == std::string_view::npos;
      };
      if (blank(lines.substr(start, at - start)) &&
          blank(lines.substr(at + kClose.size(), stop - at - kClose.size())))
        return next == std::string_view::npos ? lines.size() : next + 1;
    }
    return std::string_view::npos;
  }

  bool asCutWrites(std::string_view lines) {
    if (!isValidUtf8(lines)) return false;
    constexpr std::string_view kDashes = "--";
    const char* const end = lines.data() + lines.size();
    for (const char* hit = simd::Find(lines.data(), end, kDashes); hit != end;
         hit = simd::Find(hit + 2, end, kDashes)) {
      const auto at = static_cast<size_t>(hit - lines.data());
      if (!inComment_ && at >= 2 && lines.substr(at - 2, 2) == "<!") {
        inComment_ = true;
      } else if (inComment_ && at + 2 < lines.size() && lines[at + 2] == '>') {
        inComment_ = false;
      } else {
        return false;
      }
      if (hit + 2 >= end) break;
    }
    return true;
  }

  FileHandle file_;
  OpeningBytes bytes_;
  bool guess_, closingFound_ = false, unclosed_ = false;
  PieceBuffer buffer_;
  Stage stage_ = Stage::Head;
  std::string_view pending_;  // what the next reads hand on
  std::string tail_;
  uint64_t at_ = bytes_.begin;
  // From data(): the lines handed on, then the bytes read.
  size_t base_ = kLead, kept_ = 0, filled_ = 0;
  bool inComment_ = false, declined_ = false;
  char lastByte_ = '\n';
};

bool readLogOpening(const std::string& path, const std::function<std::string()>& target,
                    const ReplayRequest& request, ReplayText& out) {
  if (!fileExists(path)) {
    out.error = "cannot read the log " + path;
    return false;
  }
  ExtractOptions options;
  options.opening = request.opening;
  options.encoding = request.encoding;
  options.keepLogLines = request.keepLines;
  // The cut goes to the file as it is made; the file is made with its first
  // piece, so a log that gives nothing leaves none.
  std::string file;
  FileHandle written;
  const auto write = [&](std::string_view piece) {
    if (!written.valid()) {
      if (file.empty()) file = target();
      written = createPrivateFile(file);
    }
    writePiece(written, piece, file);
    if (request.keepText) out.text += piece;
  };
  const auto restart = [&] {
    written = FileHandle();
    out.text.clear();
  };
  // An opening the cut would write as the log holds it is scanned for the
  // replay from the log itself (kept for the reader's open, as a trace's
  // scan is), and only when the scan declines is it cut. A caller that
  // keeps the text or names the cut's lines, a code page named, or a replay
  // that wants the document (an observer) has it cut.
  OpeningReader read;
  if (!request.keepText && !request.keepLines && !request.encoding && !SimDatabase::ReplayObserved())
    read = [&path](OpeningBytes& bytes) {
      FileHandle log = openForPieces(path);
      std::error_code ec;
      const uint64_t size = std::filesystem::file_size(path, ec);
      if (!log.valid() || ec) return false;
      const auto text = std::make_shared<OpeningText>(std::move(log), bytes, size);
      const bool scanned = SimDatabase::ScanAhead(path, text);
      bytes.end = text->end();
      bytes.unclosed = text->unclosed();
      if (scanned) return true;
      SimDatabase::ForgetScanAhead();
      return false;
    };
  TraceCut cut;
  try {
    cut = writeOpeningOfFile(path, options, write, restart, read);
    if (cut.ok && cut.streamed) {
      // What the reader opens: the opening's first line, a document of its
      // own for whoever reads what the trace recorded; the scan kept for
      // the log goes with it.
      file = target();
      writePiece(createPrivateFile(file), std::string(kUtf8Declaration) + cut.head + "\r\n</SimFile>\r\n", file);
      SimDatabase::ScanAheadStagedAs(path, file);
      if (!SimDatabase::HoldsScanAheadOf(file)) {
        // The log changed while it was read (one still written to): cut.
        removeFile(file);
        cut = writeOpeningOfFile(path, options, write, restart);
      }
    }
  } catch (const AutomationError& e) {
    SimDatabase::ForgetScanAhead();
    out.error = e.what();
    return false;
  }
  if (!cut.ok || !cut.streamed) SimDatabase::ForgetScanAhead();
  if (!cut.ok) {
    out.error = path + ": " + cut.error;
    return false;
  }
  written = FileHandle();
  out.written = true;
  out.encoding = cut.encoding;
  out.encodingNamed = request.encoding.has_value();
  out.undecodable = cut.undecodable;
  out.opening = cut.opening;
  out.openings = cut.openings;
  out.closedHere = cut.closedHere;
  out.streamed = cut.streamed;
  out.repair = std::move(cut.repair);
  out.lines = std::move(cut.logLines);
  if (cut.selectionText) out.selection = parseSelectionText(UnescapeCommentText(*cut.selectionText));
  rememberDocument(file, std::move(cut.selectionText));
  return true;
}

// The UTF-8 document of a trace in another code page, or of one to be
// copied: read, decoded and written a piece at a time, each decoded piece
// going to the file as it comes.
bool readTraceCopy(const std::string& path, const std::function<std::string()>& target,
                   const ReplayRequest& request, ReplayText& out) {
  const FileHandle in = openForPieces(path);
  if (!in.valid()) {
    out.error = "cannot read " + path;
    return false;
  }
  reportProgress(kReadingTrace, 0, 0);
  const PieceBuffer buffer;
  std::string_view piece(buffer.data(), readPiece(in, buffer.data(), PieceBuffer::kSize));
  const bool bom = piece.substr(0, 3) == "\xEF\xBB\xBF";
  const bool namedUtf8 = request.encoding && isUtf8Name(*request.encoding);
  if (namedUtf8 && !out.shape.utf8) {
    // Named UTF-8 but not UTF-8: what is readable is kept, the rest marked,
    // over the whole text (a rare case, read whole).
    std::string bytes;
    if (!readFile(path, bytes)) {
      out.error = "cannot read " + path;
      return false;
    }
    const Decoded d = decodeText(bytes, request.encoding);
    out.encoding = d.encoding;
    out.encodingNamed = true;
    if (!writeDocument(d.text, target, out)) return false;
    if (request.keepText) out.text = d.text;
    return true;
  }
  // Text that is not UTF-8 is read in the code page its declaration names,
  // when the system knows it; else (a declaration that says UTF-8 too) as the guess.
  std::optional<std::string> name;
  bool declaredName = false;
  if (request.encoding && !namedUtf8) {
    name = request.encoding;
  } else if (!request.encoding && !out.shape.utf8) {
    const GuessedCodePage guess = guessCodePage(declaredEncoding(piece));
    name = guess.name;
    declaredName = guess.declared;
  }
  CodePageCarry carry;
  std::string decoded;
  if (name) {
    CodePageResult probe = decodeCodePage(*name, {}, carry, decoded, false);
    if (!probe.known && declaredName) {
      name = std::string();
      declaredName = false;
      probe = decodeCodePage(*name, {}, carry, decoded, false);
    }
    if (!probe.known) {
      out.error = "unknown encoding \"" + *name + "\" (any name that iconv --list shows will do)";
      return false;
    }
    out.encoding = probe.name;
    out.encodingNamed = request.encoding.has_value() || declaredName;
  } else {
    out.encodingNamed = request.encoding.has_value();
  }
  if (bom) piece.remove_prefix(3);
  std::string file;
  try {
    file = target();
    const FileHandle written = createPrivateFile(file);
    out.written = true;
    reportProgress(name ? kConvertingCodePage : kReadingTrace, 0, 0);
    for (bool last = false; !last;) {
      last = piece.empty();
      std::string_view text = piece;
      if (name) {
        decoded.clear();
        out.undecodable += decodeCodePage(*name, piece, carry, decoded, last).undecodable;
        text = decoded;
      }
      writePiece(written, text, file);
      if (request.keepText) out.text += text;
      if (!last) piece = std::string_view(buffer.data(), readPiece(in, buffer.data(), PieceBuffer::kSize));
    }
  } catch (const AutomationError& e) {
    out.error = e.what();
    return false;
  }
  std::optional<std::string> selection = out.shape.selectionText;
  if (selection && name) selection = decodeText(*selection, *name).text;
  rememberDocument(file, std::move(selection));
  return true;
}

}  // namespace

ReplayText readForReplay(const std::string& path, const std::function<std::string()>& target,
                         const ReplayRequest& request, const std::optional<InputShape>& known) {
  std::optional<ProgressScope> progress;
  if (request.progress) progress.emplace(request.progress);
  ReplayText out;
  out.shape = known ? *known : glanceAtInput(path, request.opening.has_value());
  if (!out.shape.settled) settleByScan(path, request, out);
  switch (out.shape.kind) {
    case InputKind::ResultsFile:
      out.error = path + " is a results file, not a trace or a log";
      return out;
    case InputKind::Log:
      out.ok = readLogOpening(path, target, request, out);
      return out;
    case InputKind::Trace:
      break;
  }
  // A text decoded on its way into the scan kept for the open is not copied.
  const bool copy = request.encoding || request.copyDocument ||
                    (!out.shape.utf8 && !SimDatabase::HoldsScanAheadOf(path));
  if (copy && !readTraceCopy(path, target, request, out)) return out;
  if (out.shape.selectionText) {
    out.selection = parseSelectionText(UnescapeCommentText(*out.shape.selectionText));
    if (out.selection && out.encoding != "UTF-8")
      for (std::string& id : out.selection->ids)
        id = sanitizeUtf8(decodeText(id, request.encoding).text);
  }
  out.ok = true;
  return out;
}

}  // namespace qxsim::intake
