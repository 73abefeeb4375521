// The whole `qxsimread dump` process against the whole yardstick process
// (bench_dom_parse: the trace parsed into a pugixml document), paired, and
// what each piece of the dump's work costs on its own on this machine.
//
//   bench_process_ratio TRACE.xml [--pairs N] [--bin DIR]
//
// Each pair runs `DIR/bench_dom_parse TRACE`, then
// `DIR/qxsimread dump TRACE -q -o OUT` (DIR: where this program is), each a
// process of its own, timed from its start to its end (its teardown and the
// output's fsync included), its peak from the kernel's count (ru_maxrss).
// The output and the log are removed before every dump, so each writes new
// files. Prints the medians, the median of the per-pair ratios (smallest and
// largest) and the peaks per trace element.
//
// Then the pieces, in this process, each the median of N rounds over the
// file in the page cache: read (1 MiB pieces into one buffer), find lines
// (each line end of the text in memory found), the shape pass (what the
// tool reads before the replay to tell a trace from a log), tokenise and
// index (the index's scan of the text in memory), the reader's walk (the
// whole replay in-process, shape pass and index included, its log written,
// its results dropped as they arrive), format (the JSON of those results,
// made in memory) and write (as many bytes as the JSON, in 1 MiB pieces, to
// a new file, then fsync). What the walk costs beyond the shape pass and
// the index is the calls: the lookups, the transfers and the log.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "qxsimread/HostRun.h"
#include "qxsimread/Output.h"
#include "simaccess/TraceIndex.h"
#include "PairedFigures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qxsim::bench::countElements;
using qxsim::bench::median;
using qxsim::bench::PairedFigures;
using Clock = std::chrono::steady_clock;
constexpr size_t kPiece = size_t{1} << 20;

double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "bench_process_ratio: " << what << '\n';
  std::exit(1);
}

struct Run {
  double seconds = 0;
  long peakKiB = 0;
};

// One process, its standard output and error to /dev/null.
Run runProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    fail("cannot run " + args[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run r{seconds(start), usage.ru_maxrss};
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail(args[0] + " " + args[1] + " failed (exit " + std::to_string(WEXITSTATUS(status)) + ")");
  return r;
}

// The median of `rounds` timings of `work`.
template <class Work>
double timed(int rounds, Work&& work) {
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    work();
    t.push_back(seconds(start));
  }
  return median(t);
}

// Reads the file in pieces into one buffer, handing each to `see`. The
// buffer starts a page, as the replay's own: a few bytes past one, the
// kernel's copy takes five times as long here.
template <class See>
void readPieces(const std::string& path, See&& see) {
  static const std::unique_ptr<char[], void (*)(char*)> buffer(
      static_cast<char*>(::operator new(kPiece, std::align_val_t(4096))),
      [](char* p) { ::operator delete(p, std::align_val_t(4096)); });
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot read " + path);
  for (ssize_t n; (n = ::read(fd, buffer.get(), kPiece)) > 0;)
    see(std::string_view(buffer.get(), static_cast<size_t>(n)));
  ::close(fd);
}

// The replay's walk with its results dropped as they arrive; the JSON's
// size when `format`.
class Discard final : public qxsim::tool::ResultSink {
 public:
  void begin(const std::string&, const qxsim::tool::RunInfo&) override {}
  void component(const std::string&, const std::string&, const qxsim::tool::EntryList&) override {}
  void stream(const std::string&, const qxsim::tool::EntryList&) override {}
  void block(const std::string&, const std::string&, const qxsim::tool::EntryList&,
             const std::vector<std::string>&, const std::vector<std::string>&) override {}
  void end() override {}
};

qxsim::tool::DumpOutcome dumpInProcess(const std::string& trace, qxsim::tool::ResultSink* sink,
                                       const std::string& temp) {
  fs::remove(temp + "/sim-qx.log");
  qxsim::tool::DumpOptions o;
  o.resultsFile = trace;
  o.sink = sink;
  std::ostringstream err;
  auto outcome = qxsim::tool::runDump(o, err);
  if (!outcome.opened || outcome.failures) fail("the dump of " + trace + " failed:\n" + err.str());
  return outcome;
}

void pieces(const std::string& trace, int rounds, const std::string& temp) {
  // Warm: the file is in the page cache for every piece.
  readPieces(trace, [](std::string_view) {});
  const double read = timed(rounds, [&] { readPieces(trace, [](std::string_view) {}); });
  std::string text;
  readPieces(trace, [&](std::string_view p) { text += p; });
  size_t lines = 0;
  const double lineEnds = timed(rounds, [&] {
    const char* end = text.data() + text.size();
    for (const char* at = text.data(); at < end; ++at) {
      at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
      if (!at) break;
      ++lines;
    }
  });
  // The pass before the replay that finds what the file is: once, as it
  // keeps what it found for the same file unchanged.
  const double shape = timed(1, [&] {
    if (qxsim::tool::inspectInput(trace).kind != qxsim::tool::InputKind::Trace)
      fail(trace + " is not taken for a trace");
  });
  const double index = timed(rounds, [&] {
    qxsim::trace::TraceIndex idx;
    if (!idx.Scan(text, text.size() / 60)) fail("the index declined " + trace);
  });
  text = std::string();
  Discard discard;
  const double walk = timed(rounds, [&] { dumpInProcess(trace, &discard, temp); });
  const auto held = dumpInProcess(trace, nullptr, temp);
  size_t jsonBytes = 0;
  const double format = timed(rounds, [&] { jsonBytes = qxsim::tool::toJson(held.result).size(); });
  const std::string out = temp + "/out.json";
  const std::string piece(kPiece, 'x');
  const double write = timed(rounds, [&] {
    fs::remove(out);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (size_t done = 0; done < jsonBytes; done += kPiece)
      if (::write(fd, piece.data(), std::min(kPiece, jsonBytes - done)) < 0) fail("write");
    ::fsync(fd);
    ::close(fd);
  });
  fs::remove(out);
  std::printf(
      "pieces_ms read %.1f find_lines %.1f shape_pass %.1f tokenise_index %.1f walk %.1f format %.1f "
      "write %.1f (JSON %.0f MB, %zu lines)\n",
      read * 1e3, lineEnds * 1e3, shape * 1e3, index * 1e3, walk * 1e3, format * 1e3, write * 1e3,
      static_cast<double>(jsonBytes) / 1e6, lines / static_cast<size_t>(rounds));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_process_ratio TRACE.xml [--pairs N] [--bin DIR]\n";
    return 2;
  }
  const std::string trace = fs::absolute(argv[1]).string();
  int pairs = 5;
  std::string bin = fs::absolute(fs::path(argv[0])).parent_path().string();
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--pairs" && i + 1 < argc) pairs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--bin" && i + 1 < argc) bin = fs::absolute(argv[++i]).string();
    else fail("unknown option " + a);
  }
  char pattern[] = "/tmp/qxprocess-XXXXXX";
  if (!::mkdtemp(pattern)) fail("mkdtemp");
  const std::string temp = pattern;
  ::setenv("TEMP", temp.c_str(), 1);
  const std::string out = temp + "/out.json";
  PairedFigures figures(countElements(trace));
  for (int i = 0; i < pairs; ++i) {
    const Run p = runProcess({bin + "/bench_dom_parse", trace});
    fs::remove(out);
    fs::remove(temp + "/sim-qx.log");
    const Run d = runProcess({bin + "/qxsimread", "dump", trace, "-q", "-o", out});
    figures.add(p.seconds, p.peakKiB, d.seconds, d.peakKiB);
  }
  figures.print("parse");
  qxsim::tool::registerClasses();
  pieces(trace, std::min(pairs, 3), temp);
  fs::remove_all(temp);
  return 0;
}
