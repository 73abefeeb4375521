/*
 * Cuts one opening out of a log and makes it a standalone XML document. extractOpening splits the
 * log into lines, groups them into spans that start at an opening line, picks the wanted span and
 * copies its lines. A span without a closing line first loses its torn end and is then closed
 * here. The result is parsed before it is returned, so a successful cut is one that pugixml could
 * load.
 */
#include "qxsimread/TraceExtract.h"

#include <pugixml.hpp>
#include <vector>

namespace qxsim::tool {

namespace {

// Offsets into the log text, not copies, so a Line is of use only together with the text it was
// split from.
struct Line {
  size_t begin = 0, end = 0;  // the text, without its line end
  size_t next = 0;            // where the following line begins
  bool terminated = false;    // it had a line end
};

// A line feed at the very end of the text does not start another, empty line. Only the last line
// can be left unterminated.
std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t lf = text.find('\n', pos);
    Line l;
    l.begin = pos;
    if (lf == std::string_view::npos) {
      l.end = l.next = text.size();
    } else {
      l.end = lf;
      l.next = lf + 1;
      l.terminated = true;
    }
    if (l.end > l.begin && text[l.end - 1] == '\r') --l.end;
    lines.push_back(l);
    pos = l.next;
  }
  return lines;
}

std::string_view stripBlanks(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool isOpeningLine(std::string_view s) {
  s = stripBlanks(s);
  constexpr std::string_view kTag = "<SimFile";
  // The size test must come before the character after the tag is read. That character has to be a
  // blank, a tab or >, so a longer name such as <SimFiles is no opening.
  if (s.substr(0, kTag.size()) != kTag || s.size() == kTag.size()) return false;
  const char c = s[kTag.size()];
  return c == ' ' || c == '\t' || c == '>';
}

bool isClosingLine(std::string_view s) { return stripBlanks(s) == "</SimFile>"; }

// Line indices, both ends included.
struct Span {
  size_t first = 0;  // line of <SimFile …>
  size_t last = 0;   // line of </SimFile>, or the last line before the next opening
  bool closed = false;
};

}  // namespace

TraceCut extractOpening(std::string_view log, std::optional<int> wanted) {
  TraceCut cut;
  const auto lines = splitLines(log);
  auto text = [&](const Line& l) { return log.substr(l.begin, l.end - l.begin); };

  std::vector<Span> spans;
  for (size_t i = 0; i < lines.size();) {
    if (!isOpeningLine(text(lines[i]))) {
      ++i;
      continue;
    }
    Span s{i, i, false};
    size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      if (isClosingLine(text(lines[j]))) {
        s.closed = true;
        break;
      }
      if (isOpeningLine(text(lines[j]))) break;
    }
    s.last = s.closed ? j : j - 1;
    spans.push_back(s);
    i = s.closed ? j + 1 : j;
  }

  cut.openings = static_cast<int>(spans.size());
  if (spans.empty()) {
    cut.error = "the log holds no opening (no <SimFile …> line)";
    return cut;
  }
  // Without a wanted number the last opening is taken.
  const int opening = wanted.value_or(cut.openings);
  if (opening < 1 || opening > cut.openings) {
    cut.error = "opening " + std::to_string(opening) + " is out of range: the log holds " +
                std::to_string(cut.openings) + (cut.openings == 1 ? " opening" : " openings") +
                " (1.." + std::to_string(cut.openings) + ")";
    return cut;
  }

  const Span& s = spans[static_cast<size_t>(opening - 1)];
  size_t last = s.last;
  if (!s.closed) {
    // A write torn off mid-line, or a comment block whose end never came,
    // would leave the closing line inside it: the cut ends at the last line
    // that is whole and outside any comment.
    size_t whole = s.first;
    bool inComment = false;
    for (size_t i = s.first + 1; i <= s.last; ++i) {
      const std::string_view t = text(lines[i]);
      if (!inComment && stripBlanks(t).substr(0, 4) == "<!--") inComment = true;
      if (inComment && t.find("-->") != std::string_view::npos) inComment = false;
      if (!inComment && lines[i].terminated) whole = i;
    }
    if (whole < last) {
      last = whole;
      cut.droppedPartialLine = true;
    }
  }
  std::string& doc = cut.document;
  doc = "<?xml version=\"1.0\"?>\r\n";
  for (size_t i = s.first; i <= last; ++i) {
    doc += text(lines[i]);
    doc += "\r\n";
  }
  if (!s.closed) {
    doc += "</SimFile>\r\n";
    cut.closedHere = true;
  }
  // What replay could not load is no replayable document.
  pugi::xml_document check;
  // The encoding is stated so that pugixml does not guess it from the bytes. The parse also
  // catches what the line scan does not follow, such as an element left open in a torn opening.
  const pugi::xml_parse_result loaded =
      check.load_buffer(doc.data(), doc.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!loaded) {
    cut.error = "opening " + std::to_string(opening) + " does not cut into a loadable document: " +
                loaded.description() + " at offset " + std::to_string(loaded.offset) +
                " of the cut";
    // doc refers to this same string, so the refused text has to be cleared before returning.
    cut.document.clear();
    return cut;
  }
  // Set only once the document has loaded; on failure ok stays false and opening stays 0, while
  // openings still tells how many were found.
  cut.ok = true;
  cut.opening = opening;
  return cut;
}

}  // namespace qxsim::tool
