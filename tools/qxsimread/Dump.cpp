/*
 * Walks an open reader and passes each object to a sink as soon as its results are read. Every
 * request to the reader runs inside attempt, which turns an exception into a message and a counted
 * failure, so one bad request does not stop the rest. The three kinds share collectKind for
 * listing, choosing and progress, and one Chooser, which can name the unmatched identifiers only
 * after the last kind is done. A sink gets entries as a borrowed view, so a sink that keeps them
 * must copy, as HoldingSink does; replayInto feeds such a kept result to another sink.
 */
#include "qxsimread/Dump.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <memory>
#include <set>
#include <type_traits>

#include "platform/AutomationError.h"
#include "qxsimread/Progress.h"

namespace qxsim::tool {

namespace {

// Runs one request; a failure is reported with what was asked for and the
// walk goes on. Returns false when the request raised.
template <class F>
bool attempt(Diagnostics& diag, const std::string& what, F&& request) {
  // AutomationError has its own handler so that its number reaches the message. Something thrown
  // that is neither type passes through and ends the walk.
  try {
    request();
    return true;
  } catch (const AutomationError& e) {
    diag.err << "qxsimread: " << what << ": error " << e.number() << ": " << e.what() << '\n';
  } catch (const std::exception& e) {
    diag.err << "qxsimread: " << what << ": " << e.what() << '\n';
  }
  ++diag.failures;
  return false;
}

// The objects of one kind done so far, on the command's progress line.
void progress(Diagnostics& diag, const char* kinds, size_t done, size_t total) {
  if (diag.progress) showProgress(kinds, done, total, ProgressUnit::Objects);
}

// Decides which identifiers are wanted and remembers which of them turned up. An empty selection
// means everything is wanted, and then nothing is recorded as seen.
class Chooser {
 public:
  explicit Chooser(const Selection& s) : ids_(s.ids.begin(), s.ids.end()) {}
  // Not a plain query: a match is marked as seen, which unseen() relies on later.
  bool chosen(const std::string& id) {
    if (ids_.empty()) return true;
    if (!ids_.count(id)) return false;
    seen_.insert(id);
    return true;
  }
  // Goes through the selection rather than the sorted set to keep the order the user gave. A
  // repeated identifier is named once: A, B, A with none seen gives A, B.
  std::vector<std::string> unseen(const Selection& s) const {
    std::vector<std::string> out;
    for (const auto& id : s.ids)
      if (!seen_.count(id) && std::find(out.begin(), out.end(), id) == out.end())
        out.push_back(id);
    return out;
  }

 private:
  std::set<std::string> ids_, seen_;
};

// One kind of object ("component", "stream", "block"): its list, read whole
// (a list that raises is reported and gives none), then `read` of each one
// chosen, in list order, on the progress line.
template <class List, class IdOf, class Read>
void collectKind(Diagnostics& diag, Chooser& chooser, const std::string& kind, List list, IdOf idOf,
                 Read read) {
  using Listed = std::decay_t<decltype(list()->Item(1))>;
  std::vector<Listed> listed;
  attempt(diag, kind + " list", [&] {
    // The list is fetched here, inside attempt, which is why callers pass a function and not a
    // list. A null list counts as empty, not as a failure.
    auto l = list();
    if (!l) return;
    for (int32_t i = 1; i <= l->Count(); ++i) listed.push_back(l->Item(i));
  });
  // Choosing is finished before any reading so that the progress total is the number of chosen
  // objects: 40 listed with 2 selected shows a total of 2.
  std::vector<Listed> chosen;
  for (auto& e : listed)
    if (chooser.chosen(idOf(e))) chosen.push_back(e);
  const std::string kinds = kind + "s";
  for (size_t i = 0; i < chosen.size(); ++i) {
    // Shown before the read, so i is the number already finished: three objects show 0, 1 and 2 of
    // 3.
    progress(diag, kinds.c_str(), i, chosen.size());
    read(chosen[i]);
  }
}

void collectComponents(IQXMapperReader& reader, Chooser& chooser, Diagnostics& diag,
                       ResultSink& sink, size_t& objects) {
  collectKind(
      diag, chooser, "component", [&] { return reader.ComponentIDs(); },
      [](const IComponentIdList::Entry& e) { return e.componentName; },
      [&](const IComponentIdList::Entry& e) {
        // Stays null when the request raises; EntryList then has no entries, and the object is
        // still handed over and counted.
        std::shared_ptr<IComponentResultSet> set;
        attempt(diag, "component " + e.componentName,
                [&] { set = reader.ComponentResults(e.componentName); });
        // The shared pointer keeps the set alive only for this call. The call is outside attempt,
        // so an exception from the sink is not swallowed.
        sink.component(e.componentName, e.libraryId, EntryList(set.get()));
        ++objects;
      });
}

void collectStreams(IQXMapperReader& reader, Chooser& chooser, Diagnostics& diag,
                    ResultSink& sink, size_t& objects) {
  collectKind(
      diag, chooser, "stream", [&] { return reader.StreamIDS(); },
      [](const std::string& id) { return id; },
      [&](const std::string& id) {
        std::shared_ptr<IStreamResultSet> set;
        attempt(diag, "stream " + id, [&] { set = reader.StreamResults(id); });
        sink.stream(id, EntryList(set.get()));
        ++objects;
      });
}

void collectBlocks(IQXMapperReader& reader, Chooser& chooser, Diagnostics& diag,
                   ResultSink& sink, size_t& objects) {
  collectKind(
      diag, chooser, "block", [&] { return reader.BlockIDS(); },
      [](const IBlockIdList::Entry& e) { return e.blockId; },
      [&](const IBlockIdList::Entry& e) {
        std::shared_ptr<IBlockResultSet> set;
        std::vector<std::string> feeds, products;
        // Results and connectivity are separate attempts, so losing one keeps the other; a block
        // can thus add two failures. Note that the block type is the third argument here but the
        // second of Connectivity.
        attempt(diag, "block " + e.blockId,
                [&] { set = reader.BlockResults(e.blockId, "", e.blockType); });
        attempt(diag, "connectivity of block " + e.blockId, [&] {
          auto conn = reader.Connectivity(e.blockId, e.blockType, "");
          if (!conn) return;
          for (int32_t k = 1; k <= conn->Count(); ++k) {
            auto c = conn->Item(k);
            (c.isFeed ? feeds : products).push_back(c.streamId);
          }
        });
        sink.block(e.blockId, e.blockType, EntryList(set.get()), feeds, products);
        ++objects;
      });
}

}  // namespace

std::vector<Entry> EntryList::copy() const {
  std::vector<Entry> out;
  if (list_) return *list_;
  if (!set_) return out;
  // A negative count is raised to 0, since casting it to size_t would ask for an enormous
  // reservation.
  out.reserve(static_cast<size_t>(std::max(set_->Count(), 0)));
  set_->ForEachEntry(
      [&](const ResultTexts& t) { out.push_back({t.name, t.value, t.units, t.qualifier}); });
  return out;
}

std::vector<Entry> entriesOf(const IResultSet* set) { return EntryList(set).copy(); }

// Sets only the file and run data; objects from an earlier walk stay, so use a fresh sink for each
// walk.
void HoldingSink::begin(const std::string& file, const RunInfo& run) {
  result.file = file;
  result.run = run;
}

void HoldingSink::component(const std::string& name, const std::string& libraryId,
                            const EntryList& results) {
  result.components.push_back({name, libraryId, results.copy()});
}

void HoldingSink::stream(const std::string& id, const EntryList& results) {
  result.streams.push_back({id, results.copy()});
}

void HoldingSink::block(const std::string& id, const std::string& blockClass,
                        const EntryList& results, const std::vector<std::string>& feeds,
                        const std::vector<std::string>& products) {
  result.blocks.push_back({id, blockClass, results.copy(), feeds, products});
}

void replayInto(const DumpResult& r, ResultSink& sink) {
  sink.begin(r.file, r.run);
  for (const auto& c : r.components) sink.component(c.name, c.libraryId, EntryList(c.results));
  for (const auto& s : r.streams) sink.stream(s.id, EntryList(s.results));
  for (const auto& b : r.blocks)
    sink.block(b.id, b.blockClass, EntryList(b.results), b.feeds, b.products);
  sink.end();
}

WalkSummary collectResults(IQXMapperReader& reader, const Selection& selection, Diagnostics& diag,
                           const std::string& file, ResultSink& sink) {
  WalkSummary out;
  // The three reads share one attempt: if RunDate raises, the name is kept, date and description
  // stay empty, and one failure is counted.
  attempt(diag, "run data", [&] {
    out.run.name = reader.RunName();
    out.run.date = reader.RunDate();
    out.run.description = reader.RunDescription();
  });
  sink.begin(file, out.run);
  Chooser chooser(selection);
  if (selection.wants(ObjectKind::Components))
    collectComponents(reader, chooser, diag, sink, out.objects);
  if (selection.wants(ObjectKind::Streams)) collectStreams(reader, chooser, diag, sink, out.objects);
  if (selection.wants(ObjectKind::Blocks)) collectBlocks(reader, chooser, diag, sink, out.objects);
  // Must follow all three kinds, or identifiers not yet reached would be reported. With only
  // streams wanted, a component's identifier is reported too, because components were never
  // listed.
  for (const auto& id : chooser.unseen(selection)) {
    diag.err << "qxsimread: no " << (selection.only ? "listed object of that kind" : "listed object")
             << " has the identifier \"" << id << "\"\n";
    ++diag.failures;
  }
  sink.end();
  return out;
}

DumpResult collectResults(IQXMapperReader& reader, const Selection& selection,
                          Diagnostics& diag) {
  HoldingSink sink;
  collectResults(reader, selection, diag, "", sink);
  // The result is a member of a local, which a return does not move by itself; std::move avoids
  // copying every entry.
  return std::move(sink.result);
}

}  // namespace qxsim::tool
