// Loading a stand-in database whose one class holds many objects: the time
// per object must stay flat as the class grows (each member's name used to
// be searched for along the whole list of its object's members).
#include <benchmark/benchmark.h>

#include <string>

#include "simserver/StandInModel.h"

namespace {

// A database of `streams` streams in the class "Stream", each with a few
// attributes of the kinds real databases hold; about 34 bytes a stream, as
// the 3.4 MB file of 100,000 streams this was first seen on.
std::string database(int streams) {
  std::string text =
      R"({"format": "qxsim-database-1", "schema": {"Stream": {"Temperature": ["DOUBLE", "TEMP"],)"
      R"( "Pressure": ["DOUBLE", "PRES"]}}, "classes": {"Stream": {)";
  for (int i = 0; i < streams; ++i) {
    if (i) text += ", ";
    text += "\"S" + std::to_string(i) + "\": {\"Temperature\": 305.15, \"Pressure\": " +
            std::to_string(100 + i % 900) + "}";
  }
  text += "}}}";
  return text;
}

void LoadOneLargeClass(benchmark::State& state) {
  const int streams = static_cast<int>(state.range(0));
  const std::string text = database(streams);
  for (auto _ : state) {
    auto db = qxsim::simserver::loadDatabase(text);
    benchmark::DoNotOptimize(db);
  }
  state.SetItemsProcessed(state.iterations() * streams);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["time_per_stream"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * streams,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(LoadOneLargeClass)->Arg(10000)->Arg(32000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
