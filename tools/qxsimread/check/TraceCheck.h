#pragma once
// `trace check`: why a replayed result is missing. The replay runs as dump
// runs it while a recorder watches every lookup (ReplayObserver); then the
// trace is looked at against what the replay asked:
//
// - misses: calls that found no recorded element, grouped by function,
//   class and attribute, each distinct call with its nearest elements and
//   the access-error block the recording logged for it (a call the server
//   failed leaves no element);
// - unused recordings: elements no call accounts for. The k-th recording of
//   a call stands for the k-th time the reader makes it, so of the elements
//   recorded for one call (one key) as many count as used as the replay
//   asked for it, the earliest first;
// - ambiguities: one key recorded with different answers (replay gives the
//   first to every call; a key with a refused call answers in recorded
//   order, so it has none);
// - values that do not convert: answers replay takes as failures.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "qxsimread/check/Nearest.h"
#include "simaccess/SimDatabase.h"

namespace qxsim::check {

struct ElementAt {
  size_t line = 0;
  std::string element;
};

// What the analysis needs of the document alone, made beside the replay
// from the moment the trace is open: the call elements, and the nearest
// search's tables of each function as it first misses (so a replay that
// misses nothing builds none). The document must stay alive and unchanged
// until Finish; the replay only reads it.
class AheadOfAnalysis {
 public:
  AheadOfAnalysis() = default;
  ~AheadOfAnalysis();
  AheadOfAnalysis(const AheadOfAnalysis&) = delete;
  AheadOfAnalysis& operator=(const AheadOfAnalysis&) = delete;

  // Starts on `doc` (once; later calls are ignored); `lines`, when given,
  // the lines of the text it was parsed from, are read there too, and the
  // access-error blocks found in it once a call misses. `lines` is not to be
  // touched until Finish.
  void Start(const pugi::xml_document& doc, LineMap* lines = nullptr);
  // A function missed for the first time (from the replay's thread).
  void Missed(trace::Op op);
  // Waits for what was asked: the document's call elements and their index
  // (nullptr when never started). Rethrows what failed.
  struct Made {
    const pugi::xml_document* doc = nullptr;
    std::vector<CallElement> calls;
    std::unique_ptr<NearestIndex> nearest;  // over `calls`
    // The recording's access-error blocks, by attribute and object, when
    // found (in the lines given to Start: drop them for other lines).
    std::optional<std::map<std::pair<std::string, std::string>, ElementAt>> errors;
  };
  Made* Finish();

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<trace::Op> asked_;
  std::array<bool, trace::kOpCount> seen_{};
  bool finishing_ = false;
  std::exception_ptr failed_;
  Made made_;
  LineMap* lines_ = nullptr;
  std::thread worker_;
};

// Watches the replay lookups of this thread while it lives (the observer
// that was set before is set again afterwards).
class ReplayRecorder : public ReplayObserver {
 public:
  ReplayRecorder();
  ~ReplayRecorder() override;
  ReplayRecorder(const ReplayRecorder&) = delete;
  ReplayRecorder& operator=(const ReplayRecorder&) = delete;

  void Answered(const trace::TraceQuery& query, pugi::xml_node element) override;
  void Unanswered(const trace::TraceQuery& query) override;

  struct Miss {
    trace::TraceQuery query;
    uint64_t calls = 0;
  };
  // Distinct calls that found nothing, in the order first made.
  const std::vector<Miss>& Misses() const { return misses_; }
  // Calls each element answered.
  const std::unordered_map<const pugi::xml_node_struct*, uint64_t>& Uses() const { return uses_; }
  uint64_t Calls() const { return calls_; }
  // Told of each function's first miss from now on.
  void Tell(AheadOfAnalysis* ahead) { ahead_ = ahead; }

 private:
  ReplayObserver* previous_;
  AheadOfAnalysis* ahead_ = nullptr;
  uint64_t calls_ = 0;
  std::vector<Miss> misses_;
  std::unordered_map<std::string, size_t> missAt_;
  std::unordered_map<const pugi::xml_node_struct*, uint64_t> uses_;
};

struct CheckedMiss {
  std::string call;  // CallText
  std::vector<std::pair<std::string, std::string>> attributes;  // the call's, in order
  uint64_t calls = 0;
  struct Near {
    size_t line = 0;
    std::string element;
    std::vector<Difference> differences;
    bool emptyReturn = false;
  };
  std::vector<Near> nearest;
  // The access-error block the recording logged for this attribute of this
  // object (its first), when there is one: the server failed the call, so
  // no element could be recorded. The text is the block's message line.
  std::optional<ElementAt> recordedError;
};

struct MissGroup {
  std::string function, className, attribute;  // "" where the call has none
  uint64_t calls = 0;
  std::vector<std::string> identifiers;  // up to three, in the order met
  size_t distinctIdentifiers = 0;
  std::vector<CheckedMiss> misses;  // distinct calls
};

struct UnusedCount {
  std::string function, className;
  size_t elements = 0;
};

struct Ambiguity {
  std::string call;           // the key
  ElementAt first, other;     // the answer replay gives, and the first other one
  size_t recordings = 0;      // elements recorded for the key
  uint64_t asked = 0;         // calls the replay made of it
};

struct Unconverted {
  ElementAt at;
  std::string reason;
  uint64_t calls = 0;
};

struct CheckReport {
  std::string file;
  uint64_t calls = 0;       // replay lookups
  uint64_t missedCalls = 0;
  uint64_t missedWithError = 0;  // of them, calls the recording logged as failed
  size_t elements = 0;      // call elements in the trace
  std::vector<MissGroup> groups;
  size_t unusedElements = 0;
  std::vector<UnusedCount> unusedCounts;  // by function and class, in order met
  bool unusedListed = false;
  std::vector<ElementAt> unused;          // each one, when asked to list them
  std::vector<Ambiguity> ambiguities;
  std::vector<Unconverted> unconverted;
  // A call the recording logged as failed is answered by that failure, as
  // dump counts it: no loss.
  bool incomplete() const { return missedCalls > missedWithError || !unconverted.empty(); }
};

struct CheckSettings {
  size_t nearest = 3;      // nearest elements per distinct miss
  bool listUnused = false;
};

// The report of one replay over `doc` (the document the replay answered
// from, still alive); `lines` gives the line numbers of its elements.
// `ahead`: what was made of this very document beside the replay (nullptr,
// or made of another document: it is all made here).
CheckReport Analyse(const pugi::xml_document& doc, const ReplayRecorder& recorder, LineMap& lines,
                    const CheckSettings& settings, AheadOfAnalysis::Made* ahead = nullptr);

}  // namespace qxsim::check
