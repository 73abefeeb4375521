#include "intake/TraceExtract.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "intake/Encoding.h"
#include "intake/SelectionBlock.h"
#include "simaccess/TraceFormat.h"
#include "transfer/Log.h"

namespace qxsim::intake {

namespace {

struct Line {
  size_t begin = 0, end = 0;  // the text, without its line end
  size_t next = 0;            // where the following line begins
  size_t number = 0;          // 1-based line of the log
  bool terminated = false;    // it had a line end
  bool comment = false;       // it is a line of a comment block (its first and last included)
};

constexpr std::string_view kCommentOpen = "<!--", kCommentClose = "-->";

std::string_view stripBlanks(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}


// Offset of a `<SimFile` opening tag that follows other text in [begin, end),
// or npos.
size_t embeddedOpening(std::string_view text, size_t begin, size_t end) {
  constexpr std::string_view kTag = "<SimFile";
  const std::string_view line = text.substr(begin, end - begin);
  const size_t first = line.find_first_not_of(" \t");
  for (size_t p = line.find(kTag); p != std::string_view::npos; p = line.find(kTag, p + 1)) {
    if (p == first || p + kTag.size() >= line.size()) continue;
    const char c = line[p + kTag.size()];
    if (c == ' ' || c == '\t' || c == '>') return begin + p;
  }
  return std::string_view::npos;
}

// Whether a line (without its line end) belongs to a comment block, given
// whether one was open before it; `inComment` becomes the state after it.
// Text inside a comment block is never markup, whatever it holds: a log
// written before comment texts were kept to one line may carry an
// identifier's line ends and a "<SimFile" in a block, and neither starts an
// opening there.
bool commentLine(std::string_view t, bool& inComment) {
  if (inComment) {
    if (t.find(kCommentClose) != std::string_view::npos) inComment = false;
    return true;
  }
  const size_t lead = t.find_first_not_of(" \t");
  if (lead == std::string_view::npos || t.substr(lead, kCommentOpen.size()) != kCommentOpen)
    return false;
  inComment = t.find(kCommentClose, lead + kCommentOpen.size()) == std::string_view::npos;
  return true;
}

// The lines of a log, each marked as inside a comment block or not.
//
// A block torn off by a failed write never gets its "-->": what follows it
// (the next opening, when the disk had room again) would read as its text.
// The writers never put "<!--" into a comment's text (its "--" is broken
// up), so a line that begins with "<!--" inside an open block means that
// block was torn: it ends where it was torn, and the lines after its first
// are read again as lines outside a comment (the torn text and the opening
// written after it share a line). Nothing a results file holds can make
// such a line, so this never turns comment text into an opening.
std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t pos = 0, number = 0;
  bool inComment = false;
  size_t blockStart = 0;  // index in `lines` of the open block's first line
  while (pos < text.size()) {
    const size_t lf = text.find('\n', pos);
    Line l;
    l.begin = pos;
    l.number = ++number;
    if (lf == std::string_view::npos) {
      l.end = l.next = text.size();
    } else {
      l.end = lf;
      l.next = lf + 1;
      l.terminated = true;
    }
    if (l.end > l.begin && text[l.end - 1] == '\r') --l.end;
    const std::string_view t = text.substr(l.begin, l.end - l.begin);
    if (inComment && blockStart + 1 < lines.size() && stripBlanks(t).substr(0, kCommentOpen.size()) == kCommentOpen) {
      // Torn: read the block's later lines again, outside it.
      inComment = false;
      pos = lines[blockStart + 1].begin;
      number = lines[blockStart + 1].number - 1;
      lines.resize(blockStart + 1);
      continue;
    }
    pos = l.next;
    const bool wasInComment = inComment;
    l.comment = commentLine(t, inComment);
    if (inComment && !wasInComment) blockStart = lines.size();
    // A torn batch and the opening written after it share one line: the
    // torn part is a line without its end, the opening a line of its own.
    for (size_t at; !l.comment && (at = embeddedOpening(text, l.begin, l.end)) != std::string_view::npos;) {
      Line torn = l;
      torn.end = torn.next = at;
      torn.terminated = false;
      lines.push_back(torn);
      l.begin = at;
    }
    lines.push_back(l);
  }
  return lines;
}

bool isOpeningLine(std::string_view s) {
  s = stripBlanks(s);
  constexpr std::string_view kTag = "<SimFile";
  if (s.substr(0, kTag.size()) != kTag || s.size() == kTag.size()) return false;
  const char c = s[kTag.size()];
  return c == ' ' || c == '\t' || c == '>';
}

bool isClosingLine(std::string_view s) { return stripBlanks(s) == "</SimFile>"; }

bool isCallLine(std::string_view s) {
  s = stripBlanks(s);
  for (std::string_view e : {trace::kDatabaseElement, trace::kObjectElement})
    if (s.size() > e.size() + 1 && s[0] == '<' && s.substr(1, e.size()) == e &&
        (s[e.size() + 1] == ' ' || s[e.size() + 1] == '\t'))
      return true;
  return false;
}

struct Span {
  size_t first = 0;  // line of <SimFile …>
  size_t last = 0;   // line of </SimFile>, or the last line before the next opening
  bool closed = false;
};

class LogLines {
 public:
  explicit LogLines(std::string_view log) : log_(log), lines_(splitLines(log)) {
    for (size_t i = 0; i < lines_.size();) {
      if (!opensAt(i)) {
        ++i;
        continue;
      }
      Span s{i, i, false};
      size_t j = i + 1;
      for (; j < lines_.size(); ++j) {
        if (!lines_[j].comment && isClosingLine(text(j))) {
          s.closed = true;
          break;
        }
        if (opensAt(j)) break;
      }
      s.last = s.closed ? j : j - 1;
      spans_.push_back(s);
      i = s.closed ? j + 1 : j;
    }
  }
  std::string_view text(size_t i) const {
    return log_.substr(lines_[i].begin, lines_[i].end - lines_[i].begin);
  }
  const Line& line(size_t i) const { return lines_[i]; }
  bool opensAt(size_t i) const { return !lines_[i].comment && isOpeningLine(text(i)); }
  size_t size() const { return lines_.size(); }
  const std::vector<Span>& spans() const { return spans_; }

  // The last line of an unclosed span that is whole and outside any comment
  // block: a write torn off mid-line, or a block whose end never came,
  // would leave the closing line inside it.
  size_t lastWhole(const Span& s) const {
    size_t whole = s.first;
    bool open = false;  // inside a block whose end has not come yet
    for (size_t i = s.first + 1; i <= s.last; ++i) {
      // A line outside a comment while a block is open: the block was torn
      // (splitLines), and what follows it is the torn rest.
      if (open && !lines_[i].comment) break;
      const bool closes = text(i).find(kCommentClose) != std::string_view::npos;
      open = lines_[i].comment && !closes;
      if (!open && lines_[i].terminated) whole = i;
    }
    return whole;
  }

 private:
  std::string_view log_;
  std::vector<Line> lines_;
  std::vector<Span> spans_;
};

// Line and column (1-based) of a byte offset in a text.
std::pair<size_t, size_t> lineAndColumn(std::string_view text, size_t offset) {
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  return {line, offset - lineStart + 1};
}

std::string attributeOf(std::string_view openingLine, std::string_view name) {
  std::string element(stripBlanks(openingLine));
  if (element.empty() || element.back() != '>') return "";
  element.pop_back();
  element += "/>";
  element.resize(trace::ReplaceUnfitReferences(element.data(), element.size()));
  pugi::xml_document doc;
  if (!doc.load_buffer(element.data(), element.size(), pugi::parse_default, pugi::encoding_utf8))
    return "";
  return doc.document_element().attribute(std::string(name).c_str()).value();
}

}  // namespace

namespace {
// Offset of `needle` in `text` from `from`, or npos. The standard search
// (memchr for the first letter, then a compare) is as fast over a log as
// the C library's memmem, which Windows lacks.
size_t findIn(std::string_view text, std::string_view needle, size_t from = 0) {
  if (from >= text.size()) return std::string_view::npos;
  return text.find(needle, from);
}
constexpr std::string_view kSelectionLine = "     qxsimread selection:";
}  // namespace

void TextShapeScan::feed(std::string_view piece) {
  if (!started_ && !piece.empty()) {
    started_ = true;
    std::string_view head = piece.substr(0, 4096);
    if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
    const size_t lead = head.find_first_not_of(" \t\r\n");
    shape_.declared = lead != std::string_view::npos && head.substr(lead, 5) == "<?xml";
  }
  if (done() || piece.empty()) return;
  const size_t lastLf = piece.rfind('\n');
  if (lastLf == std::string_view::npos) {
    if (carry_.size() < (1 << 20)) carry_.append(piece);
    return;
  }
  size_t from = 0;
  if (!carry_.empty()) {
    from = piece.find('\n') + 1;
    carry_.append(piece.substr(0, from));
    lines(carry_);
    carry_.clear();
  }
  lines(piece.substr(from, lastLf + 1 - from));
  carry_.assign(piece.substr(lastLf + 1));
}

TextShape TextShapeScan::finish() {
  if (!carry_.empty() && !done()) lines(carry_ + "\n");
  carry_.clear();
  if (opened_ && !closed_) shape_.torn = true;
  return shape_;
}

// Whole lines: the openings, the closing line, the selection and every `&`
// found by searches over all of them; the lines one by one only where a
// text without a declaration is checked for lines that are not well-formed.
void TextShapeScan::lines(std::string_view r) {
  constexpr std::string_view kOpen = "<SimFile", kClose = "</SimFile>";
  size_t openedAt = opened_ ? 0 : std::string_view::npos;
  for (size_t at = findIn(r, kOpen); at != std::string_view::npos && !done(); at = findIn(r, kOpen, at + 1)) {
    const char after = at + kOpen.size() < r.size() ? r[at + kOpen.size()] : '\0';
    if (after != ' ' && after != '\t' && after != '\r' && after != '\n' && after != '>') continue;
    if (++shape_.openings > 1 || closed_) shape_.openings = 2;
    const size_t lineStart = at == 0 ? 0 : r.rfind('\n', at - 1) + 1;
    if (!stripBlanks(r.substr(lineStart, at - lineStart)).empty()) shape_.torn = true;
    if (!opened_) {
      opened_ = true;
      openedAt = at;
    }
  }
  if (done() || !opened_) return;
  size_t closeAt = std::string_view::npos;
  if (!closed_) {
    closeAt = findIn(r, kClose, openedAt);
    if (closeAt != std::string_view::npos) closed_ = true;
  }
  if (!shape_.selectionText && (closeAt != std::string_view::npos || !closed_)) {
    const std::string_view inOpening = r.substr(openedAt, closeAt == std::string_view::npos ? std::string_view::npos : closeAt - openedAt);
    size_t at = inOpening.substr(0, kSelectionLine.size()) == kSelectionLine ? 0 : std::string_view::npos;
    if (at == std::string_view::npos) {
      at = findIn(inOpening, "\n" + std::string(kSelectionLine));
      if (at != std::string_view::npos) ++at;
    }
    if (at != std::string_view::npos) {
      std::string_view l = inOpening.substr(at + kTextLead.size(), inOpening.find('\n', at) - at - kTextLead.size());
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      shape_.selectionText = std::string(l);
    }
  }
  if (!shape_.clean) return;
  for (const char* p = r.data(); (p = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(r.data() + r.size() - p)))); ++p)
    if (!isReference(r, static_cast<size_t>(p - r.data()))) {
      shape_.clean = false;
      return;
    }
  if (shape_.declared) return;
  for (size_t pos = 0; pos < r.size() && shape_.clean;) {
    const size_t lf = r.find('\n', pos);
    line(r.substr(pos, lf - pos));
    pos = lf + 1;
  }
}

// A line of a text without a declaration: is it well-formed on its own, and
// a comment's text free of "--"?
void TextShapeScan::line(std::string_view t) {
  if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
  const bool wasInComment = inComment_;
  if (commentLine(t, inComment_)) {
    std::string_view body = t;
    if (!wasInComment) body.remove_prefix(body.find(kCommentOpen) + kCommentOpen.size());
    const size_t end = inComment_ ? std::string_view::npos : body.find(kCommentClose);
    if (end != std::string_view::npos) body = body.substr(0, end);
    if (body.find("--") != std::string_view::npos ||
        (end != std::string_view::npos && !body.empty() && body.back() == '-'))
      shape_.clean = false;
  } else if (!stripBlanks(t).empty() && !isWellFormedLine(t)) {
    shape_.clean = false;
  }
}

TraceCut extractOpening(std::string_view log, std::optional<int> wanted) {
  ExtractOptions o;
  o.opening = wanted;
  return extractOpening(log, o);
}

TraceCut extractOpening(std::string_view log, const ExtractOptions& options) {
  TraceCut cut;
  const LogLines lines(log);
  const auto& spans = lines.spans();
  cut.openings = static_cast<int>(spans.size());
  if (spans.empty()) {
    cut.error = "the log holds no opening (no <SimFile …> line)";
    return cut;
  }
  const int opening = options.opening.value_or(cut.openings);
  if (opening < 1 || opening > cut.openings) {
    cut.error = "opening " + std::to_string(opening) + " is out of range: the log holds " +
                std::to_string(cut.openings) + (cut.openings == 1 ? " opening" : " openings") +
                " (1.." + std::to_string(cut.openings) + ")";
    return cut;
  }

  const Span& s = spans[static_cast<size_t>(opening - 1)];
  cut.firstLine = lines.line(s.first).number;
  cut.lastLine = lines.line(s.last).number;
  size_t last = s.last;
  if (!s.closed) {
    const size_t whole = lines.lastWhole(s);
    if (whole < last) {
      last = whole;
      cut.droppedPartialLine = true;
    }
  }

  // The opening's bytes, repaired line by line; `origin` keeps the log line
  // of every line of the document, for the messages.
  std::string body;
  std::vector<size_t>& origin = cut.logLines;
  origin.assign(1, 0);  // the declaration
  RepairState state;
  bool openingLineLost = false;
  size_t illFormedLine = 0;
  for (size_t i = s.first; i <= last; ++i) {
    const std::string_view t = lines.text(i);
    const size_t number = lines.line(i).number;
    if (options.repair) {
      RepairedLine r = repairLine(t, state);
      if (r.fate == LineFate::Dropped) {
        cut.repair.dropped.push_back(number);
        if (i == s.first) openingLineLost = true;
        continue;
      }
      if (r.fate == LineFate::Repaired) cut.repair.repaired.push_back(number);
      body += r.text;
    } else {
      // The parser lets a bare `&` and the like pass: the repair's reading
      // is the strict one, so it finds what must not be replayed as it is.
      if (repairLine(t, state).fate != LineFate::Kept && !illFormedLine) illFormedLine = number;
      body += t;
    }
    body += "\r\n";
    origin.push_back(number);
  }
  if (!s.closed) {
    body += "</SimFile>\r\n";
    origin.push_back(lines.line(last).number);
    cut.closedHere = true;
  }

  // The cut is held once (a large opening is the case that matters): UTF-8
  // is taken over as it is, other text decoded into the document.
  constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  std::string& doc = cut.document;
  if ((!options.encoding || isUtf8Name(*options.encoding)) && isValidUtf8(body)) {
    cut.encoding = "UTF-8";
    body.insert(0, kDeclaration);
    doc = std::move(body);
  } else {
    Decoded decoded = decodeText(body, options.encoding);
    if (!decoded.ok) {
      cut.error = decoded.error;
      return cut;
    }
    body = std::string();
    cut.encoding = decoded.encoding;
    cut.undecodable = decoded.undecodable;
    doc = kDeclaration;
    doc += decoded.text;
  }

  auto refuse = [&](const std::string& why) {
    cut.error = "opening " + std::to_string(opening) + " does not cut into a loadable document: " +
                why;
    cut.document.clear();
    return cut;
  };
  if (openingLineLost)
    return refuse("its <SimFile> line (line " + std::to_string(cut.firstLine) +
                  " of the log) cannot be read");
  if (illFormedLine)
    return refuse("line " + std::to_string(illFormedLine) +
                  " of the log is not well-formed (a bare & or < in a value, a quote inside a "
                  "value, -- in a comment, or a line of no known form); leave out --no-repair to "
                  "mend it");
  // What replay could not load is no replayable document.
  pugi::xml_document check;
  const pugi::xml_parse_result loaded =
      check.load_buffer(doc.data(), doc.size(), pugi::parse_minimal, pugi::encoding_utf8);
  if (!loaded) {
    const auto [docLine, column] = lineAndColumn(doc, static_cast<size_t>(loaded.offset));
    const size_t logLine = docLine - 1 < origin.size() ? origin[docLine - 1] : cut.lastLine;
    return refuse(std::string(loaded.description()) + " at line " + std::to_string(logLine) +
                  ", column " + std::to_string(column) + " of the log" +
                  (options.repair ? "" : " (try it without --no-repair)"));
  }
  cut.ok = true;
  cut.opening = opening;
  return cut;
}

std::optional<uint64_t> linesLostIn(std::string_view text) {
  text = stripBlanks(text);
  if (text.substr(0, kLossPrefix.size()) != kLossPrefix) return std::nullopt;
  uint64_t n = 0;
  for (char c : text.substr(kLossPrefix.size())) {
    if (c == ',') continue;
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

LogListing listOpenings(std::string_view log) {
  LogListing out;
  const LogLines lines(log);
  int number = 0;
  for (const Span& s : lines.spans()) {
    OpeningInfo o;
    o.number = ++number;
    // An opening line written unescaped is read as the repair would mend it.
    RepairState state;
    const std::string head = repairLine(lines.text(s.first), state).text;
    o.fileName = sanitizeUtf8(decodeText(attributeOf(head, trace::attr::kFilename), std::nullopt).text);
    o.version = sanitizeUtf8(attributeOf(head, trace::attr::kVersion));
    o.firstLine = lines.line(s.first).number;
    o.lastLine = lines.line(s.last).number;
    o.complete = s.closed;
    o.bytes = lines.line(s.last).next - lines.line(s.first).begin;
    for (size_t i = s.first; i <= s.last; ++i) {
      if (!lines.line(i).comment) {
        if (isCallLine(lines.text(i))) ++o.elements;
      } else if (const auto lost = linesLostIn(lines.text(i))) {
        o.damaged = true;
        o.linesLost += *lost;
      }
    }
    o.selection = findSelection(log.substr(lines.line(s.first).begin, o.bytes));
    if (o.selection) {
      for (std::string& id : o.selection->ids) id = sanitizeUtf8(decodeText(id, std::nullopt).text);
    }
    out.openings.push_back(std::move(o));
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines.line(i).comment) continue;
    const std::string_view t = lines.text(i);
    const size_t at = t.find(kRedirectPrefix);
    if (at == std::string_view::npos) continue;
    const size_t from = at + kRedirectPrefix.size();
    const size_t to = t.rfind(kRedirectSuffix);
    if (to == std::string_view::npos || to < from) continue;
    // The note stands in a comment block; name the line that opens it.
    size_t open = i;
    while (open > 0 && stripBlanks(lines.text(open)).substr(0, 4) != "<!--" && i - open < 4) --open;
    out.redirects.push_back(
        {lines.line(open).number, sanitizeUtf8(
             decodeText(UnescapeCommentText(t.substr(from, to - from)), std::nullopt).text)});
  }
  return out;
}

std::string listingJson(const LogListing& listing) {
  using Json = nlohmann::ordered_json;
  Json openings = Json::array();
  for (const OpeningInfo& o : listing.openings) {
    Json selection = nullptr;
    if (o.selection) {
      selection = {{"only", o.selection->only ? Json(kindWord(*o.selection->only)) : Json()},
                   {"ids", o.selection->ids}};
    }
    openings.push_back({{"number", o.number},
                        {"file", o.fileName},
                        {"version", o.version},
                        {"firstLine", o.firstLine},
                        {"lastLine", o.lastLine},
                        {"calls", o.elements},
                        {"bytes", o.bytes},
                        {"state", o.damaged ? "damaged" : o.complete ? "complete" : "torn"},
                        {"complete", o.complete},
                        {"linesLost", o.damaged ? Json(o.linesLost) : Json()},
                        {"selection", selection}});
  }
  Json redirects = Json::array();
  for (const RedirectNote& r : listing.redirects) redirects.push_back({{"line", r.line}, {"path", r.path}});
  return Json{{"openings", openings}, {"redirects", redirects}}.dump(2) + "\n";
}

}  // namespace qxsim::intake
