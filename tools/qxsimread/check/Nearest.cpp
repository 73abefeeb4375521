#include "qxsimread/check/Nearest.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <string_view>
#include <tuple>

#include "platform/Files.h"
#include "qxsimread/CommandLine.h"

namespace qxsim::check {

using trace::Op;
using trace::TraceQuery;

namespace {

// Collects the call elements in document order; pugixml's traversal keeps
// its own stack, so a deeply nested document cannot exhaust ours.
class CallCollector : public pugi::xml_tree_walker {
 public:
  explicit CallCollector(std::vector<CallElement>& out) : out_(out) {}
  bool for_each(pugi::xml_node& node) override {
    if (node.type() != pugi::node_element) return true;
    const std::string_view name = node.name();
    trace::Element kind;
    if (name == trace::kObjectElement) kind = trace::Element::Object;
    else if (name == trace::kDatabaseElement) kind = trace::Element::Database;
    else return true;
    const pugi::xml_attribute function = node.attribute(trace::attr::kFunction.data());
    if (!function) return true;
    if (const auto op = trace::FindOp(kind, function.value())) out_.push_back({node, *op});
    return true;
  }

 private:
  std::vector<CallElement>& out_;
};

const char* attributeText(pugi::xml_node n, std::string_view name) {
  // The trace format's names are literals, so data() ends with NUL.
  const pugi::xml_attribute a = n.attribute(name.data());
  return a ? a.value() : nullptr;
}

using Views = std::array<std::string_view, trace::kMaxQueryValues>;

// The element's values for a query form, in one pass over its attributes;
// false when it lacks one.
bool viewsFor(pugi::xml_node n, Op op, bool tagged, Views& values, size_t& count) {
  const trace::QueryNames names = trace::NamesOf(op, tagged);
  count = names.count;
  std::array<bool, trace::kMaxQueryValues> seen{};
  size_t found = 0;
  for (pugi::xml_attribute a = n.first_attribute(); a && found < count; a = a.next_attribute()) {
    const std::string_view name = a.name();
    for (size_t i = 0; i < count; ++i)
      if (!seen[i] && names.names[i] == name) {
        seen[i] = true;
        values[i] = a.value();
        ++found;
        break;
      }
  }
  return found == count;
}

Views viewsOf(const TraceQuery& q) {
  Views v;
  for (size_t i = 0; i < q.count; ++i) v[i] = q.values[i];
  return v;
}

// Folds one more hashed value into a key.
uint64_t combine(uint64_t h, uint64_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

// Kinds of key: the form's values with one left out (`skip` < count), all of
// them (`skip` == count), and the buckets of the last resort.
constexpr uint64_t kFirstValueBucket = 0xFE;

uint64_t formKey(Op op, bool tagged, size_t skip, const Views& values, size_t count) {
  uint64_t h = combine(static_cast<uint64_t>(op) * 4 + (tagged ? 1 : 0), skip);
  for (size_t i = 0; i < count; ++i)
    if (i != skip) h = combine(combine(h, i), std::hash<std::string_view>{}(values[i]));
  return h;
}

uint64_t bucketKey(Op op, std::string_view first) {
  return combine(combine(static_cast<uint64_t>(op) * 4 + 2, kFirstValueBucket),
                 std::hash<std::string_view>{}(first));
}

// How telling a difference in the attribute is: the smaller, the nearer.
int weightOf(std::string_view attribute) {
  using namespace trace::attr;
  if (attribute == kIndex || attribute == kTray || attribute == kPhase ||
      attribute == kSubPhase || attribute == kNet)
    return 1;
  if (attribute == kPropName) return 2;
  if (attribute == kColumn || attribute == kTrayNo) return 3;
  if (attribute == kName || attribute == kColumnName || attribute == kStreamName) return 4;
  return 5;  // ClassName
}

std::optional<long long> wholeNumber(std::string_view s) {
  long long v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Edits (insert, delete, replace a byte) from one text to the other; texts
// longer than names are compared by what follows their shared beginning.
uint64_t textDistance(std::string_view a, std::string_view b) {
  constexpr size_t kLongest = 128;
  if (a.size() > kLongest || b.size() > kLongest) {
    size_t shared = 0;
    while (shared < a.size() && shared < b.size() && a[shared] == b[shared]) ++shared;
    return std::max(a.size(), b.size()) - shared;
  }
  return tool::editDistance(a, b);
}

// How far apart two values are: whole numbers by distance, texts by edits.
uint64_t distance(std::string_view asked, const std::optional<std::string>& recorded) {
  if (!recorded) return 1u << 20;
  const auto a = wholeNumber(asked), r = wholeNumber(*recorded);
  if (a && r) return static_cast<uint64_t>(*a > *r ? *a - *r : *r - *a);
  return textDistance(asked, *recorded);
}

struct Scored {
  NearElement near;
  uint32_t call;
  std::tuple<size_t, int, uint64_t, bool, uint32_t> rank;
};

Scored score(const CallElement& e, uint32_t index, const TraceQuery& call) {
  Scored s;
  s.call = index;
  s.near.node = e.node;
  const trace::QueryNames names = trace::NamesOf(call.op, call.tagged);
  size_t units = 0;
  int weight = 0;
  uint64_t far = 0;
  bool tagDiffers = false;
  for (size_t i = 0; i < names.count; ++i) {
    const std::string_view name = names.names[i];
    const char* v = attributeText(e.node, name);
    if (v && call.values[i] == v) continue;
    Difference d{std::string(name), call.values[i],
                 v ? std::optional<std::string>(v) : std::nullopt};
    const bool inTag = name == trace::attr::kColumn || name == trace::attr::kTrayNo;
    if (!inTag || !tagDiffers) {
      ++units;
      weight += weightOf(name);
    }
    tagDiffers = tagDiffers || inTag;
    far += distance(d.asked, d.recorded);
    s.near.differences.push_back(std::move(d));
  }
  const char* ret = attributeText(e.node, trace::attr::kReturn);
  s.near.emptyReturn = ret && *ret == '\0';
  s.rank = {units, weight, far, s.near.emptyReturn, index};
  return s;
}

}  // namespace

std::vector<CallElement> CallElements(const pugi::xml_document& doc) {
  std::vector<CallElement> out;
  CallCollector collector(out);
  const_cast<pugi::xml_document&>(doc).traverse(collector);
  return out;
}

std::optional<OwnForm> OwnFormOf(const CallElement& e) {
  OwnForm f;
  f.op = e.op;
  // One pass over the attributes with the names of the tagged form (a
  // superset of the untagged one's), then the form the element fills.
  const bool taggable = trace::Shape(e.op).taggable;
  const trace::QueryNames names = trace::NamesOf(e.op, taggable);
  Views found{};
  std::array<bool, trace::kMaxQueryValues> seen{};
  for (pugi::xml_attribute a = e.node.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    for (size_t i = 0; i < names.count; ++i)
      if (!seen[i] && names.names[i] == name) {
        seen[i] = true;
        found[i] = a.value();
        break;
      }
  }
  const size_t tag = trace::kTagPosition;
  f.tagged = taggable && names.count > tag + 1 && seen[tag] && seen[tag + 1];
  for (size_t i = 0; i < names.count; ++i) {
    if (taggable && !f.tagged && (i == tag || i == tag + 1)) continue;
    if (!seen[i]) return std::nullopt;
    f.values[f.count++] = found[i];
  }
  f.hash = formKey(e.op, f.tagged, f.count, f.values, f.count);
  return f;
}

bool OwnForm::operator==(const OwnForm& o) const {
  if (op != o.op || tagged != o.tagged || count != o.count) return false;
  for (size_t i = 0; i < count; ++i)
    if (values[i] != o.values[i]) return false;
  return true;
}

std::optional<TraceQuery> OwnQuery(const CallElement& e) {
  const std::optional<OwnForm> f = OwnFormOf(e);
  if (!f) return std::nullopt;
  TraceQuery q;
  q.op = f->op;
  q.tagged = f->tagged;
  q.count = f->count;
  for (size_t i = 0; i < f->count; ++i) q.values[i] = f->values[i];
  return q;
}

LineMap LineMap::OfText(std::string text, std::vector<size_t> origin) {
  LineMap m("");
  m.text_ = std::move(text);
  m.origin_ = std::move(origin);
  m.load();
  return m;
}

void LineMap::load() {
  if (!path_.empty() && !readFile(path_, text_)) text_.clear();
  loaded_ = true;
  for (const char* p = text_.data(), *end = p + text_.size();
       (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))); ++p)
    breaks_.push_back(static_cast<size_t>(p - text_.data()));
}

size_t LineMap::LineOf(pugi::xml_node element) {
  if (!loaded_) load();
  const ptrdiff_t offset = element.offset_debug();
  if (offset <= 0 || static_cast<size_t>(offset) > text_.size()) return 0;
  const auto at = static_cast<size_t>(offset);
  // The offset is that of the element's name, right after its "<".
  const std::string_view name = element.name();
  if (text_[at - 1] != '<' || text_.compare(at, name.size(), name) != 0) return 0;
  return LineAt(at);
}

size_t LineMap::LineAt(size_t offset) {
  if (!loaded_) load();
  const size_t line =
      static_cast<size_t>(std::upper_bound(breaks_.begin(), breaks_.end(), offset) - breaks_.begin()) + 1;
  if (origin_.empty()) return line;
  return line <= origin_.size() ? origin_[line - 1] : 0;
}

const std::string& LineMap::Text() {
  if (!loaded_) load();
  return text_;
}

void NearestIndex::build(Op op) {
  std::vector<Entry>& entries = entries_[static_cast<size_t>(op)].emplace();
  Views values;
  size_t count = 0;
  for (uint32_t i = 0; i < calls_.size(); ++i) {
    const CallElement& e = calls_[i];
    if (e.op != op) continue;
    for (const bool tagged : {false, true}) {
      if (tagged && !trace::Shape(e.op).taggable) continue;
      if (!viewsFor(e.node, e.op, tagged, values, count)) continue;
      for (size_t skip = 0; skip < count; ++skip)
        entries.push_back({formKey(e.op, tagged, skip, values, count), i});
      // All values of the untagged form: a tagged call finds the same call at
      // another tray here.
      if (!tagged) entries.push_back({formKey(e.op, false, count, values, count), i});
      if (!tagged && count > 0) entries.push_back({bucketKey(e.op, values[0]), i});
    }
  }
  std::sort(entries.begin(), entries.end());
}

void NearestIndex::collect(const std::vector<Entry>& entries, uint64_t key,
                           std::vector<uint32_t>& into) {
  // Each key's earliest elements only: a call that thousands of elements
  // differ from in one way is shown the first of them, and a trace with
  // many misses stays quick.
  constexpr size_t kMostPerKey = 4096;
  auto it = std::lower_bound(entries.begin(), entries.end(), Entry{key, 0});
  for (size_t n = 0; it != entries.end() && it->key == key && n < kMostPerKey; ++it, ++n)
    into.push_back(it->call);
}

std::vector<NearElement> NearestIndex::Find(const TraceQuery& call, size_t most) {
  auto& built = entries_[static_cast<size_t>(call.op)];
  if (!built) build(call.op);
  const std::vector<Entry>& entries = *built;
  std::vector<uint32_t> candidates;
  const Views asked = viewsOf(call);
  for (size_t skip = 0; skip < call.count; ++skip)
    collect(entries, formKey(call.op, call.tagged, skip, asked, call.count), candidates);
  if (call.tagged) {
    const TraceQuery untagged = trace::WithoutTag(call);
    const Views plain = viewsOf(untagged);
    collect(entries, formKey(call.op, false, untagged.count, plain, untagged.count), candidates);
    for (size_t skip = 0; skip < untagged.count; ++skip)
      collect(entries, formKey(call.op, false, skip, plain, untagged.count), candidates);
  }
  if (candidates.empty() && call.count > 0)
    collect(entries, bucketKey(call.op, call.values[0]), candidates);
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  std::vector<Scored> scored;
  scored.reserve(candidates.size());
  for (const uint32_t c : candidates) {
    // A key shared by accident (a hash collision) only brings a candidate
    // that ranks low; an element equal to the call is no near miss.
    if (calls_[c].op != call.op) continue;
    Scored s = score(calls_[c], c, call);
    if (!s.near.differences.empty()) scored.push_back(std::move(s));
  }
  std::sort(scored.begin(), scored.end(),
            [](const Scored& a, const Scored& b) { return a.rank < b.rank; });
  // The best of each way of differing first (another attribute, another
  // identifier, another tray …), then the next best of any.
  std::vector<bool> taken(scored.size(), false);
  std::vector<std::vector<std::string>> ways;
  size_t count = 0;
  for (size_t i = 0; i < scored.size() && count < most; ++i) {
    std::vector<std::string> way;
    for (const Difference& d : scored[i].near.differences) way.push_back(d.attribute);
    if (std::find(ways.begin(), ways.end(), way) != ways.end()) continue;
    ways.push_back(std::move(way));
    taken[i] = true;
    ++count;
  }
  for (size_t i = 0; i < scored.size() && count < most; ++i)
    if (!taken[i]) taken[i] = true, ++count;
  std::vector<NearElement> out;
  for (size_t i = 0; i < scored.size(); ++i)
    if (taken[i]) out.push_back(std::move(scored[i].near));
  return out;
}

std::string ElementText(pugi::xml_node element) {
  std::string out = "<";
  out += element.name();
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    out += ' ';
    trace::AppendPair(out, a.name(), a.value());
  }
  out += "/>";
  return out;
}

std::string CallText(const TraceQuery& call) {
  std::string out(trace::Shape(call.op).function);
  const trace::QueryNames names = trace::NamesOf(call.op, call.tagged);
  for (size_t i = 0; i < call.count; ++i) {
    out += ' ';
    trace::AppendPair(out, names.names[i], call.values[i]);
  }
  return out;
}

}  // namespace qxsim::check
