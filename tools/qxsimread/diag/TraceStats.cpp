#include "qxsimread/Progress.h"
#include "qxsimread/diag/TraceStats.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "intake/Encoding.h"
#include "intake/TraceRepair.h"
#include "platform/Environment.h"
#include "platform/FilePieces.h"
#include "qxsimread/HostRun.h"
#include "intake/TraceExtract.h"
#include "qxsimread/diag/TextTable.h"
#include "simaccess/TraceFormat.h"
#include "simaccess/TraceTokenizer.h"

namespace qxsim::tool::diag {

namespace {

namespace attr = trace::attr;

// Keys looked up by string_view, so counting an element allocates nothing
// once its keys have been seen.
struct KeyHash {
  using is_transparent = void;
  // Lookup by string_view needs both is_transparent here and std::equal_to<> in the maps below;
  // with either gone, find would demand a std::string.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class T>
using KeyMap = std::unordered_map<std::string, T, KeyHash, std::equal_to<>>;
using KeySet = std::unordered_set<std::string, KeyHash, std::equal_to<>>;

// Finds or creates the counter for a key. The reference stays valid while other keys are added,
// because unordered_map does not move its elements on a rehash. Recent and recentKinds keep such
// addresses, so nothing may be erased from these maps during a scan.
template <class T>
T& at(KeyMap<T>& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) it = map.emplace(std::string(key), T{}).first;
  return it->second;
}

// Enough of a comment's text to tell its kind and group its errors by.
constexpr size_t kMaxCommentText = 4096;
// This cap and the next limit the samples quoted, not the counts: an error seen on 50 objects is
// counted 50 times and names three of them.
constexpr size_t kMaxErrorObjects = 3;
constexpr size_t kMaxMalformedListed = 10;
// Size of the fixed arrays that parseTag fills; an element with a 17th attribute is reported as
// malformed.
constexpr size_t kMaxAttributes = 16;

std::string_view trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Equal texts, compared in place: the keys of a line are short and most
// often equal to the last line's, where a call to memcmp costs more than
// the comparison.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool same(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char *x = a.data(), *y = b.data();
  // Words, the last one overlapping the one before: no loop over bytes.
  const auto word = [](const char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const auto half = [](const char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8)
      if (word(x + i) != word(y + i)) return false;
    return word(x + n - 8) == word(y + n - 8);
  }
  if (n >= 4) return half(x) == half(y) && half(x + n - 4) == half(y + n - 4);
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool startsWith(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && same(s.substr(0, head.size()), head);
}

// A line that the log's writer only ever begins with markup: seen inside a
// comment, it means the comment block was torn off before its end.
bool beginsMarkup(std::string_view line) {
  if (line.empty() || line.front() != '<') return false;  // the comment's own text lines
  for (std::string_view head : {"<SimFile", "</SimFile>", "<Database ", "<Object ", "<!--", "<?xml"})
    if (startsWith(line, head)) return true;
  return false;
}

// The routine that wrote a comment block: its first word. The result
// listings of the stream transfer are indented further than any routine's
// own text and are counted together.
std::string_view commentKind(std::string_view body) {
  const size_t indent = body.find_first_not_of(' ');
  if (indent == std::string_view::npos) return "(empty)";
  if (indent >= 4) return "(result listing)";
  body.remove_prefix(indent);
  size_t n = 0;
  while (n < body.size() && trace::token::Is(body[n], trace::token::kNameChar) && body[n] != ':' &&
         body[n] != '.' && body[n] != '-')
    ++n;
  return n == 0 ? "(other)" : body.substr(0, n);
}

// The lines a loss block counts; none for any other block, told by its
// first letter before the whole text is looked at.
std::optional<uint64_t> linesLost(std::string_view text) {
  size_t lead = 0;
  while (lead < text.size() && (text[lead] == ' ' || text[lead] == '\t')) ++lead;
  if (lead == text.size() || text[lead] != tool::kLossPrefix.front()) return std::nullopt;
  return tool::linesLostIn(text);
}

struct Attribute {
  std::string_view name;
  std::string_view value;
};

// What is known of one class from its Object elements. names holds each distinct object name once,
// so its size is the number of objects and its memory grows with them; attributes counts elements
// by PropName, and elements without one appear in `elements` alone.
struct ClassData {
  uint64_t elements = 0;
  KeySet names;
  KeyMap<uint64_t> attributes;
};

// The order is that of the map, which for a hash map is arbitrary; callers sort the result before
// it is shown.
template <class Map>
std::vector<Tally> tallies(const Map& map) {
  std::vector<Tally> out;
  out.reserve(map.size());
  for (const auto& [k, n] : map) out.push_back({k, n});
  return out;
}

// Ties are broken by key, so equal counts come out in the same order on each run whatever the hash
// order was.
void mostFirst(std::vector<Tally>& v) {
  std::sort(v.begin(), v.end(), [](const Tally& a, const Tally& b) {
    return a.count != b.count ? a.count > b.count : a.key < b.key;
  });
}

}  // namespace

bool unescapeValue(std::string_view raw, std::string& out) {
  out.clear();
  out.reserve(raw.size());
  return trace::AppendUnescaped(out, raw);
}

// Splits a message of one fixed wording. "The attribute (FLOW) for object P1 defined on Pump can
// not be accessed" gives attribute FLOW, object P1 and class Pump. `out` is written only when all
// parts were found, which countError relies on.
bool parseAccessError(std::string_view message, AccessError& out) {
  message = trimmed(message);
  static constexpr std::string_view kHead = "The attribute (", kObject = ") for object ",
                                    kOn = " defined on ", kTail = " can not be accessed";
  // The size test makes sure that head and tail do not overlap; without it the length computed for
  // body could wrap around.
  if (!startsWith(message, kHead) || message.size() < kHead.size() + kTail.size() ||
      message.substr(message.size() - kTail.size()) != kTail)
    return false;
  const std::string_view body = message.substr(kHead.size(), message.size() - kHead.size() - kTail.size());
  // Both separators are searched from the right, so an attribute text that itself contains ") for
  // object " is kept whole.
  const size_t object = body.rfind(kObject);
  if (object == std::string_view::npos) return false;
  const size_t on = body.rfind(kOn);
  // " defined on " has to follow the object part; otherwise the length taken for the object below
  // would wrap around.
  if (on == std::string_view::npos || on < object + kObject.size()) return false;
  out.attribute = std::string(body.substr(0, object));
  out.objectId = std::string(body.substr(object + kObject.size(), on - object - kObject.size()));
  out.className = std::string(body.substr(on + kOn.size()));
  return true;
}

struct TraceScanner::State {
  TraceStats stats;
  std::string carry;  // the unfinished line of the previous piece, at most kMaxLine
  // Set when bytes of the line were dropped. The length of carry cannot tell this, since a line of
  // exactly kMaxLine bytes fills it without losing anything.
  bool carryLong = false;

  // Comment block in progress.
  bool inComment = false;
  uint64_t commentLine = 0;
  std::string commentText;
  // The block's kind is told by its first line alone; only an error block
  // needs the lines after it (its message).
  bool commentSettled = false;
  bool commentHasText = false;  // a line of text came: the first one is in commentText

  int current = -1;  // index of the opening being read, -1 outside one

  // A piece of a file scanned on its own (scanFile's threads) begins in
  // whatever opening the text before it left open: what falls to that
  // opening is kept here until the pieces are put together in order. Such a
  // piece counts its lines from 1; it begins outside a comment block, which
  // holds when its first line begins with markup (see absorb).
  static constexpr int kInherited = -2;
  OpeningStats inherited;
  bool firstLineMarkup = false;
  // Its one `</SimFile>` read while in the inherited opening, counted as
  // malformed until it is known there was none (an index into
  // firstMalformed, or npos when the list was full).
  bool orphanClose = false;
  size_t orphanIndex = std::string::npos;
  // Something this piece cannot settle alone: it is read again in order.
  bool unsure = false;
  uint64_t bomLine = 1;  // the line a byte order mark may begin (0: none)
  size_t listed = kMaxMalformedListed;

  // Counts of known functions, indexed by trace::Op, so the common case needs no map lookup.
  std::array<uint64_t, trace::kOpCount> opCounts{};
  KeyMap<uint64_t> functions;  // "Element\nFunction" of functions the system never calls
  KeyMap<uint64_t> classes;    // elements by ClassName
  KeyMap<ClassData> objectClasses;
  KeyMap<uint64_t> commentKinds;
  // Keyed by attribute and class, so the same failure on many objects becomes one group. An
  // ordered map is used because a pair has no standard hash.
  std::map<std::pair<std::string, std::string>, ErrorGroup> accessErrors;
  KeyMap<ErrorGroup> otherErrors;

  // Filled by parseTag for one tag at a time. A value views either the line or the buffer of the
  // same index in `unescaped`, so it is good until the next parseTag or until the line's bytes go
  // away.
  std::array<Attribute, kMaxAttributes> attrs{};
  std::array<std::string, kMaxAttributes> unescaped;
  size_t attrCount = 0;
  std::string key;  // scratch for compound keys

  // Of the text so far: well-formed UTF-8 up to the bytes of a sequence a
  // piece may have cut (kept for the next piece).
  std::string utf8Tail;
  bool utf8 = true;

  void checkUtf8(std::string_view bytes) {
    if (!utf8) return;
    if (!utf8Tail.empty()) {
      const std::string joined = utf8Tail + std::string(bytes.substr(0, 3));
      const size_t ok = validUtf8Prefix(joined);
      if (ok < utf8Tail.size()) {  // the cut sequence is not whole yet, or never was one
        if (joined.size() >= 4 || ok > 0) utf8 = false;
        else utf8Tail = joined;  // every byte of this short piece
        return;
      }
      bytes.remove_prefix(ok - utf8Tail.size());
      utf8Tail.clear();
    }
    const size_t ok = validUtf8Prefix(bytes);
    if (ok == bytes.size()) return;
    if (bytes.size() - ok < 4) utf8Tail.assign(bytes.substr(ok));  // perhaps a sequence the piece cut
    else utf8 = false;
  }

  void feed(std::string_view bytes);
  // Begins a piece scanned on its own, at the start of the file or not.
  void beginPiece(bool atFileStart);
  // The figures of the piece `p` that follows this text, added as if this
  // scan had read it; false (nothing added) when `p` cannot be read apart
  // from the text before it (then this scan feeds its bytes itself).
  bool absorb(State& p);
  TraceStats finish();

  void repaired(uint64_t line) {
    ++stats.repaired;
    if (stats.firstRepaired.size() < listed) stats.firstRepaired.push_back(line);
  }

  void malformed(uint64_t line, std::string why) {
    ++stats.malformed;
    if (stats.firstMalformed.size() < listed) stats.firstMalformed.push_back({line, std::move(why)});
  }

  // The attributes the summary reads, found once while the tag is parsed.
  enum Slot : uint8_t { kFunctionSlot, kClassSlot, kNameSlot, kPropSlot, kFileSlot, kSlots };
  // A slot whose data() is null was not given in the tag; one given as "" has a non-null pointer
  // and size 0. element() depends on this difference for PropName.
  std::array<std::string_view, kSlots> slots{};

  // Told apart by length and first letter first: every attribute of every
  // element comes through here.
  static std::optional<Slot> slotOf(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, Slot>, kSlots> kSlotNames{
        {{attr::kFunction, kFunctionSlot},
         {attr::kClassName, kClassSlot},
         {attr::kName, kNameSlot},
         {attr::kPropName, kPropSlot},
         {attr::kFilename, kFileSlot}}};
    for (const auto& [n, slot] : kSlotNames)
      if (n.size() == name.size() && n.front() == name.front() && n == name) return slot;
    return std::nullopt;
  }

  std::string_view value(Slot slot) const { return slots[slot]; }

  OpeningStats* opening() {
    if (current == kInherited) return &inherited;
    return current < 0 ? nullptr : &stats.openings[static_cast<size_t>(current)];
  }

  void appendComment(std::string_view text) {
    if (commentSettled || commentText.size() >= kMaxCommentText) return;
    if (!text.empty() && !commentHasText && commentText.size() + 1 + text.size() < kMaxCommentText) {
      // The first line of text, whole: unless it begins an error, it tells
      // all that is counted of the block, which is settled here.
      std::string_view first = text;
      if (startsWith(first, "     ")) first.remove_prefix(5);
      if (!startsWith(first, "Error:")) {
        commentSettled = true;
        settledKind = recentKindOf(first);
        if (!settledKind) settledKind = kindEntry(commentKind(first));
        settledLost = linesLost(first);
        return;
      }
    }
    if (!commentText.empty() || text.empty()) commentText += '\n';
    commentText.append(text.substr(0, kMaxCommentText - std::min(kMaxCommentText, commentText.size())));
    if (!text.empty() && !commentHasText) {
      commentHasText = true;
      std::string_view first = text;
      if (startsWith(first, "     ")) first.remove_prefix(5);
      commentSettled = !startsWith(first, "Error:");
    }
  }

  void beginComment(uint64_t lineNo) {
    inComment = true;
    commentLine = lineNo;
    commentText.clear();
    commentSettled = false;
    commentHasText = false;
    settledKind = nullptr;
  }

  void endComment() {
    inComment = false;
    ++stats.comments;
    if (OpeningStats* o = opening()) ++o->comments;
    if (settledKind) {
      ++settledKind->second;
      countLoss(settledLost);
    } else {
      // The block's own lines are "<!--", five blanks and the text, "     -->".
      std::string_view body = commentText;
      while (!body.empty() && (body.front() == '\n')) body.remove_prefix(1);
      const size_t eol = body.find('\n');
      std::string_view first = body.substr(0, eol);
      if (startsWith(first, "     ")) first.remove_prefix(5);
      if (startsWith(first, "Error:")) {
        countError(trimmed(body.substr(body.find("Error:") + 6)));
        countKind("Error");
      } else {
        KindEntry* kind = recentKindOf(first);
        ++(kind ? kind : kindEntry(commentKind(first)))->second;
        countLoss(linesLost(first));
      }
    }
    commentText.clear();
    commentSettled = false;
    commentHasText = false;
    settledKind = nullptr;
  }

  void countLoss(std::optional<uint64_t> lost) {
    if (!lost) return;
    if (OpeningStats* o = opening()) {
      o->damaged = true;
      o->linesLost += *lost;
    }
  }

  // The writers' blocks come in a few kinds, in runs: the last few kinds
  // are kept at hand, so a block costs no lookup.
  using KindEntry = KeyMap<uint64_t>::value_type;
  std::array<std::pair<std::string, KindEntry*>, 4> recentKinds{};
  size_t nextKind = 0;
  // Of the block being read once its first line told its kind.
  KindEntry* settledKind = nullptr;
  std::optional<uint64_t> settledLost;

  // The counter of the kind `first` names when it is a word a recent block
  // began with too (as commentKind reads it); null otherwise. Spares the
  // look at each letter.
  KindEntry* recentKindOf(std::string_view first) {
    auto wordLetter = [](char c) {
      return trace::token::Is(c, trace::token::kNameChar) && c != ':' && c != '.' && c != '-';
    };
    if (first.empty() || !wordLetter(first.front())) return nullptr;
    for (auto& [k, counter] : recentKinds)
      if (counter && startsWith(first, k) && (first.size() == k.size() || !wordLetter(first[k.size()])))
        return counter;
    return nullptr;
  }

  KindEntry* kindEntry(std::string_view kind) {
    for (auto& [k, entry] : recentKinds)
      if (entry && same(k, kind)) return entry;
    auto& slot = recentKinds[nextKind++ % recentKinds.size()];
    slot.first.assign(kind);
    auto it = commentKinds.find(kind);
    if (it == commentKinds.end()) it = commentKinds.emplace(std::string(kind), 0).first;
    slot.second = &*it;
    return slot.second;
  }

  void countKind(std::string_view kind) { ++kindEntry(kind)->second; }

  // Puts the message into its group, by attribute and class if it has the access wording and by
  // its full text if not. The names of a group are filled in when its count is still 0, that is,
  // when the lookup has just created it.
  void countError(std::string_view message) {
    ++stats.errors;
    if (OpeningStats* o = opening()) ++o->errors;
    AccessError e;
    ErrorGroup* g;
    if (parseAccessError(message, e)) {
      g = &accessErrors[{e.attribute, e.className}];
      if (g->count == 0) {
        g->attribute = e.attribute;
        g->className = e.className;
      }
    } else {
      g = &at(otherErrors, message);
      if (g->count == 0) g->message = std::string(message);
    }
    ++g->count;
    // objectId is empty for messages without the access wording, so only access groups collect
    // objects. The first three distinct ones are kept, in the order they appeared.
    if (!e.objectId.empty() && g->objects.size() < kMaxErrorObjects &&
        std::find(g->objects.begin(), g->objects.end(), e.objectId) == g->objects.end())
      g->objects.push_back(e.objectId);
  }

  // What a line the tokenizer cannot read is said to hold.
  static std::string why(const trace::TraceTokenizer& units) {
    const std::string element(units.Name()), attribute(units.AttributeName());
    switch (units.Fault()) {
      case trace::TokenFault::kNone:
      case trace::TokenFault::kNoName: return "\"<\" that begins no element";
      case trace::TokenFault::kTagUnfinished: return "element <" + element + "> not finished on its line";
      case trace::TokenFault::kSlashInTag: return "\"/\" inside element <" + element + ">";
      case trace::TokenFault::kNoBlank:
      case trace::TokenFault::kNotAttribute:
        return "element <" + element + "> holds something that is no attribute";
      case trace::TokenFault::kNoQuotedValue:
        return "attribute " + attribute + " of <" + element + "> has no quoted value";
      case trace::TokenFault::kValueUnfinished: return "value of " + attribute + " not closed on its line";
      case trace::TokenFault::kLtInValue: return "\"<\" inside the value of " + attribute;
      case trace::TokenFault::kBadEndTag: return "unexpected end tag";
      case trace::TokenFault::kDeclarationUnfinished: return "declaration not finished on its line";
    }
    return "unreadable markup";
  }

  // Reads the attributes of the start tag the tokenizer is at up to its
  // end; false with the reason in `why`. A line cut at kMaxLine ends `cut`
  // inside its last value: the element is taken with what came before (the
  // keys come before the Return), as an empty one.
  bool readTag(trace::TraceTokenizer& units, bool& empty, std::string& why, bool cut) {
    const std::string_view name = units.Name();
    attrCount = 0;
    slots = {};
    trace::AttributeView a;
    while (units.NextAttribute(a)) {
      if (attrCount == kMaxAttributes) {
        why = "element <" + std::string(name) + "> has too many attributes";
        return false;
      }
      Attribute& at = attrs[attrCount];
      at.name = a.name;
      if (!(a.holds & trace::kHoldsReference)) {
        at.value = a.raw;
      } else {
        if (!unescapeValue(a.raw, unescaped[attrCount])) {
          why = "unknown reference in the value of " + std::string(a.name);
          return false;
        }
        at.value = unescaped[attrCount];
      }
      for (size_t k = 0; k < attrCount; ++k)
        if (attrs[k].name.size() == a.name.size() && attrs[k].name.front() == a.name.front() &&
            attrs[k].name == a.name) {
          why = "attribute " + std::string(a.name) + " given twice";
          return false;
        }
      if (const std::optional<Slot> slot = slotOf(a.name)) slots[*slot] = at.value;
      ++attrCount;
    }
    const trace::TokenFault fault = units.Fault();
    if (fault == trace::TokenFault::kNone) {
      empty = units.SelfClosing();
      return true;
    }
    if (cut && (fault == trace::TokenFault::kTagUnfinished || fault == trace::TokenFault::kValueUnfinished)) {
      empty = true;
      return true;
    }
    why = State::why(units);
    return false;
  }

  void openingLine(uint64_t line) {
    if (OpeningStats* o = opening()) o->lastLine = line - 1;  // never closed
    OpeningStats o;
    o.number = static_cast<int>(stats.openings.size()) + 1;
    o.file = std::string(value(kFileSlot));
    o.firstLine = o.lastLine = line;
    stats.openings.push_back(std::move(o));
    current = static_cast<int>(stats.openings.size()) - 1;
  }

  // The counters of the last class and attribute seen: the calls of one
  // object, and of one attribute, come in runs, so most elements need no
  // lookup at all.
  struct Recent {
    std::string className;
    uint64_t* classCount = nullptr;
    ClassData* objectClass = nullptr;
    std::string id, propName;
    uint64_t* propCount = nullptr;
    std::array<std::pair<std::string, uint64_t*>, 4> functions{};
    size_t nextFunction = 0;
  };
  // One for each element kind, so a Database call between two Object calls does not push out what
  // is remembered of the object.
  Recent recentDatabase, recentObject;

  // The counter of a function, the last few of each element kept at hand:
  // an opening calls a handful of functions over and over.
  uint64_t* functionCounter(Recent& r, bool object, std::string_view name, std::string_view function) {
    for (auto& [f, counter] : r.functions)
      if (counter && same(f, function)) return counter;
    auto& slot = r.functions[r.nextFunction++ % r.functions.size()];
    slot.first.assign(function);
    if (const auto op = trace::FindOp(object ? trace::Element::Object : trace::Element::Database, function)) {
      slot.second = &opCounts[static_cast<size_t>(*op)];
    } else {
      key.assign(name);
      key += '\n';
      key += function;
      slot.second = &at(functions, key);
    }
    return slot.second;
  }

  void element(std::string_view name) {
    ++stats.elements;
    if (OpeningStats* o = opening()) ++o->elements;
    else ++stats.outsideOpenings;
    const bool object = same(name, trace::kObjectElement);
    const std::string_view function = value(kFunctionSlot), className = value(kClassSlot);
    Recent& r = object ? recentObject : recentDatabase;
    ++*functionCounter(r, object, name, function);
    if (!r.classCount || !same(r.className, className)) {
      r.className.assign(className);
      r.classCount = &at(classes, className);
      r.objectClass = object ? &at(objectClasses, className) : nullptr;
      r.id.clear();
      r.propCount = nullptr;
    }
    ++*r.classCount;
    if (!object) return;
    ClassData& c = *r.objectClass;
    ++c.elements;
    const std::string_view id = value(kNameSlot);
    if (!same(r.id, id) || c.names.empty()) {
      r.id.assign(id);
      if (c.names.find(id) == c.names.end()) c.names.emplace(id);
    }
    if (!slots[kPropSlot].data()) return;  // no PropName (Status)
    const std::string_view prop = value(kPropSlot);
    if (!r.propCount || !same(r.propName, prop)) {
      r.propName.assign(prop);
      r.propCount = &at(c.attributes, prop);
    }
    ++*r.propCount;
  }

  // The names of the attributes a call line carries, matched where they
  // stand; the first kSlots are the ones the summary reads.
  static constexpr std::array<std::string_view, 8> kKnownNames{
      attr::kFunction, attr::kClassName, attr::kName, attr::kPropName,
      attr::kFilename, attr::kIndex, attr::kReturnType, attr::kReturn};
  static_assert(kSlots == 5);
  // Names of a call line's other attributes, for telling one given twice
  // (kept here: filling a fresh array per line costs more than the line).
  std::array<std::string_view, kMaxAttributes> otherNames;

  // A line that is one call and nothing else, its values free of
  // references, counted without the general reading; false, having counted
  // nothing, for every other line (the general reading takes it).
  bool callLine(std::string_view text) {
    using Unit = trace::TraceTokenizer::Unit;
    trace::TraceTokenizer units(text);
    if (units.Next() != Unit::kStartTag) return false;
    const std::string_view name = units.Name();
    if (!same(name, trace::kObjectElement) && !same(name, trace::kDatabaseElement)) return false;
    slots = {};
    const char* knownAt = nullptr;
    size_t knownId = 0;
    auto known = [&](const char* p, const char* end) -> size_t {
      const size_t room = static_cast<size_t>(end - p);
      size_t id;
      switch (*p) {  // the one name each letter can begin, but F and R
        case 'F': id = room > 1 && p[1] == 'u' ? 0 : 4; break;
        case 'C': id = 1; break;
        case 'N': id = 2; break;
        case 'P': id = 3; break;
        case 'I': id = 5; break;
        case 'R': id = room > 6 && p[6] == 'T' ? 6 : 7; break;
        default: knownAt = nullptr; return 0;
      }
      const std::string_view k = kKnownNames[id];
      if (room < k.size() || !same(std::string_view(p, k.size()), k)) {
        knownAt = nullptr;
        return 0;
      }
      knownAt = p;
      knownId = id;
      return k.size();
    };
    uint32_t seen = 0;
    size_t count = 0, others = 0;
    bool plain = true;
    auto take = [&](const trace::AttributeView& a) {
      if (++count > kMaxAttributes || (a.holds & trace::kHoldsReference)) return plain = false;
      if (a.name.data() == knownAt && a.name.size() == kKnownNames[knownId].size()) {
        if (seen & (1u << knownId)) return plain = false;
        seen |= 1u << knownId;
        if (knownId < kSlots) slots[knownId] = a.raw;
        return true;
      }
      for (size_t k = 0; k < others; ++k)
        if (same(otherNames[k], a.name)) return plain = false;
      otherNames[others++] = a.name;
      return true;
    };
    if (!units.ForEachAttribute(known, take) || !plain || !units.SelfClosing() || units.Next() != Unit::kEnd)
      return false;
    element(name);
    return true;
  }

  void line(std::string_view text, uint64_t lineNo, bool isLong) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (isLong) ++stats.longLines;
    if (lineNo == bomLine && startsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);  // a UTF-8 byte order mark
    if (lineNo == 1) firstLineMarkup = beginsMarkup(text);
    if (OpeningStats* o = opening()) o->lastLine = lineNo;
    size_t pos = 0;
    if (!inComment && !isLong) {
      if (same(text, "<!--")) {  // how the writers open every block
        beginComment(lineNo);
        appendComment({});
        return;
      }
      if (callLine(text)) return;
    }
    if (inComment) {
      if (beginsMarkup(text)) {
        malformed(commentLine, "comment block never ends");
        endComment();
      } else {
        const char* const close = simd::Find(text.data(), text.data() + text.size(), "-->");
        const size_t end = static_cast<size_t>(close - text.data());
        appendComment(text.substr(0, end));
        if (end == text.size()) return;
        endComment();
        pos = end + 3;
      }
    }
    markup(text, pos, lineNo, isLong);
  }

  // The elements and comments of a line from `pos` on. A line that is not
  // whole markup from its start is given to the log's repair, which mends
  // what older writers left unescaped: a mended line counts as what it
  // mends into.
  bool repairing = false;

  void badLine(std::string_view text, uint64_t lineNo, bool isLong, std::string why, bool fromStart) {
    if (fromStart && !repairing) {
      RepairState state;
      const RepairedLine mended = repairLine(text, state);
      if (mended.fate == LineFate::Repaired) {
        const uint64_t before = stats.malformed;
        repairing = true;
        markup(mended.text, 0, lineNo, isLong);
        repairing = false;
        if (stats.malformed == before) repaired(lineNo);
        return;
      }
    }
    malformed(lineNo, std::move(why));
  }

  void markup(std::string_view text, size_t pos, uint64_t lineNo, bool isLong) {
    using Unit = trace::TraceTokenizer::Unit;
    if (pos == text.size()) return;  // a block's last line
    const bool fromStart = pos == 0;
    const size_t first = text.find_first_not_of(" \t");
    trace::TraceTokenizer units(text.substr(pos));
    // Only a line that is bad from its first markup on can be repaired.
    auto bad = [&](std::string why) {
      badLine(text, lineNo, isLong, std::move(why), fromStart && pos + units.UnitOffset() == first);
    };
    while (true) {
      switch (units.Next()) {
        case Unit::kEnd: return;
        case Unit::kText: return bad("text outside any element or comment");
        case Unit::kUnreadable: return bad(why(units));
        case Unit::kDeclaration: break;
        case Unit::kComment:
          beginComment(lineNo);
          appendComment(units.Text());
          if (!units.Closed()) return;
          endComment();
          break;
        case Unit::kEndTag:
          if (units.Name() != trace::kSimFileElement) return bad("unexpected end tag");
          if (current == kInherited) {
            unsure = unsure || repairing;
            orphanClose = true;
            orphanIndex = stats.firstMalformed.size() < listed ? stats.firstMalformed.size() : std::string::npos;
            malformed(lineNo, "</SimFile> without its opening");
          }
          if (OpeningStats* o = opening()) {
            o->closed = true;
            o->lastLine = lineNo;
            current = -1;
          } else {
            malformed(lineNo, "</SimFile> without its opening");
          }
          break;
        case Unit::kStartTag: {
          const std::string_view name = units.Name();
          bool empty = false;
          std::string reason;
          if (!readTag(units, empty, reason, isLong)) return bad(std::move(reason));
          if (name == trace::kSimFileElement) {
            openingLine(lineNo);
            if (empty) {
              stats.openings.back().closed = true;
              current = -1;
            }
          } else if ((name == trace::kDatabaseElement || name == trace::kObjectElement) && empty) {
            element(name);
          } else {
            return bad("element <" + std::string(name) + "> is no call of the trace");
          }
          if (units.Fault() != trace::TokenFault::kNone) return;  // the line was cut in it
          break;
        }
      }
    }
  }
};

void TraceScanner::State::feed(std::string_view bytes) {
  stats.bytes += bytes.size();
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const char* from = begin;  // where the line being found begins
  // A line of this piece ends at `nl`; the carry holds what came of it in
  // pieces before.
  auto ended = [&](const char* nl) {
    const std::string_view piece(from, static_cast<size_t>(nl - from));
    ++stats.lines;
    if (carry.empty() && !carryLong) {
      line(piece.substr(0, kMaxLine), stats.lines, piece.size() > kMaxLine);
    } else {
      const size_t room = kMaxLine - std::min(kMaxLine, carry.size());
      if (piece.size() > room) carryLong = true;
      carry.append(piece.substr(0, room));
      line(carry, stats.lines, carryLong);
      carry.clear();
      carryLong = false;
    }
    from = nl + 1;
  };
  // The line ends found 64 bytes at a time, and whether the bytes are ASCII
  // on the way: then their UTF-8 needs no look of its own.
  uint64_t high = 0;
  const char* p = begin;
  for (; end - p >= 64; p += 64)
    for (uint64_t bits = simd::Mask64(p, '\n', high); bits; bits &= bits - 1)
      ended(p + std::countr_zero(bits));
  for (; p < end; ++p) {
    high |= static_cast<unsigned char>(*p) >> 7;
    if (*p == '\n') ended(p);
  }
  if (high || !utf8Tail.empty()) checkUtf8(bytes);
  const std::string_view rest(from, static_cast<size_t>(end - from));
  const size_t room = kMaxLine - std::min(kMaxLine, carry.size());
  if (rest.size() > room) carryLong = true;
  carry.append(rest.substr(0, room));
}

void TraceScanner::State::beginPiece(bool atFileStart) {
  current = kInherited;
  listed = kMaxMalformedListed + 1;  // one may turn out no fault (orphanClose)
  if (!atFileStart) bomLine = 0;
}

namespace {

template <class Map>
void addCounts(Map& into, Map& from) {
  for (auto& [k, n] : from) at(into, k) += n;
}

// The first few distinct identifiers of both, `into`'s first.
void addObjects(std::vector<std::string>& into, std::vector<std::string>& from) {
  for (std::string& id : from)
    if (into.size() < kMaxErrorObjects && std::find(into.begin(), into.end(), id) == into.end())
      into.push_back(std::move(id));
}

void addGroup(ErrorGroup& into, ErrorGroup& from) {
  if (into.count == 0) {
    into.attribute = std::move(from.attribute);
    into.className = std::move(from.className);
    into.message = std::move(from.message);
  }
  into.count += from.count;
  addObjects(into.objects, from.objects);
}

}  // namespace

bool TraceScanner::State::absorb(State& p) {
  if (!carry.empty() || carryLong || p.unsure) return false;
  if (p.stats.lines > 0 && inComment) {
    if (!p.firstLineMarkup) return false;  // it began inside this block
    malformed(commentLine, "comment block never ends");
    endComment();
  }
  const uint64_t base = stats.lines;
  TraceStats& t = p.stats;
  // What fell to the opening the piece began in.
  OpeningStats* o = opening();
  if (p.orphanClose && o) {
    --t.malformed;
    if (p.orphanIndex != std::string::npos)
      t.firstMalformed.erase(t.firstMalformed.begin() + static_cast<std::ptrdiff_t>(p.orphanIndex));
  }
  if (o) {
    OpeningStats& i = p.inherited;
    if (t.lines > 0) o->lastLine = base + i.lastLine;
    o->closed = o->closed || i.closed;
    o->elements += i.elements;
    o->comments += i.comments;
    o->errors += i.errors;
    o->damaged = o->damaged || i.damaged;
    o->linesLost += i.linesLost;
  } else {
    stats.outsideOpenings += p.inherited.elements;
  }
  if (p.current != kInherited) current = p.current < 0 ? -1 : static_cast<int>(stats.openings.size()) + p.current;
  const int before = static_cast<int>(stats.openings.size());
  for (OpeningStats& n : t.openings) {
    n.number += before;
    n.firstLine += base;
    n.lastLine += base;
    stats.openings.push_back(std::move(n));
  }

  stats.bytes += t.bytes;
  stats.lines += t.lines;
  stats.elements += t.elements;
  stats.outsideOpenings += t.outsideOpenings;
  stats.comments += t.comments;
  stats.errors += t.errors;
  stats.malformed += t.malformed;
  for (MalformedLine& m : t.firstMalformed)
    if (stats.firstMalformed.size() < listed) stats.firstMalformed.push_back({m.line + base, std::move(m.why)});
  stats.repaired += t.repaired;
  for (const uint64_t l : t.firstRepaired)
    if (stats.firstRepaired.size() < listed) stats.firstRepaired.push_back(l + base);
  stats.longLines += t.longLines;

  for (size_t i = 0; i < opCounts.size(); ++i) opCounts[i] += p.opCounts[i];
  addCounts(functions, p.functions);
  addCounts(classes, p.classes);
  addCounts(commentKinds, p.commentKinds);
  for (auto& [name, c] : p.objectClasses) {
    ClassData& into = at(objectClasses, name);
    into.elements += c.elements;
    for (const std::string& id : c.names) into.names.insert(id);
    addCounts(into.attributes, c.attributes);
  }
  for (auto& [k, g] : p.accessErrors) addGroup(accessErrors[k], g);
  for (auto& [k, g] : p.otherErrors) addGroup(at(otherErrors, k), g);

  // Where the piece ended: inside a line, a comment block.
  utf8 = utf8 && p.utf8;
  utf8Tail = std::move(p.utf8Tail);
  carry = std::move(p.carry);
  carryLong = p.carryLong;
  if (p.inComment) {
    inComment = true;
    commentLine = p.commentLine + base;
    commentText = std::move(p.commentText);
    commentSettled = p.commentSettled;
    commentHasText = p.commentHasText;
    settledKind = p.settledKind ? kindEntry(p.settledKind->first) : nullptr;  // p's tables end here
    settledLost = p.settledLost;
  }
  return true;
}

TraceStats TraceScanner::State::finish() {
  if (!carry.empty() || carryLong) {
    ++stats.lines;
    line(carry, stats.lines, carryLong);
    carry.clear();
    carryLong = false;
  }
  if (inComment) {
    malformed(commentLine, "comment block never ends");
    endComment();
  }
  TraceStats& t = stats;
  t.validUtf8 = utf8 && utf8Tail.empty();
  for (size_t i = 0; i < trace::kOpCount; ++i) {
    if (opCounts[i] == 0) continue;
    const trace::OpShape& shape = trace::Shape(static_cast<trace::Op>(i));
    t.byFunction.push_back({std::string(trace::ElementName(shape.element)), std::string(shape.function), opCounts[i]});
  }
  for (const auto& [k, n] : functions) {
    const size_t cut = k.find('\n');
    t.byFunction.push_back({k.substr(0, cut), k.substr(cut + 1), n});
  }
  std::sort(t.byFunction.begin(), t.byFunction.end(), [](const FunctionTally& a, const FunctionTally& b) {
    if (a.count != b.count) return a.count > b.count;
    return std::tie(a.element, a.function) < std::tie(b.element, b.function);
  });
  t.byClass = tallies(classes);
  mostFirst(t.byClass);
  t.commentsByKind = tallies(commentKinds);
  mostFirst(t.commentsByKind);
  for (auto& [name, c] : objectClasses) {
    t.objects.push_back({name, c.names.size(), c.elements});
    if (c.attributes.empty()) continue;
    ClassAttributes a{name, tallies(c.attributes)};
    std::sort(a.attributes.begin(), a.attributes.end(), [](const Tally& x, const Tally& y) { return x.key < y.key; });
    t.attributes.push_back(std::move(a));
  }
  std::sort(t.objects.begin(), t.objects.end(),
            [](const ClassObjects& a, const ClassObjects& b) { return a.className < b.className; });
  std::sort(t.attributes.begin(), t.attributes.end(),
            [](const ClassAttributes& a, const ClassAttributes& b) { return a.className < b.className; });
  for (auto& [k, g] : accessErrors) t.errorGroups.push_back(std::move(g));
  for (auto& [k, g] : otherErrors) t.errorGroups.push_back(std::move(g));
  std::stable_sort(t.errorGroups.begin(), t.errorGroups.end(), [](const ErrorGroup& a, const ErrorGroup& b) {
    if (a.count != b.count) return a.count > b.count;
    return std::tie(a.attribute, a.className, a.message) < std::tie(b.attribute, b.className, b.message);
  });
  return std::move(t);
}

TraceScanner::TraceScanner() : s_(std::make_unique<State>()) {}
// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
TraceScanner::~TraceScanner() = default;

void TraceScanner::feed(std::string_view bytes) { s_->feed(bytes); }

TraceStats TraceScanner::finish() { return s_->finish(); }

TraceStats scanText(std::string_view text) {
  TraceScanner scanner;
  scanner.feed(text);
  return scanner.finish();
}

namespace {

// A piece of the file: where it lies, its bytes once read (into a buffer
// that begins page-aligned: the kernel copies several times faster there)
// and, once a thread has scanned it, its own figures.
struct Piece {
  std::unique_ptr<char[]> storage;  // left unfilled: only what is read is touched
  char* base = nullptr;             // storage aligned
  uint64_t offset = 0;
  size_t length = 0;
  std::string_view text;
  bool atLineStart = false, atFileStart = false;
  std::unique_ptr<TraceScanner::State> scanned;
  std::exception_ptr failed;
  int readError = 0;  // errno of a read that failed
  bool done = false;
};

// Up to `size` bytes from `offset` on into `buffer`: the count, fewer only
// at the end; -1 (errno set) when the read fails.
std::ptrdiff_t readAt(const FileHandle& file, uint64_t offset, char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    const std::ptrdiff_t n = readPieceOrFailure(file, buffer + got, size - got, offset + got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(got);
}

}  // namespace

// Reads the file in pieces, each read and scanned by one of `threads`
// threads on its own, and puts the pieces together in file order. Where a
// piece ends is chosen from a short look at the bytes before its nominal
// end: before a line that begins with markup where there is one, the one
// place where the reading does not depend on what came before but for the
// opening left open. A piece cut elsewhere, or one the text before it leaves
// inside a comment block, is read again, in order, after the pieces before it.
std::optional<TraceStats> scanFile(const std::string& path, std::string& error, const ScanOptions& options) {
  using State = TraceScanner::State;
  ReadOpening opening;
  const FileHandle file = openForPieces(path, opening);
  if (!file.valid()) {
    error = opening.why == ReadOpenFailure::NotRegular ? "not a regular file" : "cannot open: " + opening.problem;
    return std::nullopt;
  }
  const uint64_t size = opening.size;
  const size_t readSize = std::max<size_t>(options.pieceBytes, 2);
  const size_t look = std::min<size_t>(readSize / 2, 64 << 10);  // the bytes looked at for a cut
  constexpr size_t kAlign = 4096;
  // A file of a piece or two is read as it comes.
  const size_t threads = size / readSize >= 2 ? options.threads : 0;
  const size_t inFlight = std::max<size_t>(2 * threads, 1);

  std::vector<Piece> pieces(inFlight);
  auto storage = [&](Piece& p) {
    if (p.storage) return;  // made when first needed: a small file needs few
    p.storage.reset(new char[readSize + kAlign]);
    const auto from = reinterpret_cast<uintptr_t>(p.storage.get());
    p.base = p.storage.get() + ((kAlign - from % kAlign) % kAlign);
  };

  State whole;
  std::mutex mutex;
  std::condition_variable ready, scanned;
  std::deque<size_t> queue;  // pieces placed and not yet read
  bool stop = false;

  // Reads a piece, and scans it when it begins at a line.
  auto fill = [&file](Piece& p) {
    const std::ptrdiff_t got = readAt(file, p.offset, p.base, p.length);
    if (got < 0) {
      p.readError = errno;
      return;
    }
    p.text = std::string_view(p.base, static_cast<size_t>(got));
    if (!p.atLineStart) return;  // read in order
    auto s = std::make_unique<State>();
    s->beginPiece(p.atFileStart);
    s->feed(p.text);
    p.scanned = std::move(s);
  };
  std::vector<std::thread> workers;
  auto work = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      ready.wait(lock, [&] { return stop || !queue.empty(); });
      if (queue.empty()) return;
      Piece& p = pieces[queue.front()];
      queue.pop_front();
      lock.unlock();
      try {
        fill(p);
      } catch (...) {
        p.failed = std::current_exception();
      }
      lock.lock();
      p.done = true;
      scanned.notify_all();
    }
  };
  // The threads end however this does.
  struct Halt {
    std::function<void()> f;
    ~Halt() { f(); }
  } halt{[&] {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    ready.notify_all();
    for (std::thread& t : workers) t.join();
  }};
  for (size_t i = 0; i < threads; ++i) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: the pieces are read here
    }
  }

  std::vector<char> probe(look);
  uint64_t placed = 0, done = 0;  // where the next piece begins; bytes put together
  bool nextAtLine = true, allPlaced = false;
  size_t next = 0, oldest = 0, reading = 0;  // ring indices; `reading` pieces in flight
  // Places the next piece: from `placed` to a cut near a piece further on.
  auto place = [&]() -> bool {
    Piece& p = pieces[next];
    storage(p);
    p.offset = placed;
    p.atLineStart = nextAtLine;
    p.atFileStart = placed == 0;
    uint64_t end = size;
    if (size - placed <= readSize) {
      allPlaced = true;
    } else {
      // The last line that begins with markup, then the last line start,
      // then the nominal end, among the last `look` bytes.
      const uint64_t nominal = placed + readSize, from = nominal - look;
      const std::ptrdiff_t got = readAt(file, from, probe.data(), look);
      if (got < 0) {
        error = std::string("cannot read: ") + std::strerror(errno);
        return false;
      }
      const std::string_view text(probe.data(), static_cast<size_t>(got));
      size_t cut = std::string_view::npos, anyLine = std::string_view::npos;
      for (size_t nl = text.size(); nl > 0;) {
        nl = text.rfind('\n', nl - 1);
        if (nl == std::string_view::npos) break;
        if (anyLine == std::string_view::npos) anyLine = nl + 1;
        if (beginsMarkup(text.substr(nl + 1))) {
          cut = nl + 1;
          break;
        }
      }
      if (cut == std::string_view::npos) cut = anyLine;
      nextAtLine = cut != std::string_view::npos;
      end = nextAtLine ? from + cut : nominal;
    }
    p.length = static_cast<size_t>(end - placed);
    placed = end;
    p.text = {};
    p.done = false;
    p.scanned.reset();
    p.failed = nullptr;
    p.readError = 0;
    if (workers.empty()) {
      fill(p);
      p.done = true;
    } else {
      std::lock_guard lock(mutex);
      queue.push_back(next);
      ready.notify_one();
    }
    next = (next + 1) % pieces.size();
    ++reading;
    return true;
  };

  if (size == 0) allPlaced = true;
  while (!allPlaced || reading > 0) {
    while (!allPlaced && reading < pieces.size())
      if (!place()) return std::nullopt;
    Piece& p = pieces[oldest];
    {
      std::unique_lock lock(mutex);
      scanned.wait(lock, [&] { return p.done; });
    }
    if (p.failed) std::rethrow_exception(p.failed);
    if (p.readError) {
      error = std::string("cannot read: ") + std::strerror(p.readError);
      return std::nullopt;
    }
    if (!p.scanned || !whole.absorb(*p.scanned)) whole.feed(p.text);
    p.scanned.reset();
    done += p.text.size();
    showProgress(kReadingTrace, done, size);
    oldest = (oldest + 1) % pieces.size();
    --reading;
  }
  // What was written to the file since it was opened is read too.
  storage(pieces[0]);
  for (uint64_t at = size;;) {
    const std::ptrdiff_t got = readAt(file, at, pieces[0].base, readSize);
    if (got < 0) {
      error = std::string("cannot read: ") + std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    whole.feed(std::string_view(pieces[0].base, static_cast<size_t>(got)));
    at += static_cast<uint64_t>(got);
  }
  return whole.finish();
}

ScanOptions defaultScanOptions() {
  ScanOptions o;
  o.threads = std::min<size_t>(usableProcessors(), 8);
  return o;
}

bool decodeTexts(TraceStats& t, const std::optional<std::string>& encoding, std::string& error) {
  if (!encoding && t.validUtf8) return true;
  const std::string name = encoding ? *encoding : std::string(kDefaultLegacyEncoding);
  const Decoded probe = decodeText("", name);
  if (!probe.ok) {
    error = probe.error;
    return false;
  }
  t.encoding = probe.encoding;
  if (t.encoding == "UTF-8" && t.validUtf8) return true;
  // Every text was cut out at ASCII markup, so each one decodes on its own.
  auto decode = [&](std::string& text) {
    Decoded d = decodeText(text, name);
    t.undecodable += d.undecodable;
    text = std::move(d.text);
  };
  for (auto& o : t.openings) decode(o.file);
  for (auto& f : t.byFunction) decode(f.function);
  for (auto& c : t.byClass) decode(c.key);
  for (auto& c : t.objects) decode(c.className);
  for (auto& c : t.attributes) {
    decode(c.className);
    for (auto& a : c.attributes) decode(a.key);
  }
  for (auto& k : t.commentsByKind) decode(k.key);
  for (auto& g : t.errorGroups) {
    decode(g.attribute);
    decode(g.className);
    decode(g.message);
    for (auto& id : g.objects) decode(id);
  }
  for (auto& m : t.firstMalformed) decode(m.why);
  return true;
}

// ---- output ----------------------------------------------------------------

namespace {

std::string n(uint64_t v) { return std::to_string(v); }

void heading(std::string& out, const std::string& title) {
  out += '\n';
  out += title;
  out += '\n';
}

}  // namespace

std::string statsTable(const TraceStats& t, const std::string& source) {
  std::string out = "Trace statistics of " + cellText(source) + ": " + n(t.bytes) + " bytes, " + n(t.lines) +
                    " lines, " + n(t.openings.size()) + (t.openings.size() == 1 ? " opening\n" : " openings\n");

  heading(out, "Openings");
  if (t.openings.empty()) {
    out += "  (none: no <SimFile …> line)\n";
  } else {
    TextTable tab({"#", "FILE", "LINES", "ELEMENTS", "COMMENTS", "ERRORS", "CLOSED"});
    for (const auto& o : t.openings)
      tab.add({n(static_cast<uint64_t>(o.number)), cellText(o.file), n(o.firstLine) + "-" + n(o.lastLine),
               n(o.elements), n(o.comments), n(o.errors),
               std::string(o.closed ? "yes" : "no") +
                   (o.damaged ? ", damaged: " + groupedNumber(o.linesLost) + " lines lost" : "")});
    tab.appendTo(out);
  }

  heading(out, "Elements by function: " + n(t.elements) +
                   (t.outsideOpenings ? " (" + n(t.outsideOpenings) + " outside any opening)" : ""));
  if (!t.byFunction.empty()) {
    TextTable tab({"ELEMENT", "FUNCTION", "COUNT"});
    for (const auto& f : t.byFunction) tab.add({f.element, cellText(f.function), n(f.count)});
    tab.appendTo(out);
  }

  heading(out, "Elements by class");
  if (!t.byClass.empty()) {
    TextTable tab({"CLASS", "COUNT"});
    for (const auto& c : t.byClass) tab.add({c.key.empty() ? "(none)" : cellText(c.key), n(c.count)});
    tab.appendTo(out);
  }

  heading(out, "Objects by class (Object elements)");
  if (!t.objects.empty()) {
    TextTable tab({"CLASS", "OBJECTS", "ELEMENTS", "ATTRIBUTES"});
    for (const auto& c : t.objects) {
      size_t attrs = 0;
      for (const auto& a : t.attributes)
        if (a.className == c.className) attrs = a.attributes.size();
      tab.add({cellText(c.className), n(c.objects), n(c.elements), n(attrs)});
    }
    tab.appendTo(out);
  }

  heading(out, "Attributes read per class");
  for (const auto& c : t.attributes) {
    out += "  " + cellText(c.className) + " (" + n(c.attributes.size()) + "):";
    // Wrapped, so a class with a hundred attributes stays readable.
    size_t width = 1000;
    for (size_t i = 0; i < c.attributes.size(); ++i) {
      const std::string item = cellText(c.attributes[i].key) + (i + 1 < c.attributes.size() ? "," : "");
      if (width + item.size() + 1 > 96) {
        out += "\n   ";
        width = 3;
      }
      out += ' ';
      out += item;
      width += item.size() + 1;
    }
    out += '\n';
  }

  heading(out, "Comment blocks: " + n(t.comments));
  if (!t.commentsByKind.empty()) {
    TextTable tab({"WRITTEN BY", "COUNT"});
    for (const auto& k : t.commentsByKind) tab.add({cellText(k.key), n(k.count)});
    tab.appendTo(out);
  }

  heading(out, "Error blocks: " + n(t.errors));
  if (!t.errorGroups.empty()) {
    TextTable tab({"COUNT", "ATTRIBUTE", "CLASS", "OBJECTS", "MESSAGE"});
    for (const auto& g : t.errorGroups) {
      std::string objects = cellText(joined(g.objects));
      if (!g.message.empty()) objects.clear();
      tab.add({n(g.count), cellText(g.attribute), cellText(g.className), objects,
               g.message.empty() ? "can not be accessed" : cellText(g.message)});
    }
    tab.appendTo(out);
  }

  if (t.longLines) {
    out += '\n';
    out += n(t.longLines) + (t.longLines == 1 ? " line was" : " lines were") + " longer than " +
           n(kMaxLine) + " bytes: each was read up to there\n";
  }
  if (t.repaired) {
    heading(out, "Repaired lines: " + n(t.repaired) + " (values or comments written unescaped; read as the cut mends them)");
    std::string lines;
    for (const uint64_t l : t.firstRepaired) lines += (lines.empty() ? "" : ", ") + n(l);
    out += std::string(t.repaired == 1 ? "  line " : "  lines ") + lines + (t.repaired > t.firstRepaired.size() ? ", …" : "") + "\n";
  }
  if (t.malformed) {
    heading(out, "Malformed lines: " + n(t.malformed) + (t.malformed > t.firstMalformed.size() ? " (the first listed)" : ""));
    TextTable tab({"LINE", "WHY"});
    for (const auto& m : t.firstMalformed) tab.add({n(m.line), cellText(m.why)});
    tab.appendTo(out);
  }
  return out;
}

std::string statsJson(const TraceStats& t, const std::string& source) {
  using Json = nlohmann::ordered_json;
  Json j;
  j["file"] = source;
  j["bytes"] = t.bytes;
  j["lines"] = t.lines;
  j["encoding"] = t.encoding;
  Json& openings = j["openings"] = Json::array();
  for (const auto& o : t.openings)
    openings.push_back({{"number", o.number}, {"file", o.file}, {"firstLine", o.firstLine},
                        {"lastLine", o.lastLine}, {"closed", o.closed}, {"elements", o.elements},
                        {"comments", o.comments}, {"errors", o.errors}, {"damaged", o.damaged},
                        {"linesLost", o.linesLost}});
  j["elements"] = t.elements;
  j["elementsOutsideOpenings"] = t.outsideOpenings;
  Json& functions = j["byFunction"] = Json::array();
  for (const auto& f : t.byFunction)
    functions.push_back({{"element", f.element}, {"function", f.function}, {"count", f.count}});
  Json& classes = j["byClass"] = Json::array();
  for (const auto& c : t.byClass) classes.push_back({{"class", c.key}, {"count", c.count}});
  Json& objects = j["objects"] = Json::array();
  for (const auto& c : t.objects)
    objects.push_back({{"class", c.className}, {"objects", c.objects}, {"elements", c.elements}});
  Json& attributes = j["attributes"] = Json::array();
  for (const auto& c : t.attributes) {
    Json list = Json::array();
    for (const auto& a : c.attributes) list.push_back({{"name", a.key}, {"elements", a.count}});
    attributes.push_back({{"class", c.className}, {"attributes", std::move(list)}});
  }
  j["comments"] = t.comments;
  Json& kinds = j["commentsByKind"] = Json::array();
  for (const auto& k : t.commentsByKind) kinds.push_back({{"writtenBy", k.key}, {"count", k.count}});
  j["errors"] = t.errors;
  Json& groups = j["errorGroups"] = Json::array();
  for (const auto& g : t.errorGroups)
    groups.push_back({{"attribute", g.attribute}, {"class", g.className}, {"message", g.message},
                      {"count", g.count}, {"objects", g.objects}});
  j["repaired"] = t.repaired;
  j["firstRepaired"] = t.firstRepaired;
  j["malformed"] = t.malformed;
  j["longLines"] = t.longLines;
  Json& bad = j["firstMalformed"] = Json::array();
  for (const auto& m : t.firstMalformed) bad.push_back({{"line", m.line}, {"why", m.why}});
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace qxsim::tool::diag
