#pragma once
// What `qxsimread dump` asks of a reader, and what it got back. The walk over
// an open reader is kept apart from the wiring of the host (HostRun.h) so it
// can be driven with any IQXMapperReader.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/QXMapperReader.h"
#include "intake/SelectionBlock.h"

namespace qxsim::tool {

struct Entry {
  std::string name, value, units, qualifier;
};

struct ComponentDump {
  std::string name, libraryId;
  std::vector<Entry> results;
};

struct StreamDump {
  std::string id;
  std::vector<Entry> results;
};

struct BlockDump {
  std::string id, blockClass;
  std::vector<Entry> results;
  std::vector<std::string> feeds, products;
};

struct RunInfo {
  std::string name, date, description;
};

struct DumpResult {
  std::string file;
  RunInfo run;
  std::vector<ComponentDump> components;
  std::vector<StreamDump> streams;
  std::vector<BlockDump> blocks;
};

// The users' files as the component reads them: selections, code pages,
// logs and their openings.
using namespace intake;

// Where the walk reports what went wrong and how far it got.
struct Diagnostics {
  std::ostream& err;
  bool progress = false;  // the objects done, on the thread's progress line (Progress.h)
  int failures = 0;       // requests that raised
};

// The entries of one object as a sink is handed them: the reader's own
// result set (none: no entries), or a list of them.
class EntryList {
 public:
  explicit EntryList(const IResultSet* set) : set_(set) {}
  explicit EntryList(const std::vector<Entry>& list) : list_(&list) {}
  bool empty() const { return list_ ? list_->empty() : !set_ || set_->Count() <= 0; }
  // Each entry's four texts, in the order added.
  template <class Visit>
  void forEach(Visit&& visit) const {
    if (list_) {
      for (const Entry& e : *list_) visit(e.name, e.value, e.units, e.qualifier);
    } else if (set_) {
      set_->ForEachEntry(
          [&](const ResultTexts& t) { visit(t.name, t.value, t.units, t.qualifier); });
    }
  }
  std::vector<Entry> copy() const;

 private:
  const IResultSet* set_ = nullptr;
  const std::vector<Entry>* list_ = nullptr;
};

// Takes a walk's results as each object's arrive, so none has to be held
// once handed over: begin once, then the components, the streams and the
// blocks in that order (any kind may have none), then end once.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  virtual void begin(const std::string& file, const RunInfo& run) = 0;
  virtual void component(const std::string& name, const std::string& libraryId,
                         const EntryList& results) = 0;
  virtual void stream(const std::string& id, const EntryList& results) = 0;
  virtual void block(const std::string& id, const std::string& blockClass, const EntryList& results,
                     const std::vector<std::string>& feeds,
                     const std::vector<std::string>& products) = 0;
  virtual void end() = 0;
};

// Keeps everything it is handed, in `result`.
class HoldingSink : public ResultSink {
 public:
  void begin(const std::string& file, const RunInfo& run) override;
  void component(const std::string& name, const std::string& libraryId,
                 const EntryList& results) override;
  void stream(const std::string& id, const EntryList& results) override;
  void block(const std::string& id, const std::string& blockClass, const EntryList& results,
             const std::vector<std::string>& feeds,
             const std::vector<std::string>& products) override;
  void end() override {}
  DumpResult result;
};

// Hands a whole result, object by object, to a sink as a walk would.
void replayInto(const DumpResult& result, ResultSink& sink);

// What a walk found beside the objects it handed over.
struct WalkSummary {
  RunInfo run;
  size_t objects = 0;  // components, streams and blocks handed to the sink
};

// Asks an open reader for its run data, then every component, stream and
// block (results and connectivity) in the order a host asks, limited by the
// selection, and hands each object to `sink` once its results are read
// (`file` goes with the run data). A request that raises is reported on
// diag.err with the object's identifier and counted; the walk goes on with
// the next request (the object goes to the sink with what it got). Selected
// identifiers that no list held are reported and counted as failures too.
WalkSummary collectResults(IQXMapperReader& reader, const Selection& selection, Diagnostics& diag,
                           const std::string& file, ResultSink& sink);
// The same walk, its results held whole (`file` left empty).
DumpResult collectResults(IQXMapperReader& reader, const Selection& selection, Diagnostics& diag);

// The entries of a result set in the order added; none gives no entries.
std::vector<Entry> entriesOf(const IResultSet* set);

}  // namespace qxsim::tool
