// Log entries one at a time, outside any batch: on a log an opening holds,
// on one only appended to, and with a neighbour in the folder that keeps
// changing (the watch then reports names that are not the log's). And a
// writer's comment block as the writers log it, alone or in a host
// operation's batch. Beside them the yardsticks of an entry outside a
// batch: a bare write() of the same line, and the read of an empty folder
// watch an entry made before it was told of changes by a signal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/Files.h"
#include "support/FakeReaderState.h"
#include "transfer/Context.h"
#include "transfer/Log.h"

namespace {

namespace fs = std::filesystem;
using namespace qxsim;

const std::string kLine =
    "<Object Function=\"GetAttribute\" ClassName=\"Stream\" Name=\"S12\" PropName=\"Temperature\" "
    "Index=\"-1\" Return=\"300.15\" ReturnType=\"5\"/>\r\n";

std::string freshFolder() {
  const char* temp = getenv("TEMP");
  std::string pattern = std::string(temp ? temp : "/tmp") + "/qx_logbench_XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
}

// Arg 1: the log is held as an opening holds it; 0: only appended to.
void BM_AppendToLog(benchmark::State& state) {
  const std::string folder = freshFolder();
  const std::string log = folder + "/sim-qx.log";
  if (state.range(0) == 1 && claimAppendFile(log).claim != LogClaim::Held)
    state.SkipWithError("log not held");
  for (auto _ : state) benchmark::DoNotOptimize(appendToFile(log, kLine));
  closeAppendFile(log);
  fs::remove_all(folder);
}

// A file beside the log made and removed every 16 appends.
void BM_AppendBesideABusyNeighbour(benchmark::State& state) {
  const std::string folder = freshFolder();
  const std::string log = folder + "/sim-qx.log";
  const std::string neighbour = folder + "/neighbour";
  int i = 0;
  for (auto _ : state) {
    if (++i % 16 == 0) {
      state.PauseTiming();
      ::close(::creat(neighbour.c_str(), 0600));
      ::unlink(neighbour.c_str());
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(appendToFile(log, kLine));
  }
  closeAppendFile(log);
  fs::remove_all(folder);
}

// Arg: blocks per batch (0: no batch). The time is per block, the batch's
// write included.
void BM_WriteLogBlock(benchmark::State& state) {
  const std::string folder = freshFolder();
  testing::FakeReaderState reader;
  reader.logFile = folder + "/sim-qx.log";
  Context().currentReader = &reader;
  const std::string tag = "Stream", attribute = "Temperature", value = "300.15", unit = "TEMP";
  auto block = [&] {
    WriteLog({"WriteScalarAttribute ", tag, "::", attribute, " = ", value, " (", unit, ")"});
  };
  const int64_t perBatch = state.range(0);
  for (auto _ : state) {
    if (perBatch == 0) {
      block();
      continue;
    }
    AppendBatch batch;
    for (int64_t i = 0; i < perBatch; ++i) block();
  }
  state.SetItemsProcessed(state.iterations() * std::max<int64_t>(perBatch, 1));
  Context().currentReader = nullptr;
  closeAppendFile(reader.logFile);
  fs::remove_all(folder);
}

// The yardstick: the entry's line written with one write() on a descriptor
// held open for appending.
void BM_BareWrite(benchmark::State& state) {
  const std::string folder = freshFolder();
  const int fd = ::open((folder + "/bare.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) state.SkipWithError("cannot open");
  for (auto _ : state) benchmark::DoNotOptimize(::write(fd, kLine.data(), kLine.size()));
  ::close(fd);
  fs::remove_all(folder);
}

// One read of a folder watch that has nothing to tell.
void BM_EmptyWatchRead(benchmark::State& state) {
  const std::string folder = freshFolder();
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0 || ::inotify_add_watch(fd, folder.c_str(), IN_MOVED_FROM | IN_CREATE | IN_DELETE) < 0)
    state.SkipWithError("no watch");
  alignas(struct inotify_event) char buffer[4096];
  for (auto _ : state) benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
  ::close(fd);
  fs::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_BareWrite)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_EmptyWatchRead)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_WriteLogBlock)->Arg(0)->Arg(64)->Arg(20000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_AppendToLog)->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_AppendBesideABusyNeighbour)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
