#include "intake/ReplayInput.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pugixml.hpp>

#include "intake/Encoding.h"
#include "intake/Pieces.h"
#include "intake/TraceExtract.h"
#include "platform/AutomationError.h"
#include "platform/CodePage.h"
#include "platform/FilePieces.h"
#include "platform/Files.h"
#include "platform/Variant.h"
#include "simaccess/TraceFormat.h"
#include "simaccess/TraceIndex.h"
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

RecordedOpening recordedOpening(const std::string& tracePath) {
  RegularFile in(tracePath);
  if (!in) return {};
  // Enough for any declaration and leading comments a trace carries; the
  // element itself is not read.
  constexpr size_t kChunk = 1 << 16, kLimit = 1 << 24;
  std::string text;
  char buf[kChunk];
  size_t tagStart = 0, from = 0, end = std::string::npos;
  while (text.size() < kLimit) {
    const size_t got = in.read(buf, kChunk);
    if (got == 0) break;
    text.append(buf, got);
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
  if (known && lastInspected && lastInspected->path == path &&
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

InputShape scanInput(const std::string& path, bool openingAsked) {
  const bool isLogName = endsWithNoCase(path, ".log"), isTraceName = endsWithNoCase(path, ".xml");
  RegularFile in(path);
  if (!in) return {isLogName ? InputKind::Log : isTraceName ? InputKind::Trace : InputKind::ResultsFile, {}};
  // A results file for the server is no markup; a trace or log begins with some.
  const PieceBuffer buffer;
  std::string_view piece(buffer.data(), in.read(buffer.data(), PieceBuffer::kSize));
  std::string_view head(piece);
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  const size_t first = head.find_first_not_of(" \t\r\n");
  const bool markup = first != std::string_view::npos && head[first] == '<';
  if (!markup && !isLogName && !isTraceName) return {InputKind::ResultsFile, {}};
  if (openingAsked) return {InputKind::Log, {}};
  // Several openings, or a torn one, make a log; one opening that loads as
  // XML is the document it is, found without loading it. Only a text that
  // looks ill-formed is loaded to tell. The UTF-8 check is made on the same
  // pieces.
  TextShapeScan scan;
  bool utf8 = true;
  std::string carry;  // the first bytes of a sequence split between pieces
  while (!piece.empty() && !scan.done()) {
    scan.feed(piece);
    if (utf8) {
      std::string_view text = piece;
      if (!carry.empty()) {
        // The split sequence, finished with the piece's first bytes.
        const std::string joined = carry + std::string(piece.substr(0, 3));
        const size_t valid = validUtf8Prefix(joined);
        utf8 = valid >= carry.size();
        text.remove_prefix(std::min(text.size(), valid >= carry.size() ? valid - carry.size() : 0));
        carry.clear();
      }
      const size_t valid = validUtf8Prefix(text);
      utf8 = utf8 && text.size() - valid <= 3;
      carry = std::string(text.substr(valid));
    }
    piece = std::string_view(buffer.data(), in.read(buffer.data(), PieceBuffer::kSize));
  }
  utf8 = utf8 && carry.empty();
  const TextShape shape = scan.finish();
  if (shape.isLog()) return {InputKind::Log, {}};
  if (shape.clean && shape.openings == 1) return {InputKind::Trace, shape.selectionText, utf8};
  pugi::xml_document doc;
  if (doc.load_file(path.c_str(), pugi::parse_minimal, pugi::encoding_utf8))
    return {InputKind::Trace, shape.selectionText, utf8};
  // What does not load is mended as a log's opening would be; a file with no
  // opening at all is left to the reader, which names where it breaks.
  if (shape.openings == 1 || isLogName) return {InputKind::Log, {}};
  return {isTraceName || markup ? InputKind::Trace : InputKind::ResultsFile, {}, utf8};
}

}  // namespace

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

bool readLogOpening(const std::string& path, const std::function<std::string()>& target,
                    const ReplayRequest& request, ReplayText& out) {
  if (!fileExists(path)) {
    out.error = "cannot read the log " + path;
    return false;
  }
  ExtractOptions options;
  options.opening = request.opening;
  options.encoding = request.encoding;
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
  TraceCut cut;
  try {
    cut = writeOpeningOfFile(path, options, write, restart);
  } catch (const AutomationError& e) {
    out.error = e.what();
    return false;
  }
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
    name = declaredEncoding(piece);
    if (name && isUtf8Name(*name)) name.reset();
    declaredName = name.has_value();
    if (!name) name = std::string();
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
  out.shape = known ? *known : inspectInput(path, request.opening.has_value());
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
  const bool copy = request.encoding || request.copyDocument || !out.shape.utf8;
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
