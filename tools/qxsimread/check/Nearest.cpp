#include "qxsimread/check/Nearest.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <exception>
#include <functional>
#include <string_view>
#include <system_error>
#include <thread>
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
    const auto op = trace::FindOp(kind, function.value());
    if (!op) return true;
    CallElement& e = out_.emplace_back();
    e.node = node;
    e.op = *op;
    const trace::QueryNames names = trace::NamesOf(*op, trace::Shape(*op).taggable);
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view attribute = a.name();
      const char** answer = attribute == trace::attr::kReturn       ? &e.returned
                            : attribute == trace::attr::kReturnType ? &e.returnType
                            : attribute == trace::attr::kError      ? &e.error
                            : attribute == trace::attr::kDescription ? &e.description
                                                                     : nullptr;
      if (answer) {
        if (!*answer) *answer = a.value();
        continue;
      }
      for (size_t i = 0; i < names.count; ++i)
        if (names.names[i] == attribute) {
          if (!e.values[i].data()) e.values[i] = a.value();
          break;
        }
    }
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

using Hashes = std::array<uint64_t, trace::kMaxQueryValues>;

Hashes hashesOf(const Views& values, size_t count) {
  Hashes h{};
  for (size_t i = 0; i < count; ++i) h[i] = std::hash<std::string_view>{}(values[i]);
  return h;
}

// The key of a form from its values' hashes.
uint64_t formKey(Op op, bool tagged, size_t skip, const Hashes& hashes, size_t count) {
  uint64_t h = combine(static_cast<uint64_t>(op) * 4 + (tagged ? 1 : 0), skip);
  for (size_t i = 0; i < count; ++i)
    if (i != skip) h = combine(combine(h, i), hashes[i]);
  return h;
}

uint64_t formKey(Op op, bool tagged, size_t skip, const Views& values, size_t count) {
  return formKey(op, tagged, skip, hashesOf(values, count), count);
}

uint64_t bucketKey(Op op, uint64_t firstHash) {
  return combine(combine(static_cast<uint64_t>(op) * 4 + 2, kFirstValueBucket), firstHash);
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
uint64_t distance(std::string_view asked, std::string_view recorded) {
  if (!recorded.data()) return 1u << 20;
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

// The keys are spread over this many parts by their top bits.
constexpr size_t kSpreadBits = 16, kSpreads = size_t{1} << kSpreadBits;
size_t spreadOf(uint64_t key) { return static_cast<size_t>(key >> (64 - kSpreadBits)); }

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
  // The form the element fills: the tagged one when it carries both parts
  // of the tag.
  const bool taggable = trace::Shape(e.op).taggable;
  const size_t tag = trace::kTagPosition;
  f.tagged = taggable && e.values[tag].data() && e.values[tag + 1].data();
  const size_t count = trace::NamesOf(e.op, f.tagged).count;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view v = e.values[fieldOf(e.op, f.tagged, i)];
    if (!v.data()) return std::nullopt;
    f.values[f.count++] = v;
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
  for (uint32_t i = 0; i < calls_.size(); ++i) {
    const CallElement& e = calls_[i];
    if (e.op != op) continue;
    const auto member = static_cast<uint32_t>(t.calls.size());
    t.calls.push_back(i);
    for (const bool tagged : {false, true}) {
      if (tagged && !taggable) continue;
      const trace::QueryNames form = trace::NamesOf(op, tagged);
      Views values;
      bool whole = true;
      for (size_t n = 0; n < form.count && whole; ++n) {
        values[n] = e.values[fieldOf(op, tagged, n)];
        whole = values[n].data() != nullptr;
      }
      if (!whole) continue;
      const Hashes hashes = hashesOf(values, form.count);
      for (size_t skip = 0; skip < form.count; ++skip)
        t.entries.push_back({formKey(op, tagged, skip, hashes, form.count), member});
      // All values of the untagged form: a tagged call finds the same call at
      // another tray here.
      if (!tagged) t.entries.push_back({formKey(op, false, form.count, hashes, form.count), member});
      if (!tagged && form.count > 0) t.entries.push_back({bucketKey(op, hashes[0]), member});
    }
  }
  // Spread by the keys' top bits, in document order, then each spread's
  // few entries sorted: the whole sort in about two passes.
  std::vector<Entry> spread(t.entries.size());
  t.starts.assign(kSpreads + 1, 0);
  for (const Entry& e : t.entries) ++t.starts[spreadOf(e.key) + 1];
  for (size_t i = 1; i <= kSpreads; ++i) t.starts[i] += t.starts[i - 1];
  std::vector<uint32_t> next(t.starts.begin(), t.starts.end() - 1);
  for (const Entry& e : t.entries) spread[next[spreadOf(e.key)]++] = e;
  t.entries = std::move(spread);
  for (size_t i = 0; i < kSpreads; ++i)
    std::sort(t.entries.begin() + t.starts[i], t.entries.begin() + t.starts[i + 1]);
  return t;
}

void NearestIndex::Prepare(const std::vector<Op>& ops) {
  constexpr size_t kMostThreads = 4;
  std::vector<Op> left;
  for (const Op op : ops)
    if (!tables_[static_cast<size_t>(op)] && std::find(left.begin(), left.end(), op) == left.end())
      left.push_back(op);
  // Each operation's tables are its own: the threads share only the calls,
  // which they read.
  std::vector<std::thread> threads;
  std::vector<std::exception_ptr> failed(left.size());
  for (size_t i = 1; i < left.size(); ++i) {
    const auto build = [this, &left, &failed, i] {
      try {
        for (size_t k = i; k < left.size(); k += kMostThreads) tablesOf(left[k]);
      } catch (...) {
        failed[i] = std::current_exception();
      }
    };
    if (i >= kMostThreads) break;
    try {
      threads.emplace_back(build);
    } catch (const std::system_error&) {
      break;  // the rest are built when first asked for
    }
  }
  for (size_t k = 0; k < left.size(); k += kMostThreads) {
    try {
      tablesOf(left[k]);
    } catch (...) {
      failed[0] = std::current_exception();
      break;
    }
  }
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

bool NearestIndex::Ordered::operator<(const Ordered& o) const {
  if (text != o.text) return !text;
  if (!text && number != o.number) return number < o.number;
  if (text && value != o.value) return value < o.value;
  return member < o.member;
}

void NearestIndex::collect(Tables& t, uint64_t key, std::optional<size_t> field,
                           std::string_view asked, std::vector<uint32_t>& into) {
  // A set this small is scored whole; of a larger one, the earliest this
  // many (the earlier of equally near elements is named) and as many whose
  // value sorts around the asked one.
  constexpr size_t kScoredWhole = 128;
  constexpr size_t kEarliest = kScoredWhole / 2, kAround = kScoredWhole / 2;
  const size_t spread = spreadOf(key);
  const auto begin = t.entries.begin() + t.starts[spread], end = t.entries.begin() + t.starts[spread + 1];
  const auto first = std::lower_bound(begin, end, Entry{key, 0});
  auto last = first;
  while (last != end && last->key == key) ++last;
  const auto size = static_cast<size_t>(last - first);
  const size_t head = size <= kScoredWhole ? size : field ? kEarliest : kScoredWhole;
  for (auto it = first; it != first + static_cast<ptrdiff_t>(head); ++it) into.push_back(it->member);
  if (size <= kScoredWhole || !field) return;
  // The elements of one key differ from the call in the one value `field`:
  // their order by it is made once, on the key's first large miss.
  const auto orderOf = [](std::string_view v, uint32_t member) {
    const std::optional<long long> n = wholeNumber(v);
    return Ordered{!n, n.value_or(0), v, member};
  };
  auto [placed, added] = t.valueOrder.try_emplace(static_cast<uint32_t>(first - t.entries.begin()));
  std::vector<Ordered>& byValue = placed->second;
  if (added) {
    byValue.reserve(size);
    for (auto it = first; it != last; ++it)
      byValue.push_back(orderOf(calls_[t.calls[it->member]].values[*field], it->member));
    std::sort(byValue.begin(), byValue.end());
  }
  const auto near = std::lower_bound(byValue.begin(), byValue.end(), orderOf(asked, 0));
  const size_t before = std::min(static_cast<size_t>(near - byValue.begin()), kAround / 2);
  const auto from = near - static_cast<ptrdiff_t>(before);
  for (auto it = from; it != byValue.end() && static_cast<size_t>(it - from) < kAround; ++it)
    into.push_back(it->member);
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
    collect(t, bucketKey(call.op, std::hash<std::string_view>{}(call.values[0])), std::nullopt, "",
            candidates);
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  // Scored from the tables alone; a key shared by accident (a hash
  // collision) only brings a candidate that ranks low, and an element equal
  // to the call is no near miss.
  const trace::QueryNames names = trace::NamesOf(call.op, call.tagged);
  std::vector<Scored> scored;
  scored.reserve(candidates.size());
  for (const uint32_t member : candidates) {
    const CallElement& f = calls_[t.calls[member]];
    size_t units = 0;
    int weight = 0;
    bool tagDiffers = false;
    uint32_t differs = 0;
    for (size_t i = 0; i < names.count; ++i) {
      const std::string_view v = f.values[fieldOf(call.op, call.tagged, i)];
      if (v.data() && call.values[i] == v) continue;
      const std::string_view name = names.names[i];
      const bool inTag = name == trace::attr::kColumn || name == trace::attr::kTrayNo;
      if (!inTag || !tagDiffers) {
        ++units;
        weight += weightOf(name);
      }
      tagDiffers = tagDiffers || inTag;
      differs |= 1u << i;
    }
    const bool emptyReturn = f.returned && *f.returned == '\0';
    if (differs) scored.push_back({{units, weight, 0, emptyReturn, t.calls[member]}, member, differs});
  }
  // With `most` ways of differing or more, none beyond the most-th by
  // attributes (count, then how telling) can be named: the values of those
  // are not compared.
  std::vector<std::tuple<size_t, int, uint32_t>> ways;
  for (const Scored& c : scored) ways.emplace_back(std::get<0>(c.rank), std::get<1>(c.rank), c.differs);
  std::sort(ways.begin(), ways.end());
  ways.erase(std::unique(ways.begin(), ways.end()), ways.end());
  if (most > 0 && ways.size() >= most) {
    const auto bound = std::make_pair(std::get<0>(ways[most - 1]), std::get<1>(ways[most - 1]));
    std::erase_if(scored, [&](const Scored& c) {
      return std::make_pair(std::get<0>(c.rank), std::get<1>(c.rank)) > bound;
    });
  }
  for (Scored& c : scored) {
    const CallElement& f = calls_[t.calls[c.member]];
    uint64_t far = 0;
    for (size_t i = 0; i < names.count; ++i)
      if (c.differs & (1u << i)) far += distance(call.values[i], f.values[fieldOf(call.op, call.tagged, i)]);
    std::get<2>(c.rank) = far;
  }
  std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.rank < b.rank; });
  // The best of each way of differing first (another attribute, another
  // identifier, another tray …), then the next best of any.
  std::vector<bool> taken(scored.size(), false);
  std::vector<uint32_t> shown;
  size_t count = 0;
  for (size_t i = 0; i < scored.size() && count < most; ++i) {
    if (std::find(shown.begin(), shown.end(), scored[i].differs) != shown.end()) continue;
    shown.push_back(scored[i].differs);
    taken[i] = true;
    ++count;
  }
  for (size_t i = 0; i < scored.size() && count < most; ++i)
    if (!taken[i]) taken[i] = true, ++count;
  std::vector<NearElement> out;
  for (size_t i = 0; i < scored.size(); ++i) {
    if (!taken[i]) continue;
    const CallElement& f = calls_[t.calls[scored[i].member]];
    NearElement n;
    n.node = f.node;
    n.emptyReturn = f.returned && *f.returned == '\0';
    for (size_t a = 0; a < names.count; ++a) {
      if (!(scored[i].differs & (1u << a))) continue;
      const std::string_view v = f.values[fieldOf(call.op, call.tagged, a)];
      n.differences.push_back({std::string(names.names[a]), call.values[a],
                               v.data() ? std::optional<std::string>(v) : std::nullopt});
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
