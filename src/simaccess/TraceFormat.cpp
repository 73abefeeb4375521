#include "simaccess/TraceFormat.h"

#include <algorithm>
#include <cstring>

#include "platform/AutomationError.h"

namespace qxsim::trace {

namespace {

using namespace attr;

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// One row per operation, in the order of Op.
constexpr std::array<OpShape, kOpCount> kShapes = {{
    {Op::GetObjectCount, Element::Database, "GetObjectCount", 1, {kClassName}},
    {Op::GetObjectNames, Element::Database, "GetObjectNames", 2, {kClassName, kIndex}},
    {Op::ObjectExists, Element::Database, "ObjectExists", 2, {kClassName, kName}, true},
    {Op::ActivateObject, Element::Database, "ActivateObject", 2, {kClassName, kName}, true},
    {Op::CreateObject, Element::Database, "CreateObject", 2, {kClassName, kName}},
    {Op::CopyTrayToStream, Element::Database, "CopyTrayToStream", 6,
     {kColumnName, kTray, kPhase, kSubPhase, kNet, kStreamName}},
    {Op::CalculateStreamProps, Element::Database, "CalculateStreamProps", 1, {kStreamName}},
    {Op::GetAttribute, Element::Object, "GetAttribute", 2, {kPropName, kIndex}, true},
    {Op::GetAttributeUOM, Element::Object, "GetAttributeUOM", 1, {kPropName}, true},
    {Op::GetAttributeDataType, Element::Object, "GetAttributeDataType", 1, {kPropName}, true},
    {Op::Status, Element::Object, "Status", 0, {}, true},
    {Op::UnitCount, Element::Object, "UnitCount", 1, {kPropName}, true},
}};

// Shape() uses the operation's number as the row index, so a row out of place would give one
// operation another's names. The check runs at compile time.
constexpr bool shapesInOpOrder() {
  for (size_t i = 0; i < kShapes.size(); ++i)
    if (static_cast<size_t>(kShapes[i].op) != i) return false;
  return true;
}
static_assert(shapesInOpOrder(), "kShapes rows must follow the order of Op");

// A tagged database call names its object by ClassName and Name, the same
// two values that lead every object call, so the tag stands at one position.
constexpr bool databaseTagsFollowTheName() {
  for (const OpShape& s : kShapes)
    if (s.taggable && s.element == Element::Database &&
        (s.count != kTagPosition || s.names[0] != kClassName || s.names[1] != kName))
      return false;
  return true;
}
static_assert(databaseTagsFollowTheName(), "a tagged database call ends with ClassName, Name");

[[noreturn]] void badQuery(const OpShape& s, const char* why) {
  throw AutomationError(err::kInvalidProcedureCall,
                        std::string("Invalid procedure call (trace query ") +
                            std::string(s.function) + ": " + why + ")");
}

// Writes the pairs from position `from` on, with a blank between them but none before or after, so
// the caller adds those. The query's tagged flag must match its values, or names and values shift
// against each other.
void appendQueryPairs(std::string& out, const TraceQuery& q, size_t from) {
  const QueryNames n = NamesOf(q.op, q.tagged);
  for (size_t i = from; i < q.count; ++i) {
    if (i > from) out += ' ';
    AppendPair(out, n.names[i], q.values[i]);
  }
}

}  // namespace

const OpShape& Shape(Op op) { return kShapes[static_cast<size_t>(op)]; }

// The element is part of the match, so a known function name on the wrong element gives nullopt.
std::optional<Op> FindOp(Element element, std::string_view function) {
  for (const OpShape& s : kShapes)
    if (s.element == element && s.function == function) return s.op;
  return std::nullopt;
}

// A tagged GetAttribute gives ClassName, Name, Column, TrayNo, PropName, Index: six names, which
// fills the array. A tagged Status has no names of its own and still gets its tag, for four in
// all.
QueryNames NamesOf(Op op, bool tagged) {
  const OpShape& s = Shape(op);
  QueryNames n;
  auto push = [&n](std::string_view name) { n.names[n.count++] = name; };
  if (s.element == Element::Object) {
    push(kClassName);
    push(kName);
  }
  // One step past the operation's names, so a tag that ends the list is
  // placed too.
  for (size_t i = 0; i <= s.count; ++i) {
    // Tests the names pushed so far, not i: object calls reach two before the loop, database calls
    // only after their own two names. Pushing the tag raises the count to four, so it cannot be
    // placed twice.
    if (tagged && s.taggable && n.count == kTagPosition) {
      push(kColumn);
      push(kTrayNo);
    }
    if (i < s.count) push(s.names[i]);
  }
  return n;
}

TraceQuery DatabaseQuery(Op op, std::initializer_list<std::string_view> opValues) {
  const OpShape& s = Shape(op);
  if (s.element != Element::Database) badQuery(s, "not a database call");
  // Checked before any value is copied; no row has more than six values, so the array cannot
  // overflow.
  if (opValues.size() != s.count) badQuery(s, "wrong number of values");
  TraceQuery q;
  q.op = op;
  for (std::string_view v : opValues) q.values[q.count++] = std::string(v);
  return q;
}

TraceQuery ObjectQuery(Op op, std::string_view className, std::string_view objectId,
                       std::initializer_list<std::string_view> opValues) {
  const OpShape& s = Shape(op);
  if (s.element != Element::Object) badQuery(s, "not an object call");
  if (opValues.size() != s.count) badQuery(s, "wrong number of values");
  TraceQuery q;
  q.op = op;
  q.values[q.count++] = std::string(className);
  q.values[q.count++] = std::string(objectId);
  for (std::string_view v : opValues) q.values[q.count++] = std::string(v);
  return q;
}

namespace {

// One rule for owning queries and views alike: the tag's two values stand at
// kTagPosition.
template <class Query, class Text>
Query addTag(const Query& untagged, std::string_view column, Text trayNo) {
  // The count test keeps out a query too short to hold class name and identifier, which would have
  // no place for the tag.
  if (untagged.tagged || !Shape(untagged.op).taggable || untagged.count < kTagPosition)
    return untagged;
  Query q;
  q.op = untagged.op;
  q.tagged = true;
  // Runs one step past the last value so a tag can also end the list: ObjectExists with c, id
  // becomes c, id, col, 3. For GetAttribute the tag goes in before the property name.
  for (size_t i = 0; i <= untagged.count; ++i) {
    if (i == kTagPosition) {
      q.values[q.count++] = column;
      q.values[q.count++] = trayNo;
    }
    if (i < untagged.count) q.values[q.count++] = untagged.values[i];
  }
  return q;
}

// Leaves out positions 2 and 3 and closes the gap. The result's tagged flag stays at its default,
// false, in line with the shorter list.
template <class Query>
Query dropTag(const Query& tagged) {
  if (!tagged.tagged) return tagged;
  Query q;
  q.op = tagged.op;
  for (size_t i = 0; i < tagged.count; ++i)
    if (i != kTagPosition && i != kTagPosition + 1) q.values[q.count++] = tagged.values[i];
  return q;
}

}  // namespace

TraceQuery WithTag(const TraceQuery& untagged, std::string_view column, int16_t trayNo) {
  // The number's text is a temporary, which is fine here because TraceQuery copies it into its own
  // strings. A QueryView would be left pointing at freed text, so its overload takes text the
  // caller holds.
  return addTag(untagged, column, std::to_string(trayNo));
}

TraceQuery WithTag(const TraceQuery& untagged, std::string_view column,
                   std::string_view trayNoText) {
  return addTag(untagged, column, trayNoText);
}

TraceQuery WithoutTag(const TraceQuery& tagged) { return dropTag(tagged); }

QueryView WithTag(const QueryView& untagged, std::string_view column,
                  std::string_view trayNoText) {
  return addTag(untagged, column, trayNoText);
}

QueryView WithoutTag(const QueryView& tagged) { return dropTag(tagged); }

void AppendEscaped(std::string& out, std::string_view value, Escaping how) {
  // Most of a value stands as it is: each run of such bytes is appended at
  // once, and only the bytes between runs are looked at one by one.
  const auto standsAsItIs = [how](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c != '&' && c != '<' && c != '"' && (c != '>' || !how.gt) && (u >= 0x20 || !how.controls);
  };
  for (size_t i = 0; i < value.size(); ++i) {
    size_t run = i;
    while (run < value.size() && standsAsItIs(value[run])) ++run;
    out.append(value.data() + i, run - i);
    if (run == value.size()) break;
    i = run;
    const char c = value[i];
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += how.keepReferences && ReferenceLength(value.substr(i)) ? "&" : "&amp;";
        break;
      case '<': out += "&lt;"; break;
      case '>': out += how.gt ? "&gt;" : ">"; break;
      case '"': out += "&quot;"; break;
      default:
        if (u >= 0x20 || !how.controls) {
          out += c;
        } else if (u == 0) {
          out += kReplacementCharacter;  // XML has no way to carry NUL
        } else {
          out += "&#";
          if (u >= 10) out += static_cast<char>('0' + u / 10);
          out += static_cast<char>('0' + u % 10);
          out += ';';
        }
    }
  }
}

std::string Escape(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  AppendEscaped(out, value);
  return out;
}

// Only the value is escaped; the name is written as it stands.
void AppendPair(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += "=\"";
  AppendEscaped(out, value);
  out += '"';
}

namespace {

constexpr uint32_t kBeyondUnicode = 0x110000;

// The character reference at `p` (just after "&#", with the parser's digits:
// a lower-case x for hexadecimal, any number of digits): the position after
// its ';' and its value, kept at kBeyondUnicode once it passes U+10FFFF
// (however many digits it has: the parser would wrap it in 32 bits).
// nullptr for any other text.
const char* characterReference(const char* p, const char* end, uint32_t& value) {
  value = 0;
  bool hex = false;
  if (p < end && *p == 'x') {
    hex = true;
    ++p;
  }
  const char* digits = p;
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      digit = (c | 0x20) - 'a' + 10u;
    } else {
      break;
    }
    value = std::min(kBeyondUnicode, value * (hex ? 16u : 10u) + digit);
  }
  if (p == digits || p == end || *p != ';') return nullptr;
  return p + 1;
}

// Whether a character reference's value names a character XML can carry.
bool fits(uint32_t value) {
  return value != 0 && value < kBeyondUnicode && !(value >= 0xD800 && value <= 0xDFFF);
}

// The end of a character reference at `p` (just after "&#") when it names
// no character XML can carry; nullptr for any other text.
const char* unfitReferenceEnd(const char* p, const char* end) {
  uint32_t value = 0;
  const char* after = characterReference(p, end, value);
  return after && !fits(value) ? after : nullptr;
}

constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {
    {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};

void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

size_t ReferenceLength(std::string_view text) {
  if (text.size() < 2 || text[0] != '&') return 0;
  if (text[1] == '#') {
    uint32_t value = 0;
    const char* after = characterReference(text.data() + 2, text.data() + text.size(), value);
    return after ? static_cast<size_t>(after - text.data()) : 0;
  }
  for (const auto& [entity, c] : kEntities)
    if (text.substr(0, entity.size()) == entity) return entity.size();
  return 0;
}

bool AppendUnescaped(std::string& out, std::string_view raw) {
  for (size_t i = 0; i < raw.size();) {
    const size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, amp - i));
    const std::string_view rest = raw.substr(amp);
    const size_t n = ReferenceLength(rest);
    if (n == 0) {
      out.append(rest);
      return false;
    }
    if (rest[1] == '#') {
      uint32_t value = 0;
      characterReference(rest.data() + 2, rest.data() + n, value);
      if (fits(value)) appendUtf8(out, value);
      else out += kReplacementCharacter;
    } else {
      for (const auto& [entity, c] : kEntities)
        if (entity.size() == n && rest.substr(0, n) == entity) out += c;
    }
    i = amp + n;
  }
  return true;
}

std::optional<std::string> Unescape(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  if (!AppendUnescaped(out, raw)) return std::nullopt;
  return out;
}

size_t ReplaceUnfitReferences(char* text, size_t size) {
  const char* const end = text + size;
  char* out = nullptr;  // where the moved text goes, once a reference was met
  const char* copied = text;
  for (const char* p = text; p + 1 < end;) {
    const void* amp = std::memchr(p, '&', static_cast<size_t>(end - p));
    if (!amp) break;
    p = static_cast<const char*>(amp);
    // A '&' can end the text: nothing is read past it.
    const char* after = p + 1 < end && p[1] == '#' ? unfitReferenceEnd(p + 2, end) : nullptr;
    if (!after) {
      ++p;
      continue;
    }
    if (!out) out = const_cast<char*>(p);
    else {
      std::memmove(out, copied, static_cast<size_t>(p - copied));
      out += p - copied;
    }
    std::memcpy(out, kReplacementCharacter.data(), kReplacementCharacter.size());
    out += kReplacementCharacter.size();
    copied = p = after;
  }
  if (!out) return size;
  std::memmove(out, copied, static_cast<size_t>(end - copied));
  out += end - copied;
  return static_cast<size_t>(out - text);
}

std::string SimFileOpenLine(std::string_view fileName, std::string_view version) {
  std::string line = "<";
  line += kSimFileElement;
  line += ' ';
  AppendPair(line, kFilename, fileName);
  if (!version.empty()) {
    line += ' ';
    AppendPair(line, kVersion, version);
  }
  line += '>';
  return line;
}

// The closing blank lets the tag be put directly in front of the next attribute.
std::string TagText(std::string_view column, int16_t trayNo) {
  std::string t;
  AppendPair(t, kColumn, column);
  t += ' ';
  AppendPair(t, kTrayNo, std::to_string(trayNo));
  t += ' ';
  return t;
}

// Each database operation has at least one value, so the pairs are never empty and the blanks
// around them never double.
std::string DatabaseLine(const TraceQuery& call, std::string_view returnText) {
  const OpShape& s = Shape(call.op);
  if (s.element != Element::Database) badQuery(s, "not a database call");
  std::string line;
  line.reserve(96);
  line += '<';
  line += kDatabaseElement;
  line += ' ';
  AppendPair(line, kFunction, s.function);
  line += ' ';
  appendQueryPairs(line, call, 0);
  line += call.op == Op::ActivateObject ? " Return = \"" : " Return=\"";
  AppendEscaped(line, returnText);
  line += "\"/>";
  return line;
}

// The return type is written as a decimal number after the result. An empty result still gets its
// Return attribute, which the index tells apart from a missing one.
std::string ObjectLine(const TraceQuery& call, std::string_view returnText, int returnType) {
  const OpShape& s = Shape(call.op);
  if (s.element != Element::Object) badQuery(s, "not an object call");
  std::string line;
  line.reserve(128);
  line += '<';
  line += kObjectElement;
  line += ' ';
  AppendPair(line, kFunction, s.function);
  line += ' ';
  appendQueryPairs(line, call, 0);
  line += ' ';
  AppendPair(line, kReturn, returnText);
  line += ' ';
  AppendPair(line, kReturnType, std::to_string(returnType));
  line += "/>";
  return line;
}

std::string ErrorLine(const TraceQuery& call, int number, std::string_view description) {
  const OpShape& s = Shape(call.op);
  std::string line;
  line.reserve(128);
  line += '<';
  line += ElementName(s.element);
  line += ' ';
  AppendPair(line, kFunction, s.function);
  line += ' ';
  appendQueryPairs(line, call, 0);
  line += ' ';
  AppendPair(line, kError, std::to_string(number));
  line += ' ';
  AppendPair(line, kDescription, description);
  line += "/>";
  return line;
}

}  // namespace qxsim::trace
