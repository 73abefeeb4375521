/*
 * Turns a selection, an optional object kind plus a list of ids, into one line of text and back,
 * and looks for that line in a log or trace. selectionText and parseSelectionText are the two
 * directions and must agree on blanks and escapes. findSelection, for text in memory, and
 * findSelectionInFile, for a file read in pieces, both split their input at line feeds and give
 * each line to lookAt, which decides when the search ends. describeSelection shows the same
 * selection as command-line options quoted for a shell.
 */
#include "qxsimread/SelectionBlock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "transfer/Log.h"

namespace qxsim::tool {

namespace {

constexpr std::string_view kOnly = "only=", kId = "id=\"";
// A selection block's text line as the log holds it.
constexpr std::string_view kTextLead = "     ";

std::optional<ObjectKind> kindOf(std::string_view w) {
  for (ObjectKind k : {ObjectKind::Components, ObjectKind::Streams, ObjectKind::Blocks})
    if (w == kindWord(k)) return k;
  return std::nullopt;
}

// Looks at one line of a log or trace (without its line end); true once the
// search is over: a selection block found, or the end of the first opening.
bool lookAt(std::string_view line, std::optional<Selection>& found) {
  // Lines are split at the line feed alone, so a CR LF log leaves a CR here; kept, it would spoil
  // both the comparison with the closing tag and the parse.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.substr(0, kTextLead.size()) == kTextLead &&
      line.substr(kTextLead.size(), kSelectionPrefix.size()) == kSelectionPrefix) {
    // A line with the right prefix that does not parse leaves found empty and gives false, so the
    // search goes on to later lines.
    found = parseSelectionText(UnescapeCommentText(line.substr(kTextLead.size())));
    return found.has_value();
  }
  const size_t b = line.find_first_not_of(" \t");
  return b != std::string_view::npos && line.substr(b) == "</SimFile>";
}

}  // namespace

const char* kindWord(ObjectKind k) {
  switch (k) {
    case ObjectKind::Components: return "components";
    case ObjectKind::Streams: return "streams";
    case ObjectKind::Blocks: return "blocks";
  }
  return "";
}

std::string selectionText(const Selection& s) {
  std::string out(kSelectionPrefix);
  if (s.only) out.append(" ").append(kOnly).append(kindWord(*s.only));
  for (const std::string& id : s.ids) {
    out.append(" ").append(kId);
    for (size_t i = 0; i < id.size(); ++i) {
      const char c = id[i];
      // A backslash goes before a backslash, a quote, and a hyphen that follows another: a--b is
      // written a-\-b. An id therefore never puts two adjacent hyphens into the text, which an XML
      // comment may not contain.
      if (c == '\\' || c == '"' || (c == '-' && i > 0 && id[i - 1] == '-')) out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

// Strict inverse of selectionText: anything unexpected gives nullopt instead of a partial
// selection. The prefix alone is valid and gives no kind and no ids; if only= is repeated, the
// last one wins.
std::optional<Selection> parseSelectionText(std::string_view t) {
  if (t.substr(0, kSelectionPrefix.size()) != kSelectionPrefix) return std::nullopt;
  t.remove_prefix(kSelectionPrefix.size());
  Selection s;
  while (!t.empty()) {
    // Exactly one blank stands before each item, so a doubled or trailing blank fails the parse.
    if (t[0] != ' ') return std::nullopt;
    t.remove_prefix(1);
    if (t.substr(0, kOnly.size()) == kOnly) {
      t.remove_prefix(kOnly.size());
      const size_t end = t.find(' ');
      const auto kind = kindOf(t.substr(0, end));
      if (!kind) return std::nullopt;
      s.only = kind;
      // The blank that ended the word is left in place, because the next round demands it.
      t.remove_prefix(end == std::string_view::npos ? t.size() : end);
    } else if (t.substr(0, kId.size()) == kId) {
      std::string id;
      size_t i = kId.size();
      for (; i < t.size() && t[i] != '"'; ++i) {
        // The character after a backslash is taken as it is, so an escaped quote does not end the
        // id.
        if (t[i] == '\\' && i + 1 < t.size()) ++i;
        id += t[i];
      }
      if (i == t.size()) return std::nullopt;  // no closing quote
      s.ids.push_back(std::move(id));
      t.remove_prefix(i + 1);
    } else {
      return std::nullopt;
    }
  }
  return s;
}

std::optional<Selection> findSelection(std::string_view text) {
  std::optional<Selection> found;
  for (size_t pos = 0; pos < text.size();) {
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = text.size();
    if (lookAt(text.substr(pos, lf - pos), found)) break;
    pos = lf + 1;
  }
  return found;
}

// carry holds the start of a line whose end has not been read yet, so a line split between two
// reads still reaches lookAt whole. A file that cannot be opened gives the same nullopt as one
// without a selection.
std::optional<Selection> findSelectionInFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<Selection> found;
  std::string carry;
  char buf[1 << 16];
  bool done = false;
  while (!done) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A read error other than EINTR ends the loop just as the end of the file does; what was read
    // until then still counts.
    if (n <= 0) break;
    std::string_view piece(buf, static_cast<size_t>(n));
    for (size_t lf; !done && (lf = piece.find('\n')) != std::string_view::npos;) {
      carry.append(piece.substr(0, lf));
      done = lookAt(carry, found);
      carry.clear();
      piece.remove_prefix(lf + 1);
    }
    // A line far longer than any selection block's is looked at by its start.
    if (carry.size() < (1 << 20)) carry.append(piece);
  }
  // The last line may have no line feed, in which case the loop above never looked at it.
  if (!done && !carry.empty()) lookAt(carry, found);
  ::close(fd);
  return found;
}

std::string describeSelection(const Selection& s) {
  std::string out;
  if (s.only) out.append("--only ").append(kindWord(*s.only));
  for (const std::string& id : s.ids) {
    if (!out.empty()) out += ' ';
    out += "--id ";
    // An empty id is not plain: without quotes it would vanish from the command line, so it is
    // shown as ''.
    const bool plain = !id.empty() && id.find_first_of(" \t\"'\\$`!*?;&|<>()[]{}") == std::string::npos &&
                       id.find_first_of("\r\n") == std::string::npos;
    if (plain) {
      out += id;
      continue;
    }
    out += '\'';
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : id) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += '\'';
  }
  return out;
}

}  // namespace qxsim::tool
