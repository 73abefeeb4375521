#include "intake/TraceRepair.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "simaccess/TraceFormat.h"
#include "simaccess/TraceTokenizer.h"

namespace qxsim::intake {

namespace {

using namespace trace;

// Every attribute name the format writes, on any element.
constexpr std::array<std::string_view, 19> kAttributeNames = {
    attr::kFilename, attr::kVersion, attr::kFunction,   attr::kClassName, attr::kName,
    attr::kIndex,    attr::kPropName, attr::kColumnName, attr::kTray,      attr::kPhase,
    attr::kSubPhase, attr::kNet,      attr::kStreamName, attr::kColumn,    attr::kTrayNo,
    attr::kReturn,   attr::kReturnType, attr::kError,    attr::kDescription};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

size_t skipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && isBlank(s[i])) ++i;
  return i;
}

std::string_view rstripped(std::string_view s) {
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool isKnownName(std::string_view name) {
  return std::find(kAttributeNames.begin(), kAttributeNames.end(), name) != kAttributeNames.end();
}

// The attribute name at `i` when it is a known one; its length, else 0.
size_t knownNameAt(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
  return j > i && isKnownName(s.substr(i, j - i)) ? j - i : 0;
}

// Offset of the opening quote of a value after `name=` at `i` (blanks
// allowed around the equals sign), or npos.
size_t quoteAfterEquals(std::string_view s, size_t i) {
  i = skipBlanks(s, i);
  if (i >= s.size() || s[i] != '=') return std::string_view::npos;
  i = skipBlanks(s, i + 1);
  return i < s.size() && s[i] == '"' ? i : std::string_view::npos;
}

// Whether a value's closing quote stands just before `p`: the element's end
// follows, or a blank and the next known attribute.
bool endsValue(std::string_view s, size_t p, std::string_view endToken) {
  if (rstripped(s.substr(p)) == endToken) return true;
  const size_t q = skipBlanks(s, p);
  if (q == p) return false;
  const size_t n = knownNameAt(s, q);
  return n > 0 && quoteAfterEquals(s, q + n) != std::string_view::npos;
}

}  // namespace

bool isReference(std::string_view s, size_t amp) { return ReferenceLength(s.substr(amp)) > 0; }

namespace {

// `>` is allowed in a value; it is escaped only in a line rewritten anyway,
// as the writer of today escapes it.
std::string fixValue(std::string_view v, bool escapeGt) {
  std::string out;
  AppendEscaped(out, v, {.keepReferences = true, .gt = escapeGt, .controls = false});
  return out;
}

// Comment text with every `--` broken up; a text that ends a comment may
// not end with `-` either.
std::string fixCommentText(std::string_view text, bool endsComment) {
  std::string out;
  for (char c : text) {
    if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
    out += c;
  }
  if (endsComment && !out.empty() && out.back() == '-') out += ' ';
  return out;
}

// Character data or a value without `<`, and with every `&` a reference.
bool isCleanText(std::string_view s) {
  if (s.find('<') != std::string_view::npos) return false;
  for (size_t amp = s.find('&'); amp != std::string_view::npos; amp = s.find('&', amp + 1))
    if (!isReference(s, amp)) return false;
  return true;
}

}  // namespace

bool isWellFormedLine(std::string_view s) {
  using Unit = TraceTokenizer::Unit;
  TraceTokenizer units(s);
  bool any = false;
  while (true) {
    switch (units.Next()) {
      case Unit::kEnd: return any;
      case Unit::kText:
        if (!isCleanText(units.Text())) return false;
        break;
      case Unit::kDeclaration:
        if (units.Text().find('<') != std::string_view::npos) return false;
        any = true;
        break;
      case Unit::kEndTag: any = true; break;
      case Unit::kStartTag: {
        any = true;
        // The attribute names of the tag, to refuse one given twice: the
        // first few in arrays left uncleared (a line of one tag would pay
        // for clearing them; only those below `count` are read), those of a
        // tag of many attributes in `more`.
        constexpr size_t kInPlace = 12;
        const char* nameAt[kInPlace];
        size_t nameSize[kInPlace];
        size_t count = 0;
        std::vector<std::string_view> more;
        AttributeView a;
        while (units.NextAttribute(a)) {
          for (size_t i = 0; i < count; ++i)
            if (nameSize[i] == a.name.size() && std::memcmp(nameAt[i], a.name.data(), a.name.size()) == 0)
              return false;
          // The tokenizer refuses a '<' in a value and marks one that holds
          // an '&': only those are read again for their references.
          if (std::find(more.begin(), more.end(), a.name) != more.end() ||
              ((a.holds & kHoldsReference) && !isCleanText(a.raw)))
            return false;
          if (count < kInPlace) {
            nameAt[count] = a.name.data();
            nameSize[count++] = a.name.size();
          } else {
            more.push_back(a.name);
          }
        }
        if (units.Fault() != TokenFault::kNone) return false;
        break;
      }
      default: return false;  // a comment, or markup that cannot be read
    }
  }
}

namespace {

RepairedLine kept(std::string_view line) { return {LineFate::Kept, std::string(line)}; }
RepairedLine dropped() { return {LineFate::Dropped, {}}; }
RepairedLine rewritten(std::string_view line, std::string text) {
  if (text == line) return kept(line);
  return {LineFate::Repaired, std::move(text)};
}

RepairedLine repairElement(std::string_view line, size_t start, bool escapeGt) {
  size_t i = start + 1;
  size_t nameEnd = i;
  while (nameEnd < line.size() && std::isalpha(static_cast<unsigned char>(line[nameEnd]))) ++nameEnd;
  const std::string_view element = line.substr(i, nameEnd - i);
  std::string_view endToken;
  if (element == kDatabaseElement || element == kObjectElement) endToken = "/>";
  else if (element == kSimFileElement) endToken = ">";
  else return dropped();

  std::string out(line.substr(0, nameEnd));
  std::vector<std::string_view> seen;
  size_t pos = nameEnd;
  for (;;) {
    if (rstripped(line.substr(pos)) == endToken) {
      out += line.substr(pos);
      break;
    }
    const size_t at = skipBlanks(line, pos);
    if (at == pos) return dropped();  // attributes are set apart by blanks
    const size_t n = knownNameAt(line, at);
    if (n == 0) return dropped();
    const std::string_view name = line.substr(at, n);
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) return dropped();
    seen.push_back(name);
    const size_t open = quoteAfterEquals(line, at + n);
    if (open == std::string_view::npos) return dropped();
    size_t close = std::string_view::npos;
    for (size_t k = open + 1; k < line.size(); ++k) {
      if (line[k] == '"' && endsValue(line, k + 1, endToken)) {
        close = k;
        break;
      }
    }
    if (close == std::string_view::npos) return dropped();
    const std::string_view raw = line.substr(open + 1, close - open - 1);
    // A call whose function the format lacks was not read right.
    if (name == attr::kFunction && endToken == "/>" &&
        !FindOp(element == kDatabaseElement ? Element::Database : Element::Object, raw))
      return dropped();
    out += line.substr(pos, open + 1 - pos);
    out += fixValue(line.substr(open + 1, close - open - 1), escapeGt);
    out += '"';
    pos = close + 1;
  }
  return rewritten(line, std::move(out));
}

}  // namespace

namespace {

// Whether comment text is kept as it stands: it holds no "--", and, when it
// ends the comment, does not end with '-' (what fixCommentText leaves alone).
bool commentTextKept(std::string_view text, bool endsComment) {
  return text.find("--") == std::string_view::npos &&
         !(endsComment && !text.empty() && text.back() == '-');
}

}  // namespace

LineFate repairLineInto(std::string_view line, RepairState& state, std::string& text) {
  constexpr std::string_view kOpen = "<!--", kClose = "-->";
  const auto rewrite = [&](std::string out) {
    if (out == line) return LineFate::Kept;
    text = std::move(out);
    return LineFate::Repaired;
  };
  const std::string_view trimmed = rstripped(line);
  if (state.inComment) {
    if (trimmed.size() >= kClose.size() && trimmed.substr(trimmed.size() - kClose.size()) == kClose) {
      state.inComment = false;
      const size_t textEnd = trimmed.size() - kClose.size();
      if (commentTextKept(line.substr(0, textEnd), true)) return LineFate::Kept;
      return rewrite(fixCommentText(line.substr(0, textEnd), true) + std::string(line.substr(textEnd)));
    }
    if (commentTextKept(line, false)) return LineFate::Kept;
    return rewrite(fixCommentText(line, false));
  }
  const size_t start = skipBlanks(line, 0);
  if (start == line.size()) return LineFate::Kept;
  if (line.substr(start, kOpen.size()) == kOpen) {
    const size_t textBegin = start + kOpen.size();
    const std::string_view rest = trimmed.substr(std::min(textBegin, trimmed.size()));
    if (rest.size() >= kClose.size() && rest.substr(rest.size() - kClose.size()) == kClose) {
      const size_t textEnd = trimmed.size() - kClose.size();
      const std::string_view inner = line.substr(textBegin, textEnd - textBegin);
      if (commentTextKept(inner, true)) return LineFate::Kept;
      return rewrite(std::string(line.substr(0, textBegin)) + fixCommentText(inner, true) +
                     std::string(line.substr(textEnd)));
    }
    state.inComment = true;
    if (commentTextKept(line.substr(textBegin), false)) return LineFate::Kept;
    return rewrite(std::string(line.substr(0, textBegin)) + fixCommentText(line.substr(textBegin), false));
  }
  if (trimmed.substr(start) == "</SimFile>") return LineFate::Kept;
  if (isWellFormedLine(line)) return LineFate::Kept;
  if (line[start] == '<') {
    RepairedLine r = repairElement(line, start, false);
    if (r.fate == LineFate::Repaired) r = repairElement(line, start, true);
    if (r.fate == LineFate::Repaired) text = std::move(r.text);
    return r.fate;
  }
  return LineFate::Dropped;
}

RepairedLine repairLine(std::string_view line, RepairState& state) {
  RepairedLine r;
  r.fate = repairLineInto(line, state, r.text);
  if (r.fate == LineFate::Kept) r.text = std::string(line);
  return r;
}

std::string describeLines(const std::vector<size_t>& lines, std::string_view what) {
  constexpr size_t kShown = 5;
  std::string out = std::to_string(lines.size()) + (lines.size() == 1 ? " line " : " lines ");
  out += what;
  out += lines.size() == 1 ? " (line " : " (lines ";
  for (size_t i = 0; i < lines.size() && i < kShown; ++i) {
    if (i) out += ", ";
    out += std::to_string(lines[i]);
  }
  if (lines.size() > kShown) out += ", …";
  out += ')';
  return out;
}

}  // namespace qxsim::intake
