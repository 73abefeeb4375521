#include "qxsimread/check/TraceCheck.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "platform/AutomationError.h"
#include "platform/Variant.h"
#include "simaccess/ReplayValue.h"
#include "transfer/Log.h"

namespace qxsim::check {

using trace::Op;
using trace::TraceQuery;

namespace {

// A query as one text: operation, form, and each value with its length, so
// no two queries share a key.
std::string keyOf(const TraceQuery& q) {
  std::string k;
  k += static_cast<char>(q.op);
  k += q.tagged ? 'T' : 'U';
  for (size_t i = 0; i < q.count; ++i) {
    k += std::to_string(q.values[i].size());
    k += ':';
    k += q.values[i];
  }
  return k;
}

std::optional<std::string> findValue(const TraceQuery& q, std::string_view name) {
  const trace::QueryNames names = trace::NamesOf(q.op, q.tagged);
  for (size_t i = 0; i < names.count; ++i)
    if (names.names[i] == name) return q.values[i];
  return std::nullopt;
}

std::string valueOf(const TraceQuery& q, std::string_view name) {
  return findValue(q, name).value_or("");
}

// The object a call is about: its identifier, or the stream or column a
// database call names.
std::string identifierOf(const TraceQuery& q) {
  for (std::string_view name : {trace::attr::kName, trace::attr::kStreamName, trace::attr::kColumnName})
    if (auto v = findValue(q, name)) return *v;
  return "";
}

const char* textOf(pugi::xml_node n, std::string_view name) {
  const pugi::xml_attribute a = n.attribute(name.data());
  return a ? a.value() : nullptr;
}

// Why replay cannot turn the element's answer into a value; nullopt when it
// can. The rules are replay's own (simaccess/ReplayValue.h).
std::optional<std::string> whyNotConverted(const CallElement& e) {
  const char* text = e.returned;
  const char* type = e.returnType;
  const char* refusal = e.error;
  // A call the server refused: replay raises its error, which needs a number.
  if (refusal) {
    int32_t number = 0;
    if (isRecordedNumberText(refusal) && parseInt32(refusal, number)) return std::nullopt;
    return std::string("Error \"") + refusal + "\" is not an error number";
  }
  if (!text) return "no Return attribute (error 91)";
  try {
    if (trace::Shape(e.op).element == trace::Element::Database) {
      trace::ConvertDatabaseReturn(e.op, text);
      return std::nullopt;
    }
    if (!type) return "no ReturnType attribute (error 91)";
    if (trace::LosesValue(type, text)) {
      if (*text == '\0') return std::string("an empty Return under ReturnType ") + type;
      return std::string("ReturnType \"") + type + "\" gives no value";
    }
    trace::ConvertObjectReturn(type, text);
    return std::nullopt;
  } catch (const AutomationError& error) {
    return std::string(error.what()) + " (error " + std::to_string(error.number()) + ")";
  }
}

// Whether two elements give the same answer: Return and ReturnType, Error
// and Description alike (each present with equal text, or both missing).
bool sameAnswer(const CallElement& a, const CallElement& b) {
  const auto same = [](const char* x, const char* y) {
    return (x == nullptr) == (y == nullptr) && (!x || std::strcmp(x, y) == 0);
  };
  return same(a.returned, b.returned) && same(a.returnType, b.returnType) && same(a.error, b.error) &&
         same(a.description, b.description);
}

// The access-error blocks of the recording, the first of each attribute and
// object, the object as the block names it (upper-cased).
using ErrorKey = std::pair<std::string, std::string>;
std::map<ErrorKey, ElementAt> recordedErrors(LineMap& lines) {
  std::map<ErrorKey, ElementAt> errors;
  const std::string_view t = lines.Text();
  for (AccessErrorKey& e : FindAccessErrors(t))
    errors.try_emplace({std::move(e.attribute), std::move(e.objectId)},
                       ElementAt{lines.LineAt(e.offset), std::string(t.substr(e.offset, e.length))});
  return errors;
}

void checkMisses(const ReplayRecorder& recorder, NearestIndex& nearest, LineMap& lines,
                 std::optional<std::map<ErrorKey, ElementAt>>& errors,  // read on the first miss
                 const CheckSettings& settings, CheckReport& report) {
  std::vector<Op> missed;
  for (const ReplayRecorder::Miss& m : recorder.Misses()) missed.push_back(m.query.op);
  nearest.Prepare(missed);
  std::map<std::tuple<std::string, std::string, std::string>, size_t> groupAt;
  std::vector<std::unordered_set<std::string>> identifiersSeen;
  for (const ReplayRecorder::Miss& m : recorder.Misses()) {
    const TraceQuery& q = m.query;
    const std::string function(trace::Shape(q.op).function);
    const std::string className = valueOf(q, trace::attr::kClassName);
    const std::string attribute = valueOf(q, trace::attr::kPropName);
    auto [it, added] = groupAt.try_emplace({function, className, attribute}, report.groups.size());
    if (added) {
      report.groups.push_back({function, className, attribute, 0, {}, 0, {}});
      identifiersSeen.emplace_back();
    }
    MissGroup& g = report.groups[it->second];
    std::unordered_set<std::string>& seen = identifiersSeen[it->second];
    g.calls += m.calls;
    std::string id = identifierOf(q);
    if (g.identifiers.size() < 3 && !seen.count(id)) g.identifiers.push_back(id);
    seen.insert(std::move(id));
    g.distinctIdentifiers = seen.size();

    CheckedMiss cm;
    cm.call = CallText(q);
    const trace::QueryNames names = trace::NamesOf(q.op, q.tagged);
    for (size_t i = 0; i < q.count; ++i) cm.attributes.emplace_back(names.names[i], q.values[i]);
    cm.calls = m.calls;
    for (NearElement& n : nearest.Find(q, settings.nearest))
      cm.nearest.push_back({lines.LineOf(n.node), ElementText(n.node), std::move(n.differences),
                            n.emptyReturn});
    if (!attribute.empty()) {
      if (!errors) errors = recordedErrors(lines);
      const auto e = errors->find({attribute, toUpperAscii(identifierOf(q))});
      if (e != errors->end()) {
        cm.recordedError = e->second;
        report.missedWithError += m.calls;
      }
    }
    g.misses.push_back(std::move(cm));
  }
}

// Groups the elements by the call each one records, then: as many of each
// group count as used as the replay asked, the earliest first; and a group
// whose answers differ is an ambiguity.
void checkRecordings(const ReplayRecorder& recorder, const std::vector<CallElement>& calls,
                     LineMap& lines, const CheckSettings& settings, CheckReport& report) {
  constexpr uint32_t kEnd = UINT32_MAX;
  std::vector<uint32_t> next(calls.size(), kEnd);  // the group's next element
  std::vector<uint32_t> heads;                    // first element of each group, in order
  {
    std::vector<uint32_t> last;  // of each group, by group
    // Hash of the form → group; a hash that two forms share (never seen, but
    // possible) sends the later form to a group of its own.
    std::unordered_map<uint64_t, uint32_t> groupOf;
    groupOf.reserve(calls.size());
    for (uint32_t i = 0; i < calls.size(); ++i) {
      const std::optional<OwnForm> form = OwnFormOf(calls[i]);
      // An element short of its own attributes answers no call of its form
      // (a query of fewer values may still reach it): a group of its own.
      const auto open = [&] {
        heads.push_back(i);
        last.push_back(i);
      };
      if (!form) {
        open();
        continue;
      }
      auto [it, added] = groupOf.try_emplace(form->hash, static_cast<uint32_t>(heads.size()));
      if (added || !(*OwnFormOf(calls[heads[it->second]]) == *form)) {
        open();
        continue;
      }
      next[last[it->second]] = i;
      last[it->second] = i;
    }
  }
  const auto& uses = recorder.Uses();
  auto usesOf = [&](uint32_t i) -> uint64_t {
    const auto it = uses.find(calls[i].node.internal_object());
    return it == uses.end() ? 0 : it->second;
  };
  std::vector<bool> used(calls.size(), false);
  for (const uint32_t head : heads) {
    uint64_t asked = 0;
    size_t recordings = 0;
    for (uint32_t i = head; i != kEnd; i = next[i]) {
      asked += usesOf(i);
      ++recordings;
    }
    uint64_t left = asked;
    std::optional<uint32_t> differing;
    bool refused = false;
    for (uint32_t i = head; i != kEnd; i = next[i]) {
      if (left > 0) {
        used[i] = true;
        --left;
      }
      if (!differing && i != head && !sameAnswer(calls[i], calls[head])) differing = i;
      refused = refused || calls[i].error;
    }
    // A key with a refused call answers in recorded order: each recording
    // is the answer of its own call, so differing ones are no ambiguity.
    if (differing && !refused) {
      const std::optional<TraceQuery> own = OwnQuery(calls[head]);
      report.ambiguities.push_back(
          {own ? CallText(*own) : ElementText(calls[head].node),
           {lines.LineOf(calls[head].node), ElementText(calls[head].node)},
           {lines.LineOf(calls[*differing].node), ElementText(calls[*differing].node)},
           recordings, asked});
    }
  }

  std::map<std::pair<std::string, std::string>, size_t> countAt;
  for (uint32_t i = 0; i < calls.size(); ++i) {
    if (used[i]) continue;
    ++report.unusedElements;
    const char* cls = textOf(calls[i].node, trace::attr::kClassName);
    const std::string function(trace::Shape(calls[i].op).function);
    auto [it, added] = countAt.try_emplace({function, cls ? cls : ""}, report.unusedCounts.size());
    if (added) report.unusedCounts.push_back({function, cls ? cls : "", 0});
    ++report.unusedCounts[it->second].elements;
    if (settings.listUnused)
      report.unused.push_back({lines.LineOf(calls[i].node), ElementText(calls[i].node)});
  }

  // Answers the replay used and could not convert, in document order.
  for (uint32_t i = 0; i < calls.size(); ++i) {
    const uint64_t n = usesOf(i);
    if (n == 0) continue;
    if (auto why = whyNotConverted(calls[i]))
      report.unconverted.push_back(
          {{lines.LineOf(calls[i].node), ElementText(calls[i].node)}, std::move(*why), n});
  }
}

}  // namespace

ReplayRecorder::ReplayRecorder() : previous_(SimDatabase::SetReplayObserver(this)) {}

ReplayRecorder::~ReplayRecorder() { SimDatabase::SetReplayObserver(previous_); }

void ReplayRecorder::Answered(const TraceQuery&, pugi::xml_node element) {
  ++calls_;
  ++uses_[element.internal_object()];
}

void ReplayRecorder::Unanswered(const TraceQuery& query) {
  ++calls_;
  auto [it, added] = missAt_.try_emplace(keyOf(query), misses_.size());
  if (added) {
    misses_.push_back({query, 0});
    if (ahead_) ahead_->Missed(query.op);
  }
  ++misses_[it->second].calls;
}

AheadOfAnalysis::~AheadOfAnalysis() {
  try {
    Finish();
  } catch (...) {
    // What failed was never asked for.
  }
}

void AheadOfAnalysis::Start(const pugi::xml_document& doc, LineMap* lines) {
  if (made_.doc) return;
  made_.doc = &doc;
  lines_ = lines;
  try {
    worker_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    made_.doc = nullptr;  // no thread to be had: the analysis makes it all
  }
}

void AheadOfAnalysis::Missed(Op op) {
  if (!made_.doc) return;
  std::lock_guard lock(mutex_);
  if (seen_[static_cast<size_t>(op)]) return;
  seen_[static_cast<size_t>(op)] = true;
  asked_.push_back(op);
  wake_.notify_one();
}

void AheadOfAnalysis::work() {
  try {
    made_.calls = CallElements(*made_.doc);
    made_.nearest = std::make_unique<NearestIndex>(made_.calls);
    if (lines_) lines_->Text();
    for (;;) {
      std::vector<Op> ops;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return finishing_ || !asked_.empty(); });
        if (asked_.empty()) return;
        ops.swap(asked_);
      }
      if (lines_ && !made_.errors) made_.errors = recordedErrors(*lines_);
      made_.nearest->Prepare(ops);
    }
  } catch (...) {
    failed_ = std::current_exception();
  }
}

AheadOfAnalysis::Made* AheadOfAnalysis::Finish() {
  if (!made_.doc) return nullptr;
  if (worker_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      finishing_ = true;
      wake_.notify_one();
    }
    worker_.join();
  }
  if (failed_) {
    const std::exception_ptr e = failed_;
    failed_ = nullptr;
    made_.doc = nullptr;
    std::rethrow_exception(e);
  }
  return &made_;
}

CheckReport Analyse(const pugi::xml_document& doc, const ReplayRecorder& recorder, LineMap& lines,
                    const CheckSettings& settings, AheadOfAnalysis::Made* ahead) {
  CheckReport report;
  AheadOfAnalysis::Made here;
  if (!ahead || ahead->doc != &doc || !ahead->nearest) {
    here.doc = &doc;
    here.calls = CallElements(doc);
    here.nearest = std::make_unique<NearestIndex>(here.calls);
    ahead = &here;
  }
  const std::vector<CallElement>& calls = ahead->calls;
  NearestIndex& nearest = *ahead->nearest;
  report.calls = recorder.Calls();
  report.elements = calls.size();
  report.unusedListed = settings.listUnused;
  for (const auto& m : recorder.Misses()) report.missedCalls += m.calls;
  // The two halves share only what they read (the document, the calls, the
  // lines, read here first), so the recordings are gone through beside the
  // misses.
  lines.Text();
  CheckReport recordings;
  std::exception_ptr failed;
  const auto goThroughRecordings = [&] {
    try {
      checkRecordings(recorder, calls, lines, settings, recordings);
    } catch (...) {
      failed = std::current_exception();
    }
  };
  std::thread beside;
  try {
    beside = std::thread(goThroughRecordings);
  } catch (const std::system_error&) {
    goThroughRecordings();  // no thread to be had: one after the other
  }
  try {
    checkMisses(recorder, nearest, lines, ahead->errors, settings, report);
  } catch (...) {
    if (beside.joinable()) beside.join();
    throw;
  }
  if (beside.joinable()) beside.join();
  if (failed) std::rethrow_exception(failed);
  report.unusedElements = recordings.unusedElements;
  report.unusedCounts = std::move(recordings.unusedCounts);
  report.unused = std::move(recordings.unused);
  report.ambiguities = std::move(recordings.ambiguities);
  report.unconverted = std::move(recordings.unconverted);
  return report;
}

}  // namespace qxsim::check
