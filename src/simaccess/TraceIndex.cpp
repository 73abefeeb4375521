#include "simaccess/TraceIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <utility>

#include "platform/Simd.h"
#include "simaccess/TraceTokenizer.h"

namespace qxsim::trace {

namespace {

using Node = pugi::xml_node;

// The attribute names a lookup can ask for, and Function. An element's
// attributes are sorted into these in one pass.
enum Field : uint8_t {
  kFunctionField,
  kClassNameField,
  kNameField,
  kIndexField,
  kPropNameField,
  kColumnNameField,
  kTrayField,
  kPhaseField,
  kSubPhaseField,
  kNetField,
  kStreamNameField,
  kColumnField,
  kTrayNoField,
  kReturnField,  // never queried; known so an element's usual attributes
  kReturnTypeField,  // need no repeat check of their own
  kErrorField,
  kDescriptionField,
  kFieldCount,
  kOtherField = kFieldCount,
};

constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    attr::kFunction,   attr::kClassName, attr::kName,     attr::kIndex,    attr::kPropName,
    attr::kColumnName, attr::kTray,      attr::kPhase,    attr::kSubPhase, attr::kNet,
    attr::kStreamName, attr::kColumn,    attr::kTrayNo,   attr::kReturn,   attr::kReturnType,
    attr::kError,      attr::kDescription};

// Equality of a NUL-terminated text with a view. A view holding NUL never
// equals, as no parsed name or value can hold one.
bool equalsZ(const char* z, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (z[i] == '\0' || z[i] != s[i]) return false;
  return z[s.size()] == '\0';
}

// The field whose name stands at `p` (`p` < `end`), ending there or at
// `end`, and its length; the longer of two names one of which begins the
// other is tried first. Inlined into the scan, each name's comparison is
// one of constant length.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline Field fieldAt(const char* p, const char* end, size_t& length) {
  auto at = [p, end, &length](Field f) {
    const std::string_view n = kFieldNames[f];
    const auto left = static_cast<size_t>(end - p);
    if (left < n.size() || std::memcmp(p, n.data(), n.size()) != 0 ||
        (left > n.size() && token::Is(p[n.size()], token::kNameChar)))
      return false;
    length = n.size();
    return true;
  };
  auto first = [&at](std::initializer_list<Field> fields) {
    for (Field f : fields)
      if (at(f)) return f;
    return kOtherField;
  };
  switch (*p) {
    case 'F': return first({kFunctionField});
    case 'C': return first({kClassNameField, kColumnNameField, kColumnField});
    case 'N': return first({kNameField, kNetField});
    case 'I': return first({kIndexField});
    case 'P': return first({kPropNameField, kPhaseField});
    case 'T': return first({kTrayNoField, kTrayField});
    case 'S': return first({kStreamNameField, kSubPhaseField});
    case 'R': return first({kReturnTypeField, kReturnField});
    case 'E': return first({kErrorField});
    case 'D': return first({kDescriptionField});
    default: return kOtherField;
  }
}

// The field an attribute name is, or kOtherField.
Field classify(std::string_view name) {
  if (name.empty()) return kOtherField;
  size_t length = 0;
  const Field k = fieldAt(name.data(), name.data() + name.size(), length);
  return length == name.size() ? k : kOtherField;
}

// The fields of one query form, in the order of its values.
struct Form {
  uint8_t count = 0;
  std::array<Field, kMaxQueryValues> fields{};
};

// Forms of every (operation, tagged), derived from the trace format's own
// names so the two cannot drift apart.
const Form& formOf(Op op, bool tagged) {
  static const auto forms = [] {
    std::array<std::array<Form, 2>, kOpCount> f{};
    for (size_t o = 0; o < kOpCount; ++o)
      for (int t = 0; t < 2; ++t) {
        const QueryNames names = NamesOf(static_cast<Op>(o), t == 1);
        Form& form = f[o][static_cast<size_t>(t)];
        form.count = names.count;
        for (size_t i = 0; i < names.count; ++i) {
          const auto it = std::find(kFieldNames.begin(), kFieldNames.end(), names.names[i]);
          form.fields[i] = static_cast<Field>(it - kFieldNames.begin());
        }
      }
    return f;
  }();
  return forms[static_cast<size_t>(op)][tagged ? 1 : 0];
}

// A name repeated among an element's attribute names (rare: most elements
// have none).
std::string_view repeatedAmong(const std::vector<std::string_view>& names) {
  if (names.size() <= 16) {
    for (size_t i = 0; i < names.size(); ++i)
      for (size_t j = i + 1; j < names.size(); ++j)
        if (names[i] == names[j]) return names[i];
    return {};
  }
  std::vector<std::string_view> sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end());
  auto it = std::adjacent_find(sorted.begin(), sorted.end());
  return it == sorted.end() ? std::string_view() : *it;
}

// The call an element records, by its name; nullopt for any other element.
std::optional<Element> callElement(std::string_view name) {
  if (name == kObjectElement) return Element::Object;
  if (name == kDatabaseElement) return Element::Database;
  return std::nullopt;
}

// The values of an entry equal the query's, segment by segment; stops at
// each NUL, so it never reads past the entry.
bool sameValues(const char* segments, const std::array<std::string_view, kMaxQueryValues>& values,
                size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!equalsZ(segments, values[i])) return false;
    segments += values[i].size() + 1;
  }
  return true;
}

// Pre-order walk in document order without recursion; stops when `visit`
// returns false.
template <class Visit>
void forEachElement(const pugi::xml_document& doc, Visit&& visit) {
  Node n = doc.first_child();
  while (n) {
    if (n.type() == pugi::node_element && !visit(n)) return;
    if (Node c = n.first_child()) {
      n = c;
      continue;
    }
    while (!n.next_sibling()) {
      n = n.parent();
      if (!n || n == doc) return;
    }
    n = n.next_sibling();
  }
}

// Forms entered together, so their slots' cache misses overlap.
constexpr size_t kBatch = 16;

// What an entry's or a no-tray record's answer holds: which of its texts
// are there (a Return that is missing differs from an empty one), and, on an
// entry, whether its first element is its no-tray answer too, and whether
// the key answers in recorded order (one of its elements records a call the
// server refused).
constexpr uint8_t kHasReturn = 1;
constexpr uint8_t kHasType = 2;
constexpr uint8_t kNoTraySame = 4;
constexpr uint8_t kHasError = 8;
constexpr uint8_t kHasDescription = 16;
constexpr uint8_t kInOrder = 32;
constexpr uint8_t kRepeated = 64;  // the key was entered more than once
constexpr uint8_t kAnswerFlags = kHasReturn | kHasType | kHasError | kHasDescription;

bool present(std::string_view v) { return v.data() != nullptr; }

}  // namespace

// One answer as entered: the element (nullptr when scanned from the text)
// and its Return, ReturnType, Error and Description texts (data() nullptr
// when missing).
struct TraceIndex::Recorded {
  const pugi::xml_node_struct* element = nullptr;
  std::string_view returnText;
  std::string_view returnType;
  std::string_view error;
  std::string_view description;

  uint8_t flags() const {
    return static_cast<uint8_t>((present(returnText) ? kHasReturn : 0) |
                                (present(returnType) ? kHasType : 0) |
                                (present(error) ? kHasError : 0) |
                                (present(description) ? kHasDescription : 0));
  }
  size_t bytes() const {
    size_t n = (present(returnText) ? returnText.size() + 1 : 0) +
               (present(returnType) ? returnType.size() + 1 : 0);
    if (present(error) || present(description)) [[unlikely]]
      n += (present(error) ? error.size() + 1 : 0) +
           (present(description) ? description.size() + 1 : 0);
    return n;
  }
  // The texts there are, each followed by NUL.
  void write(char* out) const {
    for (std::string_view t : {returnText, returnType, error, description}) {
      if (!present(t)) continue;
      std::memcpy(out, t.data(), t.size());
      out += t.size();
      *out++ = '\0';
    }
  }
};

namespace {

// The texts of an answer as an entry keeps them.
struct AnswerTexts {
  const char* returnText = nullptr;
  const char* returnType = nullptr;
  const char* error = nullptr;
  const char* description = nullptr;
};
AnswerTexts answerTexts(uint8_t flags, const char* texts) {
  AnswerTexts a;
  if (flags & kHasReturn) {
    a.returnText = texts;
    texts += std::strlen(texts) + 1;
  }
  if (flags & kHasType) a.returnType = texts;
  // Every replayed call comes here: a refusal's texts are looked for only
  // when there is one.
  if (!(flags & (kHasError | kHasDescription))) return a;
  if (flags & kHasType) texts += std::strlen(texts) + 1;
  if (flags & kHasError) {
    a.error = texts;
    texts += std::strlen(texts) + 1;
  }
  if (flags & kHasDescription) a.description = texts;
  return a;
}

}  // namespace

// One key: the first element in document order that matches it, its answer,
// its no-tray answer (see kNoTraySame and noTray), its first place in the
// recorded order, its form, and right after the entry its values, each
// followed by NUL (parsed values hold none), then the answer's texts.
struct TraceIndex::Entry {
  const pugi::xml_node_struct* element = nullptr;  // nullptr when scanned
  uint32_t firstPlace = 0;  // in the recorded order
  uint32_t noTray = 0;    // a NoTray record when the no-tray answer is another element's; 0 = none
  uint32_t answerAt = 0;  // where the answer's texts stand after the values
  uint8_t answer = 0;     // kAnswerFlags | kNoTraySame | kInOrder | kRepeated
  Op op = Op::GetObjectCount;
  bool tagged = false;
  uint8_t count = 0;

  const char* values() const { return reinterpret_cast<const char*>(this + 1); }
  char* values() { return reinterpret_cast<char*>(this + 1); }
  bool holds(Op o, bool t, const QueryView& q) const {
    return op == o && tagged == t && count == q.count && sameValues(values(), q.values, count);
  }
};

// The first element whose tag names no tray, when it is not the key's first
// element; its texts follow it.
struct TraceIndex::NoTray {
  const pugi::xml_node_struct* element = nullptr;
  uint8_t answer = 0;  // kAnswerFlags
  const char* texts() const { return reinterpret_cast<const char*>(this + 1); }
};

// One element's attributes sorted into fields; `seen` tells which it has
// (the values of the others are left as they were).
struct TraceIndex::ElementFields {
  const pugi::xml_node_struct* node = nullptr;
  std::array<std::string_view, kFieldCount> value;
  uint32_t seen = 0;
  bool namesTray = false;

  bool has(Field k) const { return (seen >> k) & 1; }
  void set(Field k, std::string_view v) {
    value[k] = v;
    seen |= 1u << k;
  }
  std::string_view get(Field k) const { return has(k) ? value[k] : std::string_view(); }
  Recorded answer() const {
    return {node, get(kReturnField), get(kReturnTypeField), get(kErrorField),
            get(kDescriptionField)};
  }
  // Once every attribute is in.
  void finish() { namesTray = NamesATray(get(kColumnField), get(kTrayNoField)); }
};

namespace {

// Sorts an element's attributes into fields in one pass, and finds an
// attribute name that appears twice (XML forbids it; pugixml lets it pass).
template <class Fields>
void readDomFields(Node n, Fields& f, std::vector<std::string_view>& names,
                   std::string_view& repeated) {
  f.node = n.internal_object();
  names.clear();
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    const Field k = classify(name);
    if (k == kOtherField) {
      names.push_back(name);
    } else if (f.has(k)) {
      if (!present(repeated)) repeated = name;
    } else {
      f.set(k, a.value());
    }
  }
  if (!present(repeated) && names.size() > 1) repeated = repeatedAmong(names);
  f.finish();
}

// The hash of a query form; bit 0 carries the tagged flag, so equal keys
// are always of one form.
template <class Values>
uint64_t hashOf(Op op, bool tagged, const Values& values, size_t count) {
  KeyHasher h(0x51ed270b27a1c3d5ULL + static_cast<uint64_t>(op) * 2 + (tagged ? 1 : 0));
  for (size_t i = 0; i < count; ++i) h.Add(values[i]);
  return (h.Value() & ~uint64_t{1}) | (tagged ? 1 : 0);
}

}  // namespace

void TraceIndex::Clear() {
  table_.Clear();
  arena_.Clear();
  entries_ = 0;
  std::vector<uint32_t>().swap(order_);
  regather_ = false;
  inOrder_.clear();
  gathering_ = false;
  gatherPlace_ = 0;
}

size_t TraceIndex::MemoryBytes() const {
  size_t bytes = table_.MemoryBytes() + arena_.MemoryBytes() + order_.capacity() * sizeof(uint32_t);
  for (const auto& [ref, k] : inOrder_) {
    bytes += sizeof(k) + k.noTray.capacity() * sizeof(uint32_t);
    for (const InOrder::Recording& r : k.all) bytes += sizeof(r) + r.texts.capacity();
  }
  return bytes;
}

void TraceIndex::reserve(size_t expectedElements) {
  // The bound on elements is about twice the count in recorded traces, and
  // distinct keys are a fifth to a half of the calls in real runs (a value
  // is read again wherever a writer needs it): the recorded order starts at
  // half the bound, the table at a quarter; both grow when they must.
  order_.reserve(expectedElements / 2);
  table_.Reset(expectedElements / 4);
}

// Room for one entry, its values and its answer's texts.
bool TraceIndex::newEntry(size_t valueBytes, Entry*& entry, uint32_t& ref) {
  static_assert(sizeof(void*) != 8 || sizeof(Entry) == 24, "an entry is three words");
  static_assert(alignof(Entry) <= EntryArena::kAlign && alignof(NoTray) <= EntryArena::kAlign);
  char* room = arena_.Allocate(sizeof(Entry) + valueBytes, ref);
  if (!room) return false;
  entry = new (room) Entry;
  return true;
}

// One query form of an element, ready to enter: its values (views into the
// document or the text), their hash, and the element's answer.
struct TraceIndex::Pending {
  QueryView query;
  size_t valueBytes = 0;
  uint64_t hash = 0;
  Recorded answer;
  bool namesTray = false;
};

// The form `tagged` of an element's call; false when the element cannot
// answer it (an attribute of the form is missing).
bool TraceIndex::prepare(const ElementFields& f, Op op, bool tagged, Pending& form) {
  const Form& fields = formOf(op, tagged);
  QueryView& q = form.query;
  q.op = op;
  q.tagged = tagged;
  q.count = fields.count;
  form.valueBytes = 0;
  for (size_t i = 0; i < fields.count; ++i) {
    if (!f.has(fields.fields[i])) return false;
    q.values[i] = f.value[fields.fields[i]];
    form.valueBytes += q.values[i].size() + 1;
  }
  form.hash = hashOf(op, tagged, q.values, fields.count);
  form.answer = f.answer();
  form.namesTray = f.namesTray;
  return true;
}

// Enters one form: a new key gets an entry; a key held already keeps its
// first element (first in document order) and takes this one as its no-tray
// answer if it had none yet. False when the index is full.
bool TraceIndex::enter(const Pending& form) {
  const QueryView& q = form.query;
  KeyTable::Slot& s = table_.Probe(form.hash, entries_, [&](uint32_t ref) {
    return at(ref)->holds(q.op, q.tagged, q);
  });
  if (s.ref) {
    // Entries are the index's own; at() hands them out read-only.
    Entry* held = const_cast<Entry*>(at(s.ref));
    if ((form.answer.flags() & kHasError) && !(held->answer & kInOrder)) [[unlikely]] {
      held->answer |= kInOrder;
      // Its elements so far are known only if the first was the one.
      if (held->answer & kRepeated) regather_ = true;
      else recordFirst(s.ref, *held);
    }
    held->answer |= kRepeated;
    if ((held->answer & kInOrder) && !regather_) [[unlikely]]
      record(inOrder_[s.ref], order_.size(), form);
    if (!(held->answer & kNoTraySame) && !held->noTray && !form.namesTray) {
      uint32_t ref = 0;
      char* room = arena_.Allocate(sizeof(NoTray) + form.answer.bytes(), ref);
      if (!room) return false;
      NoTray* n = new (room) NoTray;
      n->element = form.answer.element;
      n->answer = form.answer.flags();
      form.answer.write(room + sizeof(NoTray));
      held->noTray = ref;
    }
    order_.push_back(s.ref);
    return true;
  }
  Entry* e = nullptr;
  uint32_t ref = 0;
  if (!newEntry(form.valueBytes + form.answer.bytes(), e, ref)) return false;
  e->op = q.op;
  e->tagged = q.tagged;
  e->count = q.count;
  e->element = form.answer.element;
  e->answerAt = static_cast<uint32_t>(form.valueBytes);
  const uint8_t flags = form.answer.flags();
  e->answer = static_cast<uint8_t>(flags | (form.namesTray ? 0 : kNoTraySame) |
                                   (flags & kHasError ? kInOrder : 0));
  char* out = e->values();
  for (size_t k = 0; k < q.count; ++k) {
    std::memcpy(out, q.values[k].data(), q.values[k].size());
    out += q.values[k].size();
    *out++ = '\0';
  }
  form.answer.write(out);
  KeyTable::Fill(s, form.hash, ref);
  ++entries_;
  e->firstPlace = static_cast<uint32_t>(order_.size());
  if ((flags & kHasError) && !regather_) [[unlikely]] record(inOrder_[ref], order_.size(), form);
  order_.push_back(ref);
  return true;
}

void TraceIndex::record(InOrder& k, size_t place, const Pending& form) {
  if (!form.namesTray) k.noTray.push_back(static_cast<uint32_t>(k.all.size()));
  InOrder::Recording& r = k.all.emplace_back();
  r.place = static_cast<uint32_t>(place);
  r.element = form.answer.element;
  r.flags = form.answer.flags();
  r.namesTray = form.namesTray;
  r.texts.resize(form.answer.bytes());
  form.answer.write(r.texts.data());
}

void TraceIndex::recordFirst(uint32_t ref, const Entry& e) {
  const AnswerTexts t = answerTexts(e.answer & kAnswerFlags, e.values() + e.answerAt);
  auto view = [](const char* z) { return z ? std::string_view(z) : std::string_view(); };
  Pending first;
  first.answer = {e.element, view(t.returnText), view(t.returnType), view(t.error),
                  view(t.description)};
  first.namesTray = !(e.answer & kNoTraySame);
  record(inOrder_[ref], e.firstPlace, first);
}

// Enters a batch of forms in order. Their slots are fetched from memory
// first, all at once: a large table misses the cache on nearly every key,
// and the misses of a batch then overlap instead of following each other.
// Forms waiting to be entered; filled in place, as clearing a form costs
// more than preparing it.
struct TraceIndex::Batch {
  std::array<Pending, kBatch + 2> forms;
  size_t size = 0;
};

bool TraceIndex::gather(const Pending& form) {
  if (gatherPlace_ >= order_.size()) return false;
  const uint32_t ref = order_[gatherPlace_];
  const Entry* e = at(ref);
  if (!e->holds(form.query.op, form.query.tagged, form.query)) return false;
  if (e->answer & kInOrder) record(inOrder_[ref], gatherPlace_, form);
  ++gatherPlace_;
  return true;
}

void TraceIndex::beginGathering() {
  gathering_ = true;
  gatherPlace_ = 0;
  inOrder_.clear();
}

bool TraceIndex::endGathering() {
  gathering_ = false;
  return gatherPlace_ == order_.size();
}

bool TraceIndex::enterBatch(Batch& batch) {
  if (gathering_) {
    for (size_t i = 0; i < batch.size; ++i)
      if (!gather(batch.forms[i])) return false;
    batch.size = 0;
    return true;
  }
  for (size_t i = 0; i < batch.size; ++i) table_.Prefetch(batch.forms[i].hash);
  // A key held already (a repeated call) is compared with its entry, which
  // stands anywhere: fetch the entries the slots name, all at once too.
  for (size_t i = 0; i < batch.size; ++i)
    if (const uint32_t ref = table_.HomeRef(batch.forms[i].hash)) simd::Prefetch(at(ref));
  for (size_t i = 0; i < batch.size; ++i)
    if (!enter(batch.forms[i])) return false;
  batch.size = 0;
  return true;
}

bool TraceIndex::enterElement(const ElementFields& f, std::string_view elementName,
                              Batch& batch) {
  const std::optional<Element> kind = callElement(elementName);
  if (!kind || !f.has(kFunctionField)) return true;
  const std::optional<Op> op = FindOp(*kind, f.value[kFunctionField]);
  if (!op) return true;
  for (bool tagged : {false, true}) {
    if (tagged && !Shape(*op).taggable) break;
    if (prepare(f, *op, tagged, batch.forms[batch.size])) ++batch.size;
  }
  return batch.size < kBatch || enterBatch(batch);
}

TraceIndex::BuildResult TraceIndex::Build(const pugi::xml_document& doc, size_t expectedElements) {
  Clear();
  BuildResult result;
  reserve(expectedElements);
  const char* const full = "the trace holds more calls than the replay index can take";
  Batch batch;
  std::vector<std::string_view> names;
  auto fail = [&result](std::string description, Node n) {
    result.ok = false;
    result.description = std::move(description);
    result.offset = n.offset_debug();
    return false;
  };
  forEachElement(doc, [&](Node n) {
    ElementFields f;
    std::string_view repeated;
    readDomFields(n, f, names, repeated);
    if (present(repeated))
      return fail("Attribute " + std::string(repeated) + " repeated in element " + n.name(), n);
    return enterElement(f, n.name(), batch) || fail(full, n);
  });
  if (result.ok && !enterBatch(batch)) {
    result.ok = false;
    result.description = full;
  }
  if (result.ok && regather_) {
    // The keys in recorded order are known now: their elements, again.
    beginGathering();
    bool same = true;
    forEachElement(doc, [&](Node n) {
      ElementFields f;
      std::string_view repeated;
      readDomFields(n, f, names, repeated);
      return same = enterElement(f, n.name(), batch);
    });
    if (!same || !enterBatch(batch) || !endGathering()) {
      result.ok = false;
      result.description = "the trace changed while it was indexed";
    }
  }
  if (!result.ok) Clear();
  return result;
}

// One pass over a trace's text in the plain form the recorder writes,
// entering each element's call as Build does; declines on anything else.
class TraceIndex::Scanner {
 public:
  explicit Scanner(TraceIndex& index) : index_(index) {}

  // One piece of the text, ending where a unit of markup (or the text)
  // ends; what is queued from it is entered before the piece goes.
  bool piece(std::string_view text) {
    TraceTokenizer units(text);
    while (true) {
      switch (units.Next()) {
        case TraceTokenizer::Unit::kEnd: return index_.enterBatch(batch_);
        case TraceTokenizer::Unit::kComment:
          // pugixml would stop at a NUL.
          if (!units.Closed() || units.HeldNul()) return false;
          break;
        case TraceTokenizer::Unit::kDeclaration:
          // The declaration, before the root; no other instruction.
          if (seenRoot_ || units.HeldNul() || !isDeclaration(units.Text())) return false;
          break;
        case TraceTokenizer::Unit::kEndTag:
          if (open_.empty() || open_.back() != units.Name()) return false;
          open_.pop_back();
          break;
        case TraceTokenizer::Unit::kStartTag:
          if (!element(units)) return false;
          break;
        default: return false;  // text, or markup the tokenizer cannot read
      }
    }
  }

  // After the last piece: the text held its root, and closed it.
  bool whole() const { return seenRoot_ && open_.empty(); }

 private:
  // A value with references, unescaped once the element is read.
  struct Escaped {
    Field field;
    std::string_view raw;
  };

  static bool isDeclaration(std::string_view text) {
    return text.size() > 3 && text.substr(0, 3) == "xml" && token::Is(text[3], token::kBlank);
  }

  bool element(TraceTokenizer& units) {
    const std::string_view elementName = units.Name();
    if (seenRoot_ && open_.empty()) return false;  // one root
    seenRoot_ = true;
    ElementFields& f = fields_;
    f.seen = 0;
    others_.clear();
    escaped_.clear();
    // The names of fields are told apart as they are read.
    Field k = kOtherField;
    auto field = [&k](const char* p, const char* end) {
      size_t length = 0;
      k = fieldAt(p, end, length);
      return length;
    };
    const bool read = units.ForEachAttribute(field, [&](const AttributeView& a) {
      // pugixml turns \t \n \r into blanks and ends at NUL; no recorder
      // writes them raw.
      if (a.holds & (kHoldsLineBreak | kHoldsNul)) return false;
      if (k == kOtherField) {
        others_.push_back(a.name);
      } else {
        if (f.has(k)) return false;  // repeated
        f.set(k, a.raw);
      }
      if (a.holds & kHoldsReference) escaped_.push_back({k, a.raw});
      return true;
    });
    if (!read) return false;
    if (!units.SelfClosing()) open_.emplace_back(elementName);
    if (others_.size() > 1 && present(repeatedAmong(others_))) return false;
    if (!escaped_.empty() && !unescape(f)) return false;
    f.finish();
    if (!index_.enterElement(f, elementName, batch_)) return false;
    // Its unescaped values live in a buffer the next such element reuses.
    return escaped_.empty() || index_.enterBatch(batch_);
  }

  // The escaped values, unescaped into one buffer that does not move while
  // their views are held (an attribute that is no field is only checked);
  // what is queued from before goes in first, as it may hold views into the
  // same buffer.
  bool unescape(ElementFields& f) {
    if (!index_.enterBatch(batch_)) return false;
    size_t bytes = 0;
    for (const Escaped& e : escaped_) bytes += e.raw.size();
    unescaped_.clear();
    unescaped_.reserve(bytes + 1);
    for (const Escaped& e : escaped_) {
      const size_t from = unescaped_.size();
      if (!AppendUnescaped(unescaped_, e.raw)) return false;
      if (e.field != kOtherField)
        f.value[e.field] = std::string_view(unescaped_.data() + from, unescaped_.size() - from);
    }
    return true;
  }

  TraceIndex& index_;
  bool seenRoot_ = false;
  std::vector<std::string> open_;  // names of the elements open (pieces go)
  std::vector<std::string_view> others_;  // names of this element's other attributes
  std::vector<Escaped> escaped_;
  ElementFields fields_;  // of the element being read
  std::string unescaped_;
  Batch batch_;
};

bool TraceIndex::Scan(std::string_view text, size_t expectedElements) {
  Clear();
  reserve(expectedElements);
  Scanner scanner(*this);
  if (scanner.piece(text) && scanner.whole()) {
    if (!regather_) return true;
    beginGathering();
    Scanner again(*this);
    if (again.piece(text) && again.whole() && endGathering()) return true;
  }
  Clear();
  return false;
}

namespace {

// Where the last line that begins with '<' begins in `text`, after its first
// byte; 0 when none does. A recorder writes every element and comment on
// lines of their own, so the text before it holds whole units of markup.
size_t lastLineOfMarkup(const char* text, size_t size) {
  for (size_t i = size; i-- > 1;)
    if (text[i] == '<' && text[i - 1] == '\n') return i;
  return 0;
}

// The buffer the pieces are read into: at a page's start, where the kernel
// copies a file's bytes fastest (a few bytes past it, up to five times
// slower here), and not zeroed, so a small file touches only the pages it
// fills.
class PieceBuffer {
 public:
  explicit PieceBuffer(size_t size) : data_(allocate(size)), size_(size) {}
  char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  // Twice as large, the first `keep` bytes kept.
  void grow(size_t keep) {
    Pages bigger = allocate(size_ * 2);
    std::memcpy(bigger.get(), data_.get(), keep);
    data_ = std::move(bigger);
    size_ *= 2;
  }

 private:
  static constexpr std::align_val_t kPage{4096};
  struct Free {
    void operator()(char* p) const { ::operator delete(p, kPage); }
  };
  using Pages = std::unique_ptr<char, Free>;
  static Pages allocate(size_t size) { return Pages(static_cast<char*>(::operator new(size, kPage))); }
  Pages data_;
  size_t size_;
};

}  // namespace

bool TraceIndex::Scan(const std::function<ptrdiff_t(char*, size_t)>& read, size_t piece,
                      size_t expectedElements,
                      const std::function<void(std::string_view)>& seen,
                      const std::function<bool()>& rewind) {
  Clear();
  reserve(expectedElements);
  PieceBuffer buffer(std::max<size_t>(piece, 16));
  // One reading of the whole text through a scanner of its own.
  auto pass = [&](const std::function<void(std::string_view)>& shown) {
    Scanner scanner(*this);
    size_t filled = 0;
    bool atEnd = false;
    while (true) {
      while (!atEnd && filled < buffer.size()) {
        const ptrdiff_t got = read(buffer.data() + filled, buffer.size() - filled);
        if (got < 0) return false;
        if (got == 0) atEnd = true;
        filled += static_cast<size_t>(got);
      }
      // A piece ends where a line of markup begins; a unit longer than the
      // buffer makes it grow. The rest waits for the next piece: a unit cut
      // anywhere else would only make the scan decline.
      const size_t cut = atEnd ? filled : lastLineOfMarkup(buffer.data(), filled);
      if (cut == 0 && !atEnd) {
        buffer.grow(filled);
        continue;
      }
      const std::string_view text(buffer.data(), cut);
      if (shown) shown(text);
      if (!scanner.piece(text)) return false;
      std::memmove(buffer.data(), buffer.data() + cut, filled - cut);
      filled -= cut;
      if (atEnd) break;
    }
    return scanner.whole();
  };
  bool taken = pass(seen);
  if (taken && regather_) {
    beginGathering();
    taken = rewind && rewind() && pass({}) && endGathering();
  }
  if (!taken) Clear();
  return taken;
}

uint32_t TraceIndex::findEntry(const QueryView& query, uint64_t hash) const {
  const bool tagged = hash & 1;
  return table_.Find(hash, [&](uint32_t ref) { return at(ref)->holds(query.op, tagged, query); });
}

// The keys recorded at the cursor and right after it: a tagged element
// enters two forms (untagged and tagged), and a call the replay no longer
// makes leaves one more in between. A hit moves the cursor past it.
uint32_t TraceIndex::nextInOrder(const QueryView& query, Cursor& cursor) const {
  constexpr size_t kWindow = 4;
  const bool tagged = query.tagged && Shape(query.op).taggable;
  const size_t end = std::min(order_.size(), size_t{cursor.next} + kWindow);
  for (size_t i = cursor.next; i < end; ++i) {
    if (!at(order_[i])->holds(query.op, tagged, query)) continue;
    cursor.next = static_cast<uint32_t>(i + 1);
    return order_[i];
  }
  return 0;
}

pugi::xml_node TraceIndex::Find(const TraceQuery& query, bool trayFallback) const {
  return Lookup(query, trayFallback).element;
}

TraceIndex::Answer TraceIndex::Lookup(const TraceQuery& query, bool trayFallback) const {
  return Lookup(QueryView(query), trayFallback);
}

TraceIndex::Answer TraceIndex::Lookup(const QueryView& query, bool trayFallback,
                                      Cursor* cursor) const {
  Answer a;
  if (entries_ == 0) return a;
  const bool tagged = query.tagged && Shape(query.op).taggable;
  if (formOf(query.op, tagged).count != query.count) return a;
  uint32_t ref = cursor ? nextInOrder(query, *cursor) : 0;
  if (!ref) {
    ref = findEntry(query, hashOf(query.op, tagged, query.values, query.count));
    if (!ref) return a;
    if (cursor) cursor->next = std::max(cursor->next, at(ref)->firstPlace + 1);
  }
  // The next call most likely asks for the next key: fetch it meanwhile.
  if (cursor && cursor->next < order_.size()) simd::Prefetch(at(order_[cursor->next]));
  const Entry* e = at(ref);
  const pugi::xml_node_struct* element = e->element;
  uint8_t flags = e->answer;
  const char* texts = e->values() + e->answerAt;
  if (e->answer & kInOrder) [[unlikely]] {
    const InOrder::Recording* r = inOrderRecording(ref, trayFallback && !query.tagged, cursor);
    if (!r) return a;
    element = r->element;
    flags = r->flags;
    texts = r->texts.data();
  } else if (trayFallback && !query.tagged && !(e->answer & kNoTraySame)) {
    if (!e->noTray) return a;
    const NoTray* n = reinterpret_cast<const NoTray*>(at(e->noTray));
    element = n->element;
    flags = n->answer;
    texts = n->texts();
  }
  const AnswerTexts t = answerTexts(flags, texts);
  a.found = true;
  a.element = pugi::xml_node(const_cast<pugi::xml_node_struct*>(element));
  a.returnText = t.returnText;
  a.returnType = t.returnType;
  a.error = t.error;
  a.description = t.description;
  return a;
}

const TraceIndex::InOrder::Recording* TraceIndex::inOrderRecording(uint32_t ref, bool fallback,
                                                                  Cursor* cursor) const {
  const auto k = inOrder_.find(ref);
  if (k == inOrder_.end()) return nullptr;  // not gathered: the index is being built
  const size_t recorded = fallback ? k->second.noTray.size() : k->second.all.size();
  if (recorded == 0) return nullptr;
  size_t n = 0;
  if (cursor) {
    uint32_t& made = cursor->inOrderCalls[(uint64_t{ref} << 1) | (fallback ? 1 : 0)];
    n = std::min<size_t>(made, recorded - 1);
    if (made < recorded) ++made;
  }
  const InOrder::Recording& r = k->second.all[fallback ? k->second.noTray[n] : n];
  if (cursor) cursor->next = std::max(cursor->next, r.place + 1);
  return &r;
}

std::string TraceIndex::Describe() const {
  std::string out;
  auto answer = [&out](uint8_t flags, const char* texts) {
    const AnswerTexts t = answerTexts(flags, texts);
    out += t.returnText ? "Return [" + std::string(t.returnText) + "]" : std::string("no Return");
    out += t.returnType ? " ReturnType [" + std::string(t.returnType) + "]" : " no ReturnType";
    if (t.error) out += " Error [" + std::string(t.error) + "]";
    if (t.description) out += " Description [" + std::string(t.description) + "]";
  };
  for (size_t place = 0; place < order_.size(); ++place) {
    const Entry* e = at(order_[place]);
    if (e->firstPlace != place) continue;  // a repeated call
    out += Shape(e->op).function;
    out += e->tagged ? " tagged" : " untagged";
    const char* v = e->values();
    for (size_t i = 0; i < e->count; ++i, v += std::strlen(v) + 1) out.append(" [").append(v) += ']';
    out += ": ";
    answer(e->answer, e->values() + e->answerAt);
    if (e->answer & kNoTraySame) {
      out += "; no tray: the same";
    } else if (e->noTray) {
      const NoTray* n = reinterpret_cast<const NoTray*>(at(e->noTray));
      out += "; no tray: ";
      answer(n->answer, n->texts());
    } else {
      out += "; no tray: none";
    }
    if (const auto k = inOrder_.find(order_[place]); k != inOrder_.end()) {
      out += "; in order:";
      for (const InOrder::Recording& r : k->second.all) {
        out += r.namesTray ? " {tray: " : " {";
        answer(r.flags, r.texts.data());
        out += '}';
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace qxsim::trace
