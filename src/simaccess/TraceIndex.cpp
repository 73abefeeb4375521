#include "simaccess/TraceIndex.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>

namespace qxsim::trace {

namespace {

using Node = pugi::xml_node;

// Equality of a NUL-terminated text with a view. A view holding NUL never
// equals, as no parsed name or value can hold one.
bool equalsZ(const char* z, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (z[i] == '\0' || z[i] != s[i]) return false;
  return z[s.size()] == '\0';
}

const char* attributeValue(Node n, std::string_view name) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (equalsZ(a.name(), name)) return a.value();
  return nullptr;
}

uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

uint64_t seedOf(Op op, bool tagged) {
  return mix(0x51ed270b27a1c3d5ULL + static_cast<uint64_t>(op) * 2 + (tagged ? 1 : 0));
}

uint64_t addValue(uint64_t h, std::string_view v) {
  return mix(h ^ std::hash<std::string_view>{}(v));
}

uint64_t finish(uint64_t h, bool tagged) { return (h & ~uint64_t{1}) | (tagged ? 1 : 0); }

size_t slotOf(uint64_t key, size_t mask) { return static_cast<size_t>(key >> 1) & mask; }

// Values of one query form, read from an element or a query.
struct Values {
  uint8_t count = 0;
  std::array<std::string_view, kMaxQueryValues> v;
};

// True when the element is a match for the form (op, tagged) with these
// values: its name, its Function and every queried attribute agree.
bool matches(Node n, const OpShape& shape, const QueryNames& names, const Values& values) {
  if (!equalsZ(n.name(), ElementName(shape.element))) return false;
  const char* fn = attributeValue(n, attr::kFunction);
  if (!fn || !equalsZ(fn, shape.function)) return false;
  for (size_t i = 0; i < names.count; ++i) {
    const char* v = attributeValue(n, names.names[i]);
    if (!v || !equalsZ(v, values.v[i])) return false;
  }
  return true;
}

// The element's values for a form; false when it lacks one of them.
bool valuesOf(Node n, const QueryNames& names, Values& out) {
  out.count = names.count;
  for (size_t i = 0; i < names.count; ++i) {
    const char* v = attributeValue(n, names.names[i]);
    if (!v) return false;
    out.v[i] = v;
  }
  return true;
}

uint64_t keyOf(Op op, bool tagged, const Values& values) {
  uint64_t h = seedOf(op, tagged);
  for (size_t i = 0; i < values.count; ++i) h = addValue(h, values.v[i]);
  return finish(h, tagged);
}

// The operation an element records, or nullopt when it is no call element.
std::optional<Op> opOf(Node n) {
  Element e;
  if (equalsZ(n.name(), kObjectElement)) e = Element::Object;
  else if (equalsZ(n.name(), kDatabaseElement)) e = Element::Database;
  else return std::nullopt;
  const char* fn = attributeValue(n, attr::kFunction);
  if (!fn) return std::nullopt;
  return FindOp(e, fn);
}

// The name of an attribute the element carries twice, or nullptr.
const char* repeatedAttribute(Node n) {
  size_t count = 0;
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) ++count;
  if (count < 2) return nullptr;
  if (count <= 16) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
      for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute())
        if (std::string_view(a.name()) == b.name()) return a.name();
    return nullptr;
  }
  std::vector<std::string_view> names;
  names.reserve(count);
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    names.emplace_back(a.name());
  std::sort(names.begin(), names.end());
  auto it = std::adjacent_find(names.begin(), names.end());
  return it == names.end() ? nullptr : it->data();
}

// Pre-order walk in document order without recursion.
template <class Visit>
void forEachElement(const pugi::xml_document& doc, Visit&& visit) {
  Node n = doc.first_child();
  while (n) {
    if (n.type() == pugi::node_element && !visit(n)) return;
    if (Node c = n.first_child()) {
      n = c;
      continue;
    }
    while (n && !n.next_sibling()) {
      n = n.parent();
      if (n == doc) return;
    }
    if (n) n = n.next_sibling();
  }
}

}  // namespace

void TraceIndex::Clear() {
  std::vector<Slot>().swap(slots_);
  entries_ = 0;
}

TraceIndex::BuildResult TraceIndex::Build(const pugi::xml_document& doc) {
  Clear();
  BuildResult result;

  // First walk: reject repeated attributes and count the keys to expect, so
  // the table is sized once.
  size_t expected = 0;
  forEachElement(doc, [&](Node n) {
    if (const char* name = repeatedAttribute(n)) {
      result.ok = false;
      result.description = "Attribute " + std::string(name) + " repeated in element " + n.name();
      result.offset = n.offset_debug();
      return false;
    }
    if (auto op = opOf(n)) {
      ++expected;
      if (Shape(*op).element == Element::Object && attributeValue(n, attr::kColumn) &&
          attributeValue(n, attr::kTrayNo))
        ++expected;
    }
    return true;
  });
  if (!result.ok) return result;
  if (expected == 0) return result;

  const size_t size = std::bit_ceil(std::max<size_t>(16, expected + expected / 2));
  slots_.assign(size, Slot{});
  const size_t mask = size - 1;

  auto insert = [&](Node n, Op op, bool tagged) {
    const QueryNames names = NamesOf(op, tagged);
    Values values;
    if (!valuesOf(n, names, values)) return;
    const OpShape& shape = Shape(op);
    const uint64_t key = keyOf(op, tagged, values);
    for (size_t i = slotOf(key, mask);; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (!s.node) {
        s.key = key;
        s.node = n.internal_object();
        ++entries_;
        return;
      }
      // An earlier element with the same key stays: first in document order.
      if (s.key == key && matches(Node(s.node), shape, names, values)) return;
    }
  };

  forEachElement(doc, [&](Node n) {
    if (auto op = opOf(n)) {
      insert(n, *op, false);
      if (Shape(*op).element == Element::Object) insert(n, *op, true);
    }
    return true;
  });
  return result;
}

pugi::xml_node TraceIndex::Find(const TraceQuery& query) const {
  if (slots_.empty()) return {};
  const OpShape& shape = Shape(query.op);
  const bool tagged = query.tagged && shape.element == Element::Object;
  const QueryNames names = NamesOf(query.op, tagged);
  if (names.count != query.count) return {};
  Values values;
  values.count = query.count;
  for (size_t i = 0; i < query.count; ++i) values.v[i] = query.values[i];
  const uint64_t key = keyOf(query.op, tagged, values);
  const size_t mask = slots_.size() - 1;
  for (size_t i = slotOf(key, mask);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.node) return {};
    if (s.key == key && matches(Node(s.node), shape, names, values)) return Node(s.node);
  }
}

}  // namespace qxsim::trace
