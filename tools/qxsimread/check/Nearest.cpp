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

using Views = std::array<std::string_view, trace::kMaxQueryValues>;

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
uint64_t distance(std::string_view asked, const char* recorded) {
  if (!recorded) return 1u << 20;
  const auto a = wholeNumber(asked), r = wholeNumber(recorded);
  if (a && r) return static_cast<uint64_t>(*a > *r ? *a - *r : *r - *a);
  return textDistance(asked, recorded);
}

// Where a value of a query form stands among the values of the
// operation's fullest form (Fields).
size_t fieldOf(Op op, bool tagged, size_t i) {
  if (tagged || !trace::Shape(op).taggable || i < trace::kTagPosition) return i;
  return i + 2;
}

// The order a large set of candidates is searched in: whole numbers by
// value before texts in byte order.
struct ValueOrder {
  std::optional<long long> number;
  std::string_view text;
  explicit ValueOrder(std::string_view v) : number(wholeNumber(v)), text(v) {}
  bool operator<(const ValueOrder& o) const {
    if (number.has_value() != o.number.has_value()) return number.has_value();
    if (number) return *number < *o.number;
    return text < o.text;
  }
};

// A candidate's place in the ranking, and which of the call's values it
// differs in (bit i: the call's i-th).
struct Scored {
  std::tuple<size_t, int, uint64_t, bool, uint32_t> rank;
  uint32_t member;
  uint32_t differs;
};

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

NearestIndex::Tables& NearestIndex::tablesOf(Op op) {
  std::optional<Tables>& built = tables_[static_cast<size_t>(op)];
  if (built) return *built;
  Tables& t = built.emplace();
  const bool taggable = trace::Shape(op).taggable;
  const trace::QueryNames names = trace::NamesOf(op, taggable);
  for (uint32_t i = 0; i < calls_.size(); ++i) {
    if (calls_[i].op != op) continue;
    const auto member = static_cast<uint32_t>(t.calls.size());
    t.calls.push_back(i);
    // One pass over the element's attributes: the fullest form's values and
    // the Return.
    Fields f;
    const char* ret = nullptr;
    for (pugi::xml_attribute a = calls_[i].node.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      if (!ret && name == trace::attr::kReturn) {
        ret = a.value();
        continue;
      }
      for (size_t n = 0; n < names.count; ++n)
        if (!f.values[n] && names.names[n] == name) {
          f.values[n] = a.value();
          break;
        }
    }
    f.emptyReturn = ret && *ret == '\0';
    t.fields.push_back(f);
    for (const bool tagged : {false, true}) {
      if (tagged && !taggable) continue;
      const trace::QueryNames form = trace::NamesOf(op, tagged);
      Views values;
      bool whole = true;
      for (size_t n = 0; n < form.count && whole; ++n) {
        const char* v = f.values[fieldOf(op, tagged, n)];
        whole = v != nullptr;
        if (v) values[n] = v;
      }
      if (!whole) continue;
      for (size_t skip = 0; skip < form.count; ++skip)
        t.entries.push_back({formKey(op, tagged, skip, values, form.count), member});
      // All values of the untagged form: a tagged call finds the same call at
      // another tray here.
      if (!tagged) t.entries.push_back({formKey(op, false, form.count, values, form.count), member});
      if (!tagged && form.count > 0) t.entries.push_back({bucketKey(op, values[0]), member});
    }
  }
  std::sort(t.entries.begin(), t.entries.end());
  return t;
}

void NearestIndex::collect(Tables& t, uint64_t key, std::optional<size_t> field,
                           std::string_view asked, std::vector<uint32_t>& into) {
  // A set this small is scored whole; of a larger one, the earliest this
  // many (the earlier of equally near elements is named) and as many whose
  // value sorts around the asked one.
  constexpr size_t kScoredWhole = 256;
  constexpr size_t kEarliest = kScoredWhole / 2, kAround = kScoredWhole / 2;
  const auto first = std::lower_bound(t.entries.begin(), t.entries.end(), Entry{key, 0});
  auto last = first;
  while (last != t.entries.end() && last->key == key) ++last;
  const auto size = static_cast<size_t>(last - first);
  const size_t head = size <= kScoredWhole ? size : field ? kEarliest : kScoredWhole;
  for (auto it = first; it != first + static_cast<ptrdiff_t>(head); ++it) into.push_back(it->member);
  if (size <= kScoredWhole || !field) return;
  // The elements of one key differ from the call in the one value `field`:
  // their order by it is made once, on the key's first large miss.
  const auto at = static_cast<uint32_t>(first - t.entries.begin());
  auto [placed, added] = t.valueOrder.try_emplace(at);
  std::vector<uint32_t>& byValue = placed->second;
  const auto valueOf = [&](uint32_t member) { return ValueOrder(t.fields[member].values[*field]); };
  if (added) {
    byValue.reserve(size);
    for (auto it = first; it != last; ++it) byValue.push_back(it->member);
    std::stable_sort(byValue.begin(), byValue.end(),
                     [&](uint32_t a, uint32_t b) { return valueOf(a) < valueOf(b); });
  }
  const ValueOrder target(asked);
  const auto near = std::lower_bound(byValue.begin(), byValue.end(), target,
                                     [&](uint32_t m, const ValueOrder& v) { return valueOf(m) < v; });
  const size_t before = std::min(static_cast<size_t>(near - byValue.begin()), kAround / 2);
  const auto from = near - static_cast<ptrdiff_t>(before);
  for (auto it = from; it != byValue.end() && static_cast<size_t>(it - from) < kAround; ++it)
    into.push_back(*it);
}

std::vector<NearElement> NearestIndex::Find(const TraceQuery& call, size_t most) {
  Tables& t = tablesOf(call.op);
  std::vector<uint32_t> candidates;
  const Views asked = viewsOf(call);
  for (size_t skip = 0; skip < call.count; ++skip)
    collect(t, formKey(call.op, call.tagged, skip, asked, call.count),
            fieldOf(call.op, call.tagged, skip), asked[skip], candidates);
  if (call.tagged) {
    const TraceQuery untagged = trace::WithoutTag(call);
    const Views plain = viewsOf(untagged);
    collect(t, formKey(call.op, false, untagged.count, plain, untagged.count), std::nullopt, "",
            candidates);
    for (size_t skip = 0; skip < untagged.count; ++skip)
      collect(t, formKey(call.op, false, skip, plain, untagged.count),
              fieldOf(call.op, false, skip), plain[skip], candidates);
  }
  if (candidates.empty() && call.count > 0)
    collect(t, bucketKey(call.op, call.values[0]), std::nullopt, "", candidates);
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  // Scored from the tables alone; a key shared by accident (a hash
  // collision) only brings a candidate that ranks low, and an element equal
  // to the call is no near miss.
  const trace::QueryNames names = trace::NamesOf(call.op, call.tagged);
  std::vector<Scored> scored;
  scored.reserve(candidates.size());
  for (const uint32_t member : candidates) {
    const Fields& f = t.fields[member];
    size_t units = 0;
    int weight = 0;
    uint64_t far = 0;
    bool tagDiffers = false;
    uint32_t differs = 0;
    for (size_t i = 0; i < names.count; ++i) {
      const char* v = f.values[fieldOf(call.op, call.tagged, i)];
      if (v && call.values[i] == v) continue;
      const std::string_view name = names.names[i];
      const bool inTag = name == trace::attr::kColumn || name == trace::attr::kTrayNo;
      if (!inTag || !tagDiffers) {
        ++units;
        weight += weightOf(name);
      }
      tagDiffers = tagDiffers || inTag;
      far += distance(call.values[i], v);
      differs |= 1u << i;
    }
    if (differs) scored.push_back({{units, weight, far, f.emptyReturn, t.calls[member]}, member, differs});
  }
  std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.rank < b.rank; });
  // The best of each way of differing first (another attribute, another
  // identifier, another tray …), then the next best of any.
  std::vector<bool> taken(scored.size(), false);
  std::vector<uint32_t> ways;
  size_t count = 0;
  for (size_t i = 0; i < scored.size() && count < most; ++i) {
    if (std::find(ways.begin(), ways.end(), scored[i].differs) != ways.end()) continue;
    ways.push_back(scored[i].differs);
    taken[i] = true;
    ++count;
  }
  for (size_t i = 0; i < scored.size() && count < most; ++i)
    if (!taken[i]) taken[i] = true, ++count;
  std::vector<NearElement> out;
  for (size_t i = 0; i < scored.size(); ++i) {
    if (!taken[i]) continue;
    const Fields& f = t.fields[scored[i].member];
    NearElement n;
    n.node = calls_[t.calls[scored[i].member]].node;
    n.emptyReturn = f.emptyReturn;
    for (size_t a = 0; a < names.count; ++a) {
      if (!(scored[i].differs & (1u << a))) continue;
      const char* v = f.values[fieldOf(call.op, call.tagged, a)];
      n.differences.push_back({std::string(names.names[a]), call.values[a],
                               v ? std::optional<std::string>(v) : std::nullopt});
    }
    out.push_back(std::move(n));
  }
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
