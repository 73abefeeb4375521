#include "simaccess/TraceIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>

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
  kFieldCount,
  kOtherField = kFieldCount,
};

constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    attr::kFunction,   attr::kClassName, attr::kName,     attr::kIndex,    attr::kPropName,
    attr::kColumnName, attr::kTray,      attr::kPhase,    attr::kSubPhase, attr::kNet,
    attr::kStreamName, attr::kColumn,    attr::kTrayNo,   attr::kReturn,   attr::kReturnType};

// Equality of a NUL-terminated text with a view. A view holding NUL never
// equals, as no parsed name or value can hold one.
bool equalsZ(const char* z, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (z[i] == '\0' || z[i] != s[i]) return false;
  return z[s.size()] == '\0';
}

Field classify(const char* name) {
  auto is = [name](Field f) { return equalsZ(name, kFieldNames[f]); };
  switch (name[0]) {
    case 'F': return is(kFunctionField) ? kFunctionField : kOtherField;
    case 'C':
      if (is(kClassNameField)) return kClassNameField;
      if (is(kColumnField)) return kColumnField;
      if (is(kColumnNameField)) return kColumnNameField;
      return kOtherField;
    case 'N':
      if (is(kNameField)) return kNameField;
      if (is(kNetField)) return kNetField;
      return kOtherField;
    case 'I': return is(kIndexField) ? kIndexField : kOtherField;
    case 'P':
      if (is(kPropNameField)) return kPropNameField;
      if (is(kPhaseField)) return kPhaseField;
      return kOtherField;
    case 'T':
      if (is(kTrayNoField)) return kTrayNoField;
      if (is(kTrayField)) return kTrayField;
      return kOtherField;
    case 'S':
      if (is(kStreamNameField)) return kStreamNameField;
      if (is(kSubPhaseField)) return kSubPhaseField;
      return kOtherField;
    case 'R':
      if (is(kReturnField)) return kReturnField;
      if (is(kReturnTypeField)) return kReturnTypeField;
      return kOtherField;
    default: return kOtherField;
  }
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

// A name repeated among the attributes that are no field (rare: most
// elements have none).
const char* repeatedAmong(const std::vector<const char*>& names) {
  if (names.size() <= 16) {
    for (size_t i = 0; i < names.size(); ++i)
      for (size_t j = i + 1; j < names.size(); ++j)
        if (std::strcmp(names[i], names[j]) == 0) return names[i];
    return nullptr;
  }
  std::vector<std::string_view> sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end());
  auto it = std::adjacent_find(sorted.begin(), sorted.end());
  return it == sorted.end() ? nullptr : it->data();
}

uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

struct Hasher {
  uint64_t h;
  Hasher(Op op, bool tagged)
      : h(mix(0x51ed270b27a1c3d5ULL + static_cast<uint64_t>(op) * 2 + (tagged ? 1 : 0))) {}
  void add(std::string_view v) { h = mix(h ^ std::hash<std::string_view>{}(v)); }
  // Bit 0 carries the tagged flag, so equal keys are always of one form.
  uint64_t key(bool tagged) const { return (h & ~uint64_t{1}) | (tagged ? 1 : 0); }
};


Element elementKind(const char* name, bool& isCall) {
  isCall = true;
  if (equalsZ(name, kObjectElement)) return Element::Object;
  if (equalsZ(name, kDatabaseElement)) return Element::Database;
  isCall = false;
  return Element::Database;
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

// Table at most this full before it doubles (tenths).
constexpr size_t kLoadTenths = 7;
constexpr size_t kMinSlots = 1024;
// Entries stand at multiples of 8 in chunks of 1 MiB (a key too long for
// one gets a chunk of its own): a reference is the chunk's number and the
// offset in eighths, in 32 bits.
constexpr size_t kEntryAlign = 8;
constexpr unsigned kOffsetBits = 17;
constexpr size_t kChunk = size_t{kEntryAlign} << kOffsetBits;
constexpr size_t kMaxChunks = size_t{1} << (32 - kOffsetBits);

}  // namespace

// One answer: an element and its Return and ReturnType texts (nullptr when
// missing), all in the document.
struct TraceIndex::Recorded {
  const pugi::xml_node_struct* element = nullptr;
  const char* returnText = nullptr;
  const char* returnType = nullptr;
};

// One key: the first element in document order that matches it, the first
// one whose tag names no tray (nullptr while every match names one), the key
// entered next, its form, and its values right after the entry, each
// followed by NUL (parsed values hold none).
struct TraceIndex::Entry {
  Recorded first;
  const pugi::xml_node_struct* noTray = nullptr;
  uint32_t next = 0;  // reference of the key entered after this one; 0 = none
  Op op = Op::GetObjectCount;
  bool tagged = false;
  uint8_t count = 0;

  const char* values() const { return reinterpret_cast<const char*>(this + 1); }
  char* values() { return reinterpret_cast<char*>(this + 1); }
  bool holds(Op o, bool t, const QueryView& q) const {
    return op == o && tagged == t && count == q.count && sameValues(values(), q.values, count);
  }
};

// One element's attributes sorted into fields, with what the index keeps of it.
struct TraceIndex::ElementFields {
  Node node;
  std::array<const char*, kFieldCount> value{};
  const char* repeated = nullptr;  // an attribute name met twice
  bool namesTray = false;

  Recorded answer() const {
    return {node.internal_object(), value[kReturnField], value[kReturnTypeField]};
  }
};

namespace {

// Sorts an element's attributes into fields in one pass, and finds an
// attribute name that appears twice (XML forbids it; pugixml lets it pass).
template <class Fields>
void readFields(Node n, Fields& f) {
  f.node = n;
  const char* firstOther = nullptr;
  std::vector<const char*> others;
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    const char* name = a.name();
    const Field k = classify(name);
    if (k != kOtherField) {
      if (f.value[k]) {
        if (!f.repeated) f.repeated = name;
        continue;  // the first occurrence is the one kept
      }
      f.value[k] = a.value();
    } else if (!firstOther) {
      firstOther = name;
    } else {
      if (others.empty()) others.push_back(firstOther);
      others.push_back(name);
    }
  }
  if (!f.repeated && others.size() > 1) f.repeated = repeatedAmong(others);
  f.namesTray = NamesATray(f.value[kColumnField], f.value[kTrayNoField]);
}

// The hash of a query form; bit 0 carries the tagged flag.
template <class Values>
uint64_t hashOf(Op op, bool tagged, const Values& values, size_t count) {
  Hasher h(op, tagged);
  for (size_t i = 0; i < count; ++i) h.add(values[i]);
  return h.key(tagged);
}

// A slot keeps 32 bits of its key's hash: its place in the table comes from
// them (so the table doubles without looking at an entry) and the bits above
// the table's size tell most other keys apart before an entry is read.
uint32_t checkOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
size_t slotOf(uint32_t check, size_t mask) { return check & mask; }

// The Return and ReturnType texts of an element, read from the document
// (the answers the index does not keep).
template <class R>
R recordedOf(const pugi::xml_node_struct* element) {
  R r;
  r.element = element;
  const Node n(const_cast<pugi::xml_node_struct*>(element));
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    const Field k = classify(a.name());
    if (k == kReturnField && !r.returnText) r.returnText = a.value();
    if (k == kReturnTypeField && !r.returnType) r.returnType = a.value();
  }
  return r;
}

}  // namespace

void TraceIndex::Clear() {
  std::vector<Slot>().swap(slots_);
  std::vector<std::unique_ptr<char[]>>().swap(chunks_);
  std::vector<size_t>().swap(chunkSizes_);
  chunkUsed_ = 0;
  lastEntry_ = nullptr;
  entries_ = 0;
}

size_t TraceIndex::MemoryBytes() const {
  size_t bytes = slots_.capacity() * sizeof(Slot);
  for (size_t n : chunkSizes_) bytes += n;
  return bytes;
}

void TraceIndex::reserveSlots(size_t keys) {
  size_t n = kMinSlots;
  while (n * kLoadTenths < keys * 10) n *= 2;
  slots_.assign(n, Slot{});
}

const TraceIndex::Entry* TraceIndex::at(uint32_t ref) const {
  const uint32_t r = ref - 1;
  return reinterpret_cast<const Entry*>(chunks_[r >> kOffsetBits].get() +
                                        (r & ((1u << kOffsetBits) - 1)) * kEntryAlign);
}

void TraceIndex::growSlots() {
  std::vector<Slot> bigger(slots_.size() * 2);
  const size_t mask = bigger.size() - 1;
  for (const Slot& s : slots_) {
    if (!s.ref) continue;
    size_t i = slotOf(s.check, mask);
    while (bigger[i].ref) i = (i + 1) & mask;
    bigger[i] = s;
  }
  slots_.swap(bigger);
}

// Room for one entry and its values; false when the references would run out
// (a trace of tens of gigabytes).
bool TraceIndex::newEntry(size_t valueBytes, Entry*& entry, uint32_t& ref) {
  static_assert(sizeof(void*) != 8 || sizeof(Entry) == 40, "an entry is five words");
  static_assert(alignof(Entry) <= kEntryAlign);
  const size_t size = (sizeof(Entry) + valueBytes + kEntryAlign - 1) / kEntryAlign * kEntryAlign;
  if (chunks_.empty() || chunkUsed_ + size > chunkSizes_.back()) {
    if (chunks_.size() == kMaxChunks) return false;
    const size_t chunk = std::max(kChunk, size);
    chunks_.push_back(std::make_unique<char[]>(chunk));
    chunkSizes_.push_back(chunk);
    chunkUsed_ = 0;
  }
  ref = static_cast<uint32_t>(((chunks_.size() - 1) << kOffsetBits) | (chunkUsed_ / kEntryAlign)) + 1;
  entry = new (chunks_.back().get() + chunkUsed_) Entry;
  chunkUsed_ += size;
  if (lastEntry_) lastEntry_->next = ref;
  lastEntry_ = entry;
  return true;
}

// One query form of an element, ready to enter: its values (views into the
// document), their hash, and the element's answer.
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
    const char* v = f.value[fields.fields[i]];
    if (!v) return false;
    q.values[i] = v;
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
  if ((entries_ + 1) * 10 > slots_.size() * kLoadTenths) growSlots();
  const uint32_t check = checkOf(form.hash);
  const size_t mask = slots_.size() - 1;
  for (size_t i = slotOf(check, mask);; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (!s.ref) {
      Entry* e = nullptr;
      uint32_t ref = 0;
      if (!newEntry(form.valueBytes, e, ref)) return false;
      e->op = q.op;
      e->tagged = q.tagged;
      e->count = q.count;
      e->first = form.answer;
      if (!form.namesTray) e->noTray = e->first.element;
      char* out = e->values();
      for (size_t k = 0; k < q.count; ++k) {
        std::memcpy(out, q.values[k].data(), q.values[k].size());
        out += q.values[k].size();
        *out++ = '\0';
      }
      s = {check, ref};
      ++entries_;
      return true;
    }
    if (s.check == check && at(s.ref)->holds(q.op, q.tagged, q)) {
      // Entries are the index's own; at() hands them out read-only.
      Entry* held = const_cast<Entry*>(at(s.ref));
      if (!held->noTray && !form.namesTray) held->noTray = form.answer.element;
      return true;
    }
  }
}

// Enters a batch of forms in order. Their slots are fetched from memory
// first, all at once: a large table misses the cache on nearly every key,
// and the misses of a batch then overlap instead of following each other.
bool TraceIndex::enterBatch(std::vector<Pending>& batch) {
  const size_t mask = slots_.size() - 1;
  for (const Pending& f : batch) __builtin_prefetch(&slots_[slotOf(checkOf(f.hash), mask)]);
  for (const Pending& f : batch)
    if (!enter(f)) return false;
  batch.clear();
  return true;
}

TraceIndex::BuildResult TraceIndex::Build(const pugi::xml_document& doc, size_t expectedElements) {
  Clear();
  BuildResult result;
  // Distinct keys are a fifth to a half of the calls in real runs (a value
  // is read again wherever a writer needs it), so the table starts at a
  // quarter of the elements and doubles when it must.
  reserveSlots(expectedElements / 4);
  constexpr size_t kBatch = 16;
  const char* const full = "the trace holds more calls than the replay index can take";
  std::vector<Pending> batch;
  batch.reserve(kBatch + 2);
  auto fail = [&result](std::string description, Node n) {
    result.ok = false;
    result.description = std::move(description);
    result.offset = n.offset_debug();
    return false;
  };
  forEachElement(doc, [&](Node n) {
    bool isCall = false;
    const Element kind = elementKind(n.name(), isCall);
    ElementFields f;
    readFields(n, f);
    if (f.repeated)
      return fail(std::string("Attribute ") + f.repeated + " repeated in element " + n.name(), n);
    if (!isCall || !f.value[kFunctionField]) return true;
    const std::optional<Op> op = FindOp(kind, f.value[kFunctionField]);
    if (!op) return true;
    for (bool tagged : {false, true}) {
      if (tagged && !Shape(*op).taggable) break;
      batch.emplace_back();
      if (!prepare(f, *op, tagged, batch.back())) batch.pop_back();
    }
    if (batch.size() >= kBatch && !enterBatch(batch)) return fail(full, n);
    return true;
  });
  if (result.ok && !enterBatch(batch)) {
    result.ok = false;
    result.description = full;
  }
  if (!result.ok) Clear();
  return result;
}

uint32_t TraceIndex::findEntry(const QueryView& query, uint64_t hash) const {
  const bool tagged = hash & 1;
  const uint32_t check = checkOf(hash);
  const size_t mask = slots_.size() - 1;
  for (size_t i = slotOf(check, mask);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.ref) return 0;
    if (s.check == check && at(s.ref)->holds(query.op, tagged, query)) return s.ref;
  }
}

// The keys entered right after `previous`: a tagged element enters two (its
// untagged and its tagged form), and a fallback hit stands one before them.
// References grow in the order keys are entered.
uint32_t TraceIndex::nextInOrder(const QueryView& query, uint32_t previous) const {
  const bool tagged = query.tagged && Shape(query.op).taggable;
  uint32_t ref = at(previous)->next;
  for (int k = 0; k < 3 && ref; ++k) {
    const Entry* e = at(ref);
    if (e->holds(query.op, tagged, query)) return ref;
    ref = e->next;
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
  uint32_t ref = 0;
  if (cursor && cursor->last) ref = nextInOrder(query, cursor->last);
  if (!ref && cursor && cursor->furthest && cursor->furthest != cursor->last)
    ref = nextInOrder(query, cursor->furthest);
  if (!ref) ref = findEntry(query, hashOf(query.op, tagged, query.values, query.count));
  if (!ref) return a;
  if (cursor) {
    cursor->last = ref;
    cursor->furthest = std::max(cursor->furthest, ref);
  }
  const Entry* e = at(ref);
  Recorded r = e->first;
  if (trayFallback && !query.tagged && e->noTray != e->first.element)
    r = e->noTray ? recordedOf<Recorded>(e->noTray) : Recorded{};
  if (!r.element) return a;
  a.found = true;
  a.element = pugi::xml_node(const_cast<pugi::xml_node_struct*>(r.element));
  a.returnText = r.returnText;
  a.returnType = r.returnType;
  return a;
}

}  // namespace qxsim::trace
