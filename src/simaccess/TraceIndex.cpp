#include "simaccess/TraceIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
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

// One element's attributes sorted into fields.
struct Fields {
  std::array<const char*, kFieldCount> value{};
  const char* repeated = nullptr;  // an attribute name met twice
};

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

// Sorts the attributes into fields; with `checkRepeats`, also finds an
// attribute name that appears twice (XML forbids it; pugixml lets it pass).
Fields fieldsOf(Node n, bool checkRepeats) {
  Fields f;
  const char* firstOther = nullptr;
  std::vector<const char*> others;
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    const Field k = classify(a.name());
    if (k != kOtherField) {
      if (f.value[k]) {
        if (!f.repeated) f.repeated = a.name();
        continue;  // the first occurrence is the one kept
      }
      f.value[k] = a.value();
    } else if (checkRepeats) {
      if (!firstOther) {
        firstOther = a.name();
      } else {
        if (others.empty()) others.push_back(firstOther);
        others.push_back(a.name());
      }
    }
  }
  if (checkRepeats && !f.repeated && others.size() > 1) f.repeated = repeatedAmong(others);
  return f;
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

size_t slotOf(uint64_t key, size_t mask) { return static_cast<size_t>(key >> 1) & mask; }

Element elementKind(const char* name, bool& isCall) {
  isCall = true;
  if (equalsZ(name, kObjectElement)) return Element::Object;
  if (equalsZ(name, kDatabaseElement)) return Element::Database;
  isCall = false;
  return Element::Database;
}

// The values of an arena entry equal the query's, segment by segment; stops
// at each NUL, so it never reads past the entry.
bool sameValues(const char* segments, const std::array<std::string_view, kMaxQueryValues>& values,
                size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!equalsZ(segments, values[i])) return false;
    segments += values[i].size() + 1;
  }
  return true;
}

// [element][Return][ReturnType], then the same three of the first element
// whose tag names no tray (none when every match so far names one).
constexpr size_t kAnswerSize = 3 * sizeof(const char*);
constexpr size_t kEntryHeader = 2 * kAnswerSize;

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

}  // namespace

void TraceIndex::Clear() {
  std::vector<Slot>().swap(slots_);
  std::vector<char>().swap(arena_);
  entries_ = 0;
}

TraceIndex::BuildResult TraceIndex::Build(const pugi::xml_document& doc) {
  Clear();
  BuildResult result;
  slots_.assign(1024, Slot{});

  auto grow = [this] {
    std::vector<Slot> bigger(slots_.size() * 2);
    const size_t mask = bigger.size() - 1;
    for (const Slot& s : slots_) {
      if (!s.entry) continue;
      size_t i = slotOf(s.key, mask);
      while (bigger[i].entry) i = (i + 1) & mask;
      bigger[i] = s;
    }
    slots_.swap(bigger);
  };

  auto append = [this](const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    arena_.insert(arena_.end(), c, c + n);
  };

  auto insert = [&](Node n, Op op, bool tagged, const Fields& f, bool namesTray) {
    const Form& form = formOf(op, tagged);
    std::array<std::string_view, kMaxQueryValues> values;
    Hasher h(op, tagged);
    for (size_t i = 0; i < form.count; ++i) {
      const char* v = f.value[form.fields[i]];
      if (!v) return;  // the element cannot answer this form
      values[i] = v;
      h.add(values[i]);
    }
    const uint64_t key = h.key(tagged);
    if ((entries_ + 1) * 10 > slots_.size() * 7) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = slotOf(key, mask);; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (!s.entry) {
        s.key = key;
        s.entry = arena_.size() + 1;
        const pugi::xml_node_struct* element = n.internal_object();
        for (int answer = 0; answer < 2; ++answer) {
          const bool none = answer == 1 && namesTray;
          const pugi::xml_node_struct* e = none ? nullptr : element;
          const char* nothing = nullptr;
          append(&e, sizeof e);
          append(none ? &nothing : &f.value[kReturnField], sizeof(const char*));
          append(none ? &nothing : &f.value[kReturnTypeField], sizeof(const char*));
        }
        for (size_t k = 0; k < form.count; ++k) {
          append(values[k].data(), values[k].size());
          arena_.push_back('\0');
        }
        ++entries_;
        return;
      }
      // An earlier element with the same key stays: first in document order.
      // The first one whose tag names no tray is kept beside it.
      char* entry = arena_.data() + (s.entry - 1);
      if (s.key == key && sameValues(entry + kEntryHeader, values, form.count)) {
        pugi::xml_node_struct* untagged = nullptr;
        std::memcpy(&untagged, entry + kAnswerSize, sizeof untagged);
        if (!untagged && !namesTray) {
          const pugi::xml_node_struct* element = n.internal_object();
          std::memcpy(entry + kAnswerSize, &element, sizeof element);
          std::memcpy(entry + kAnswerSize + sizeof(const char*), &f.value[kReturnField],
                      sizeof(const char*));
          std::memcpy(entry + kAnswerSize + 2 * sizeof(const char*), &f.value[kReturnTypeField],
                      sizeof(const char*));
        }
        return;
      }
    }
  };

  forEachElement(doc, [&](Node n) {
    bool isCall = false;
    const Element kind = elementKind(n.name(), isCall);
    const Fields f = fieldsOf(n, true);
    if (f.repeated) {
      result.ok = false;
      result.description = "Attribute ";
      result.description += f.repeated;
      result.description += " repeated in element ";
      result.description += n.name();
      result.offset = n.offset_debug();
      return false;
    }
    if (!isCall || !f.value[kFunctionField]) return true;
    const std::optional<Op> op = FindOp(kind, f.value[kFunctionField]);
    if (!op) return true;
    const bool namesTray = NamesATray(f.value[kColumnField], f.value[kTrayNoField]);
    insert(n, *op, false, f, namesTray);
    if (Shape(*op).taggable) insert(n, *op, true, f, namesTray);
    return true;
  });
  if (!result.ok) Clear();
  else arena_.shrink_to_fit();
  return result;
}

const char* TraceIndex::findEntry(const TraceQuery& query) const {
  if (entries_ == 0) return nullptr;
  const OpShape& shape = Shape(query.op);
  const bool tagged = query.tagged && shape.taggable;
  const Form& form = formOf(query.op, tagged);
  if (form.count != query.count) return nullptr;
  std::array<std::string_view, kMaxQueryValues> values;
  Hasher h(query.op, tagged);
  for (size_t i = 0; i < form.count; ++i) {
    values[i] = query.values[i];
    h.add(values[i]);
  }
  const uint64_t key = h.key(tagged);
  const size_t mask = slots_.size() - 1;
  for (size_t i = slotOf(key, mask);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.entry) return nullptr;
    const char* entry = arena_.data() + (s.entry - 1);
    if (s.key == key && sameValues(entry + kEntryHeader, values, form.count)) return entry;
  }
}

pugi::xml_node TraceIndex::Find(const TraceQuery& query, bool trayFallback) const {
  return Lookup(query, trayFallback).element;
}

TraceIndex::Answer TraceIndex::Lookup(const TraceQuery& query, bool trayFallback) const {
  Answer a;
  const char* entry = findEntry(query);
  if (!entry) return a;
  if (trayFallback && !query.tagged) entry += kAnswerSize;
  pugi::xml_node_struct* element = nullptr;
  std::memcpy(&element, entry, sizeof element);
  if (!element) return a;
  std::memcpy(&a.returnText, entry + sizeof(const char*), sizeof(const char*));
  std::memcpy(&a.returnType, entry + 2 * sizeof(const char*), sizeof(const char*));
  a.found = true;
  a.element = pugi::xml_node(element);
  return a;
}

}  // namespace qxsim::trace
