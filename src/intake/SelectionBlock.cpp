/*
 * Turns a selection into one line of text and back, finds that line in a log, and renders a
 * selection as command-line options. Writing escapes each identifier so that parsing can undo it
 * exactly; the finder returns the line still comment-escaped, and that layer comes off before
 * parsing. Nothing is shared between calls but constants.
 */
#include "intake/SelectionBlock.h"

#include <algorithm>

#include "transfer/Log.h"

namespace qxsim::intake {

namespace {

constexpr std::string_view kOnly = "only=", kId = "id=\"";

std::optional<ObjectKind> kindOf(std::string_view w) {
  // Reads through the same words kindWord writes; a new kind needs adding to this list as well as
  // to the switch there.
  for (ObjectKind k : {ObjectKind::Components, ObjectKind::Streams, ObjectKind::Blocks})
    if (w == kindWord(k)) return k;
  return std::nullopt;
}

// A selection block's text line as the log holds it, with the line end before it.
constexpr std::string_view kLineHead = "\n     qxsimread selection:";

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
      // Looks at the raw identifier, not at the output, so each "-" after another is escaped:
      // `a---b` becomes `a-\-\-b`.
      if (c == '\\' || c == '"' || (c == '-' && i > 0 && id[i - 1] == '-')) out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::optional<Selection> parseSelectionText(std::string_view t) {
  if (t.substr(0, kSelectionPrefix.size()) != kSelectionPrefix) return std::nullopt;
  t.remove_prefix(kSelectionPrefix.size());
  Selection s;
  // A bare prefix skips the loop and yields an empty selection, which is not the same as none.
  while (!t.empty()) {
    if (t[0] != ' ') return std::nullopt;
    t.remove_prefix(1);
    if (t.substr(0, kOnly.size()) == kOnly) {
      t.remove_prefix(kOnly.size());
      const size_t end = t.find(' ');
      const auto kind = kindOf(t.substr(0, end));
      if (!kind) return std::nullopt;
      s.only = kind;
      // The blank stays in place, because the next round demands one before each item.
      t.remove_prefix(end == std::string_view::npos ? t.size() : end);
    } else if (t.substr(0, kId.size()) == kId) {
      std::string id;
      size_t i = kId.size();
      for (; i < t.size() && t[i] != '"'; ++i) {
        // Skipping the backslash takes the next character literally, so `\"` does not end the
        // identifier.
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

std::optional<std::string_view> findSelectionText(std::string_view text) {
  const size_t at = text.find(kLineHead);
  if (at == std::string_view::npos) return std::nullopt;
  // Only the first opening's: none when it closed before.
  if (text.substr(0, at).find("\n</SimFile>") != std::string_view::npos) return std::nullopt;
  // With no later line end the length is still huge, and substr cuts it to the text's end.
  std::string_view line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line.substr(kTextLead.size());
}

std::optional<Selection> findSelection(std::string_view text) {
  const auto line = findSelectionText(text);
  if (!line) return std::nullopt;
  return parseSelectionText(UnescapeCommentText(*line));
}

std::string describeSelection(const Selection& s) {
  std::string out;
  if (s.only) out.append("--only ").append(kindWord(*s.only));
  for (const std::string& id : s.ids) {
    if (!out.empty()) out += ' ';
    out += "--id ";
    // An empty identifier is quoted too, giving `''`; otherwise the option would show no value.
    const bool plain = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u > 0x20 && u != 0x7F && std::string_view(" \"'\\$`!*?;&|<>()[]{}#~").find(c) == std::string_view::npos;
    });
    if (plain) {
      out += id;
      continue;
    }
    // Quoted as a shell would take it; a control character shown as \xHH,
    // so the line never moves the cursor of a terminal.
    out += '\'';
    for (char c : id) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '\'') {
        // Closes the quotes, adds an escaped quote and reopens them: `it's` becomes `'it'\''s'`.
        out += "'\\''";
      } else if (u < 0x20 || u == 0x7F) {
        constexpr char kHex[] = "0123456789abcdef";
        // One hex digit per half byte: 0x1B gives 1 and b, so `\x1b`.
        out.append("\\x").append(1, kHex[u >> 4]).append(1, kHex[u & 0xF]);
      } else {
        out += c;
      }
    }
    out += '\'';
  }
  return out;
}

}  // namespace qxsim::intake
