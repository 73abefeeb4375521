// Replay at scale: parsing a trace, building the index, one lookup by the
// index and by the literal XPath query, a whole replay, peak memory per
// element, and the cost of one trace line appended to the log.
//
//   bench_replay [benchmark flags]
//   bench_replay --measure-memory FILE   (used by BM_PeakMemory: loads FILE
//                                          in a fresh process and prints its
//                                          peak and heap growth)
//
// Traces come from the generator (TraceGenerator.h) at 10^4, 10^5 and 10^6
// elements and are written once to a temporary folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/TraceGenerator.h"
#include "platform/AutomationError.h"
#include "platform/Files.h"
#include "support/ReplayOracle.h"
#include "simaccess/ReplayValue.h"
#include "simaccess/SimDatabase.h"
#include "simaccess/TraceIndex.h"
#include "transfer/Context.h"
#include "transfer/Log.h"
#include "support/FakeReaderState.h"
#include "transfer/ReaderState.h"

extern char** environ;

namespace qxsim::bench {
namespace {

namespace fs = std::filesystem;
using trace::TraceQuery;

fs::path workFolder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("qxsim-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

struct Prepared {
  std::string stem;  // file stem of the written trace (stem + ".xml")
  size_t elements = 0;
  size_t bytes = 0;
  std::vector<TraceQuery> queries;  // recorded calls (sample) and misses, shuffled
  std::vector<TraceQuery> inOrder;  // recorded calls in recorded order
};

// Each size is generated and written once; the text itself is not kept.
const Prepared& prepared(size_t elements) {
  static std::map<size_t, std::unique_ptr<Prepared>> cache;
  auto& p = cache[elements];
  if (p) return *p;
  p = std::make_unique<Prepared>();
  tracegen::Options o;
  o.elements = elements;
  o.seed = 42;
  o.sampleQueries = 0;
  tracegen::Trace t = tracegen::Generate(o);
  p->stem = (workFolder() / ("trace-" + std::to_string(elements))).string();
  std::ofstream(p->stem + ".xml", std::ios::binary) << t.text;
  p->elements = t.elements;
  p->bytes = t.text.size();
  // A run of consecutive calls for the in-order replay, a uniform sample for
  // the rest.
  const size_t run = std::min<size_t>(t.recorded.size(), 200000);
  p->inOrder.assign(t.recorded.begin(), t.recorded.begin() + static_cast<ptrdiff_t>(run));
  std::mt19937_64 pick(11);
  std::shuffle(t.recorded.begin(), t.recorded.end(), pick);
  t.recorded.resize(std::min<size_t>(t.recorded.size(), 20000));
  p->queries = std::move(t.recorded);
  for (TraceQuery& q : tracegen::MissQueries(p->queries.size() / 5, 7)) p->queries.push_back(q);
  std::shuffle(p->queries.begin(), p->queries.end(), std::mt19937_64(9));
  return *p;
}

std::string fileText(const std::string& path) {
  std::string s;
  readFile(path, s);
  return s;
}

// A replay database over a prepared trace, kept for the lookups.
std::shared_ptr<SimDatabase> replayDatabase(size_t elements) {
  static std::map<size_t, std::shared_ptr<SimDatabase>> cache;
  auto& db = cache[elements];
  if (!db) {
    db = std::make_shared<SimDatabase>();
    db->SetDebug(true);
    if (!db->OpenFile(prepared(elements).stem)) std::abort();
  }
  return db;
}

void setElements(benchmark::State& state, size_t n) {
  state.counters["elements"] = static_cast<double>(n);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_ParseTrace(benchmark::State& state) {
  const Prepared& p = prepared(static_cast<size_t>(state.range(0)));
  const std::string text = fileText(p.stem + ".xml");
  for (auto _ : state) {
    pugi::xml_document doc;
    auto r = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    benchmark::DoNotOptimize(r);
  }
  setElements(state, p.elements);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bytes));
}

// The index read straight from the text, as an open of a plain trace does:
// against BM_ParseTrace plus BM_IndexBuild.
void BM_IndexScan(benchmark::State& state) {
  const Prepared& p = prepared(static_cast<size_t>(state.range(0)));
  const std::string text = fileText(p.stem + ".xml");
  trace::TraceIndex index;
  for (auto _ : state) {
    const bool taken = index.Scan(text, text.size() / 60);
    if (!taken) state.SkipWithError("the generated trace was declined");
    benchmark::DoNotOptimize(taken);
  }
  setElements(state, p.elements);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bytes));
  state.counters["index_B_per_elem"] =
      static_cast<double>(index.MemoryBytes()) / static_cast<double>(p.elements);
}

void BM_IndexBuild(benchmark::State& state) {
  const Prepared& p = prepared(static_cast<size_t>(state.range(0)));
  auto db = replayDatabase(static_cast<size_t>(state.range(0)));
  // The open read the text without a document; it is parsed here, untimed.
  const pugi::xml_document& doc = *db->XmlDOM();
  trace::TraceIndex index;
  for (auto _ : state) {
    auto r = index.Build(doc);
    benchmark::DoNotOptimize(r);
  }
  setElements(state, p.elements);
  state.counters["index_B_per_elem"] =
      static_cast<double>(index.MemoryBytes()) / static_cast<double>(p.elements);
  state.counters["keys"] = static_cast<double>(index.Entries());
}

// Read, parse and index from the file, as the replay application does.
void BM_OpenFile(benchmark::State& state) {
  const Prepared& p = prepared(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto db = std::make_shared<SimDatabase>();
    db->SetDebug(true);
    benchmark::DoNotOptimize(db->OpenFile(p.stem));
  }
  setElements(state, p.elements);
}

void BM_IndexLookup(benchmark::State& state) {
  const Prepared& p = prepared(static_cast<size_t>(state.range(0)));
  auto db = replayDatabase(static_cast<size_t>(state.range(0)));
  trace::TraceIndex index;
  index.Build(*db->XmlDOM());
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    pugi::xml_node n = index.Find(p.queries[i]);
    hits += n ? 1 : 0;
    benchmark::DoNotOptimize(n);
    if (++i == p.queries.size()) i = 0;
  }
  state.counters["hit_ratio"] =
      static_cast<double>(hits) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

void BM_XPathLookup(benchmark::State& state) {
  const Prepared& p = prepared(static_cast<size_t>(state.range(0)));
  auto db = replayDatabase(static_cast<size_t>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    pugi::xml_node n = trace::OracleFind(*db->XmlDOM(), p.queries[i]);
    benchmark::DoNotOptimize(n);
    if (++i == p.queries.size()) i = 0;
  }
}

// One object or database call answered through the wrapper: query, tag and
// fallback, conversion; the calls taken in turn from `queries`.
void replayCalls(benchmark::State& state, const std::vector<TraceQuery>& queries) {
  auto db = replayDatabase(static_cast<size_t>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    const TraceQuery& q = queries[i];
    if (q.element() == trace::Element::Object) {
      try {
        benchmark::DoNotOptimize(db->ReplayObjectCall(trace::QueryView(q)));
      } catch (const AutomationError&) {
      }
    } else {
      benchmark::DoNotOptimize(db->GetObjectCount(q.values[0]));
    }
    if (++i == queries.size()) i = 0;
  }
}

// Calls in random order, misses among them.
void BM_ReplayWrapperCall(benchmark::State& state) {
  replayCalls(state, prepared(static_cast<size_t>(state.range(0))).queries);
}

// Calls in recorded order, as a replay asks: the wrapper tries the keys
// after its previous hit before the table.
void BM_ReplayWrapperCallInOrder(benchmark::State& state) {
  replayCalls(state, prepared(static_cast<size_t>(state.range(0))).inOrder);
}

// Load, index, then answer every element of the trace once, in document
// order as a replay asks (query made from the element, lookup, conversion):
// the replay's own share of a whole run. `x_parse` is that time over the
// time to parse the same file alone, measured in the same run.
void BM_WholeReplay(benchmark::State& state) {
  const Prepared& p = prepared(static_cast<size_t>(state.range(0)));
  const std::string path = p.stem + ".xml";
  auto parseOnce = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    pugi::xml_document doc;
    doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_utf8);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  double parseSeconds = 0, replaySeconds = 0;
  size_t answered = 0;
  for (auto _ : state) {
    state.PauseTiming();
    parseSeconds += parseOnce();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    pugi::xml_document doc;
    doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_utf8);
    trace::TraceIndex index;
    index.Build(doc);
    for (pugi::xml_node n : doc.child("SimFile").children()) {
      const bool object = std::strcmp(n.name(), "Object") == 0;
      const auto op = trace::FindOp(object ? trace::Element::Object : trace::Element::Database,
                                    n.attribute("Function").value());
      if (!op) continue;
      TraceQuery q;
      q.op = *op;
      q.tagged = object && n.attribute("Column") && n.attribute("TrayNo");
      const trace::QueryNames names = trace::NamesOf(q.op, q.tagged);
      for (size_t k = 0; k < names.count; ++k)
        q.values[q.count++] = n.attribute(std::string(names.names[k]).c_str()).value();
      const trace::TraceIndex::Answer a = index.Lookup(q);
      try {
        benchmark::DoNotOptimize(trace::ReturnValue(q.op, a.found, a.returnText, a.returnType));
        ++answered;
      } catch (const AutomationError&) {
      }
    }
    replaySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  setElements(state, p.elements);
  state.counters["x_parse"] = replaySeconds / parseSeconds;
  benchmark::DoNotOptimize(answered);
}

// --- memory ------------------------------------------------------------------

long statusKb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(f, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
  return -1;
}

size_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// In a fresh process: the peak resident growth while OpenFile loads and
// indexes the file, and the heap it then holds.
int measureMemory(const std::string& stem) {
  {
    std::ofstream("/proc/self/clear_refs") << "5";  // reset the peak to the current size
  }
  const long rssBefore = statusKb("VmRSS:");
  const size_t heapBefore = heapInUse();
  auto db = std::make_shared<SimDatabase>();
  db->SetDebug(true);
  const bool ok = db->OpenFile(stem);
  const long peak = statusKb("VmHWM:");
  const size_t heapAfter = heapInUse();
  std::printf("%d %ld %zu\n", ok ? 1 : 0, (peak - rssBefore) * 1024, heapAfter - heapBefore);
  return ok ? 0 : 1;
}

void BM_PeakMemory(benchmark::State& state) {
  const Prepared& p = prepared(static_cast<size_t>(state.range(0)));
  double peakPerElem = 0, heapPerElem = 0;
  for (auto _ : state) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipeFd[0]);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string flag = "--measure-memory";
    std::string stem = p.stem;
    char* argv[] = {self.data(), flag.data(), stem.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipeFd[1]);
    std::string out;
    char buf[256];
    for (ssize_t r; (r = ::read(pipeFd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(r));
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    int ok = 0;
    long peak = 0;
    size_t heap = 0;
    std::istringstream(out) >> ok >> peak >> heap;
    if (!ok) state.SkipWithError("the child could not load the trace");
    peakPerElem = static_cast<double>(peak) / static_cast<double>(p.elements);
    heapPerElem = static_cast<double>(heap) / static_cast<double>(p.elements);
  }
  state.counters["peak_B_per_elem"] = peakPerElem;
  state.counters["heap_B_per_elem"] = heapPerElem;
  state.counters["file_B_per_elem"] =
      static_cast<double>(p.bytes) / static_cast<double>(p.elements);
}

// --- the log -------------------------------------------------------------------


void BM_AppendTraceLine(benchmark::State& state) {
  testing::FakeReaderState reader;
  reader.logFile = (workFolder() / "sim-qx.log").string();
  Context().currentReader = &reader;
  const std::string line = trace::ObjectLine(
      trace::ObjectQuery(trace::Op::GetAttribute, "Stream", "S12", {"Temperature", "-1"}),
      "300.15", 5);
  for (auto _ : state) AppendTraceLine(line);
  Context().currentReader = nullptr;
  closeAppendFile(reader.logFile);
  fs::remove(reader.logFile);
}

// The same inside one host operation's batch of 64 entries, as the reader
// runs its transfers: the lines land in one write() when the batch ends.
void BM_AppendTraceLineInBatch(benchmark::State& state) {
  testing::FakeReaderState reader;
  reader.logFile = (workFolder() / "sim-qx-batch.log").string();
  Context().currentReader = &reader;
  const std::string line = trace::ObjectLine(
      trace::ObjectQuery(trace::Op::GetAttribute, "Stream", "S12", {"Temperature", "-1"}),
      "300.15", 5);
  for (auto _ : state) {
    AppendBatch batch;
    for (int i = 0; i < 64; ++i) AppendTraceLine(line);
  }
  state.SetItemsProcessed(state.iterations() * 64);
  Context().currentReader = nullptr;
  closeAppendFile(reader.logFile);
  fs::remove(reader.logFile);
}

void BM_WriteLogBlock(benchmark::State& state) {
  testing::FakeReaderState reader;
  reader.logFile = (workFolder() / "sim-qx-blocks.log").string();
  Context().currentReader = &reader;
  for (auto _ : state) WriteLog("WriteScalarAttribute Stream::Temperature = 300.15 (TEMP)");
  Context().currentReader = nullptr;
  closeAppendFile(reader.logFile);
  fs::remove(reader.logFile);
}

// A recorded call as the recording wrapper makes it: format and append.
void BM_RecordObjectCall(benchmark::State& state) {
  testing::FakeReaderState reader;
  reader.logFile = (workFolder() / "sim-qx-record.log").string();
  Context().currentReader = &reader;
  for (auto _ : state) {
    AppendTraceLine(trace::ObjectLine(
        trace::ObjectQuery(trace::Op::GetAttribute, "Stream", "S12", {"Temperature", "-1"}),
        "300.15", 5));
  }
  Context().currentReader = nullptr;
  closeAppendFile(reader.logFile);
  fs::remove(reader.logFile);
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(100000)->Arg(1000000); }

BENCHMARK(BM_ParseTrace)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexBuild)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexScan)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFile)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeReplay)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexLookup)->Apply(sizes)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ReplayWrapperCall)->Apply(sizes)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ReplayWrapperCallInOrder)->Apply(sizes)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_XPathLookup)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XPathLookup)->Arg(1000000)->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeakMemory)->Apply(sizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendTraceLine)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_AppendTraceLineInBatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteLogBlock)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_RecordObjectCall)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace qxsim::bench

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--measure-memory") == 0)
    return qxsim::bench::measureMemory(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(qxsim::bench::workFolder(), ec);
  return 0;
}
