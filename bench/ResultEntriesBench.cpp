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

// Texts of the length the writers make: a reference name past the short
// string buffer, a number, a unit class, a component identifier.
const std::string kName = "Components.CompCalc.MolWeight(";
const std::string kValue = "1.2345678901234567";  // the 17 digits a double may need
const std::string kQualifier = "COMPONENT-";

// A property entry of component i: name, value, unit and component, each a
// text of its own, as a writer hands them over (made from parts here, so
// what is timed is the entry, not number formatting).
void addEntry(IResultSet& set, int i) {
  const std::string index = std::to_string(i);
  std::string name = kName + index + ")";
  std::string value = kValue;
  std::string units = "MOLW";
  std::string qualifier = kQualifier + index;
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
