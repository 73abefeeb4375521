// The dump's output texts of a large run: JSON, CSV and the table, rendered
// from results shaped like a replicated flowsheet's (streams with a few
// hundred entries each, blocks with feeds and products, components with
// their properties), texts of the lengths a dump holds.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/Variant.h"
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

// The number text of each result value (15 digits, as a double's entry):
// Arg 0, values as recorders write them (up to seven digits, read back);
// Arg 1, doubles of 17 digits, which take the rounding of the exact value.
void BM_NumberText(benchmark::State& state) {
  std::mt19937_64 random(5);
  std::vector<double> values;
  for (int i = 0; i < 4096; ++i) {
    const double x = static_cast<double>(random() % 10000000) / 1000.0 + 1.0;
    if (state.range(0) == 0) {
      char text[32];
      const auto r = std::to_chars(text, text + sizeof text, x, std::chars_format::general, 7);
      values.push_back(std::strtod(std::string(text, r.ptr).c_str(), nullptr));
    } else {
      values.push_back(x * (1.0 + 1e-9 * static_cast<double>(random() % 1000)));
    }
  }
  char out[qxsim::kNumberTextSize];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qxsim::WriteNumberText(values[i++ & 4095], 15, out));
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_NumberText)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Render, toJson)->Name("BM_ToJson")->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Render, toCsv)->Name("BM_ToCsv")->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Render, toTable)
    ->Name("BM_ToTable")
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
