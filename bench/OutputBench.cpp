// The dump's output texts of a large run: JSON, CSV and the table, rendered
// from results shaped like a replicated flowsheet's (streams with a few
// hundred entries each, blocks with feeds and products, components with
// their properties), texts of the lengths a dump holds.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qxsimread/Output.h"

namespace {

using namespace qxsim::tool;

std::vector<Entry> entriesFor(int n, const std::string& tag) {
  std::vector<Entry> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    out.push_back({"Property" + k, "0.12345678901234" + std::to_string(i % 10),
                   i % 3 ? "TEMP" : "", i % 4 ? "" : tag + k});
  }
  return out;
}

// Arg: streams; every fourth as many blocks and components.
DumpResult results(int streams) {
  DumpResult r;
  r.file = "/tmp/run/flowsheet.prz";
  r.run = {"GASPLANT", "14-MAR-2024", "NGL recovery with debutanizer, base case"};
  for (int i = 0; i < streams / 4; ++i)
    r.components.push_back(
        {"COMPONENT" + std::to_string(i), std::to_string(i), entriesFor(20, "")});
  for (int i = 0; i < streams; ++i)
    r.streams.push_back({"S" + std::to_string(i), entriesFor(120, "METHANE")});
  for (int i = 0; i < streams / 4; ++i)
    r.blocks.push_back({"B" + std::to_string(i), "Flash", entriesFor(40, "STAGE"),
                        {"S" + std::to_string(i)}, {"S" + std::to_string(i + 1), "S2"}});
  return r;
}

template <std::string (*Render)(const DumpResult&)>
void BM_Render(benchmark::State& state) {
  const DumpResult r = results(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = Render(r);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Render, toJson)->Name("BM_ToJson")->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Render, toCsv)->Name("BM_ToCsv")->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Render, toTable)
    ->Name("BM_ToTable")
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
