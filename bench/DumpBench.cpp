// A whole replay dump against the parse of its trace alone, in one process:
// the dump should cost a small multiple of reading the trace, and grow
// linearly with the run. The trace is recorded first from a synthetic
// stand-in database of N components.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <random>
#include <sstream>

#include "platform/Files.h"
#include "qxsimread/HostRun.h"
#include "qxsimread/Output.h"
#include "intake/TraceExtract.h"
#include "reader/Components.h"

namespace {

namespace fs = std::filesystem;
using qxsim::tool::DumpOptions;

// The generator's seed is fixed, so each run builds the same database for a given component count.
// Arrays under CompCalc are parallel: entry i of ComponentId and of every property belongs to the
// same component.
std::string makeDatabase(int components) {
  std::mt19937 rnd(7);
  std::uniform_real_distribution<double> value(0.01, 5000.0);
  nlohmann::ordered_json calc, compIn = nlohmann::ordered_json::object();
  std::vector<std::string> ids;
  for (int i = 0; i < components; ++i) {
    ids.push_back("C" + std::to_string(10000 + i));
    // Keys count from 1 but library ids from 0: i = 0 gives key "1", name "C10000" and library id
    // "0".
    compIn[std::to_string(i + 1)] = {{"ComponentNameIn", ids.back()},
                                     {"ComponentLibIdIn", std::to_string(i)}};
  }
  calc["ComponentId"] = ids;
  for (auto p : qxsim::kComponentProperties) {
    std::vector<double> v;
    // Rounded to four decimals, so 1234.56789 becomes 1234.5679.
    for (int i = 0; i < components; ++i) v.push_back(std::round(value(rnd) * 1e4) / 1e4);
    calc[std::string(p)] = v;
  }
  nlohmann::ordered_json db = {
      {"classes",
       {{"Title", {{"1", {{"InProject", "SYNTH"}, {"InDesc1", "bench"}, {"InDate", "2026"}}}}},
        {"CompIn", compIn},
        {"CompCalc", {{"1", calc}}},
        {"ThermoSet", {{"SRK", {{"KvalLLEDataFlg", 0}}}}},
        {"ThermoGlob", {{"1", {{"DfltMethCal", "SRK"}}}}}}}};
  return db.dump();
}

// Records the trace of one dump of an N-component run; returns its path.
std::string recordTrace(int components, const std::string& dir) {
  // The benchmark library may call a benchmark function several times while it settles the
  // iteration count, and both benchmarks use the same sizes. The map makes each size recorded once
  // per process.
  static std::map<int, std::string> done;
  if (auto it = done.find(components); it != done.end()) return it->second;
  const std::string prz = dir + "/run" + std::to_string(components) + ".prz";
  // The temporary stream closes at the end of this statement, so the database is fully on disk
  // before runDump opens it.
  std::ofstream(prz) << makeDatabase(components);
  // An earlier dump may have left its log here; removing it leaves only this run's opening to
  // extract.
  std::filesystem::remove(dir + "/temp/sim-qx.log");
  DumpOptions o;
  o.resultsFile = prz;
  o.simVersion = "10.2";
  std::ostringstream err;
  qxsim::tool::runDump(o, err);
  std::string log;
  qxsim::readFile(dir + "/temp/sim-qx.log", log);
  const auto cut = qxsim::intake::extractOpening(log);
  const std::string xml = dir + "/run" + std::to_string(components) + ".xml";
  std::ofstream(xml, std::ios::binary) << cut.document;
  return done[components] = xml;
}

// Must run before any dump: it points TEMP at the folder where recordTrace looks for the log, and
// registers the classes. The static initialiser does this once.
std::string benchDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/qxbench-XXXXXX";
    std::string d = mkdtemp(pattern);
    fs::create_directories(d + "/temp");
    setenv("TEMP", (d + "/temp").c_str(), 1);
    qxsim::tool::registerClasses();
    return d;
  }();
  return dir;
}

void BM_ParseTraceOnly(benchmark::State& state) {
  const std::string xml = recordTrace(static_cast<int>(state.range(0)), benchDir());
  // The document lives inside the loop, so reading the file and freeing the tree are both timed.
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_file(xml.c_str()));
  }
  state.counters["trace_MB"] = static_cast<double>(fs::file_size(xml)) / 1e6;
}

void BM_ReplayDump(benchmark::State& state) {
  const std::string dir = benchDir();
  const std::string xml = recordTrace(static_cast<int>(state.range(0)), dir);
  for (auto _ : state) {
    // Each iteration starts without a log, so its cost does not depend on how many came before.
    fs::remove(dir + "/temp/sim-qx.log");
    DumpOptions o;
    o.resultsFile = xml;
    std::ostringstream err;
    auto outcome = qxsim::tool::runDump(o, err);
    benchmark::DoNotOptimize(qxsim::tool::toJson(outcome.result));
  }
}

// Sizes grow fourfold, so linear cost shows as about four times the time per step.
BENCHMARK(BM_ParseTraceOnly)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayDump)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
