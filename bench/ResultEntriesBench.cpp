// Result entries on their way from the writers to the tool's output: a
// component-heavy result set filled through the result-set interface with
// texts made for each entry, as the attribute writers make them, then read
// back into the dump's entries.
#include <benchmark/benchmark.h>

#include <string>

#include "host/HostLibrary.h"
#include "platform/ClassRegistry.h"
#include "qxsimread/Dump.h"

namespace {

using namespace qxsim;

// A property entry of component i: name, value, unit and component, each a
// text of its own, as a writer hands them over.
void addEntry(IResultSet& set, int i) {
  std::string name = "CompCalc.MolWeight(" + std::to_string(i) + ")";
  std::string value = std::to_string(100.0 + i * 0.0625);
  std::string units = "MOLW";
  std::string qualifier = "C" + std::to_string(10000 + i);
  set.Add(std::move(name), std::move(value), std::move(units), std::move(qualifier));
}

void BM_FillResultSet(benchmark::State& state) {
  registerHostLibrary();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto set = createObjectAs<IComponentResultSet>(progid::kComponentResultSet);
    for (int i = 0; i < n; ++i) addEntry(*set, i);
    benchmark::DoNotOptimize(set->Count());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_EntriesOf(benchmark::State& state) {
  registerHostLibrary();
  const int n = static_cast<int>(state.range(0));
  auto set = createObjectAs<IComponentResultSet>(progid::kComponentResultSet);
  for (int i = 0; i < n; ++i) addEntry(*set, i);
  for (auto _ : state) {
    auto entries = tool::entriesOf(set.get());
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_FillResultSet)->Arg(40000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EntriesOf)->Arg(40000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
