// A whole replay dump against parsing its trace alone, side by side in one
// run, and the peak memory of a dump per trace element.
//
//   bench_ratio TRACE.xml [--pairs N]   N pairs (default 5): parse-only, then
//                                        the dump; prints the medians, the
//                                        median of the ratios and the dump's
//                                        median peak resident size (VmHWM)
//                                        per element, and parse-only's
//
// Parse-only is what loading a trace cannot avoid: the file read into one
// buffer and parsed in place with the options replay uses. The dump is the
// tool's whole `dump` of the trace, JSON text included. Each measurement runs
// in a child forked for it, so both start from fresh memory as the tool does
// (a parse into pages another parse just freed runs three times faster and
// would flatter neither side); the clock runs inside the child around the
// work alone. Pairs share the machine's state of the moment, so the ratio
// holds on a busy machine where the absolute times drift.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "qxsimread/HostRun.h"
#include "qxsimread/Output.h"
#include "PairedFigures.h"

namespace {

namespace fs = std::filesystem;
using qxsim::bench::countElements;
using qxsim::bench::PairedFigures;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// The trace read into one buffer that the document takes over.
bool parseOnly(const std::string& path, pugi::xml_document& doc) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  const auto size = static_cast<size_t>(st.st_size);
  char* buffer = static_cast<char*>(pugi::get_memory_allocation_function()(size));
  size_t got = 0;
  while (got < size) {
    const ssize_t r = ::read(fd, buffer + got, size - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  return static_cast<bool>(
      doc.load_buffer_inplace_own(buffer, got, pugi::parse_default, pugi::encoding_utf8));
}

size_t dump(const std::string& path) {
  qxsim::tool::DumpOptions o;
  o.resultsFile = path;
  // The JSON made as the tool makes it, piece by piece as the results
  // arrive, and dropped.
  size_t bytes = 0;
  const auto sink = qxsim::tool::outputSink(qxsim::tool::OutputFormat::Json, false,
                                            [&](std::string_view piece) { bytes += piece.size(); });
  o.sink = sink.get();
  std::ostringstream err;
  const auto outcome = qxsim::tool::runDump(o, err);
  if (!outcome.opened || outcome.failures) {
    std::cerr << "bench_ratio: the dump of " << path << " failed:\n" << err.str();
    std::exit(1);
  }
  return bytes;
}

long peakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// A private TEMP, so the dump's log goes nowhere that matters.
std::string privateTemp() {
  char pattern[] = "/tmp/qxratio-XXXXXX";
  const char* d = ::mkdtemp(pattern);
  if (!d) {
    std::perror("bench_ratio: mkdtemp");
    std::exit(1);
  }
  ::setenv("TEMP", d, 1);
  return d;
}

// What one child measured.
struct Measured {
  double seconds = 0;
  long peakKiB = 0;
};

// Runs `work` in a child of its own and hands back its time and peak.
template <class Work>
Measured inChild(Work&& work) {
  int fds[2];
  if (::pipe(fds) != 0) {
    std::perror("bench_ratio: pipe");
    std::exit(1);
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("bench_ratio: fork");
    std::exit(1);
  }
  if (pid == 0) {
    ::close(fds[0]);
    Measured m;
    const auto t = Clock::now();
    work();
    m.seconds = seconds(t);
    m.peakKiB = peakKiB();
    const ssize_t w = ::write(fds[1], &m, sizeof m);
    ::_exit(w == static_cast<ssize_t>(sizeof m) ? 0 : 1);
  }
  ::close(fds[1]);
  Measured m;
  const ssize_t r = ::read(fds[0], &m, sizeof m);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (r != static_cast<ssize_t>(sizeof m) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "bench_ratio: a measurement failed\n";
    std::exit(1);
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_ratio TRACE.xml [--pairs N]\n";
    return 2;
  }
  const std::string trace = fs::absolute(argv[1]).string();
  int pairs = 5;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--pairs" && i + 1 < argc) {
      pairs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::cerr << "bench_ratio: unknown option " << a << "\n";
      return 2;
    }
  }
  const std::string temp = privateTemp();
  qxsim::tool::registerClasses();
  PairedFigures figures(countElements(trace));
  for (int i = 0; i < pairs; ++i) {
    fs::remove(temp + "/sim-qx.log");
    const Measured p = inChild([&] {
      pugi::xml_document doc;
      if (!parseOnly(trace, doc)) {
        std::cerr << "bench_ratio: " << trace << " does not load\n";
        std::exit(1);
      }
    });
    const Measured d = inChild([&] { dump(trace); });
    figures.add(p.seconds, p.peakKiB, d.seconds, d.peakKiB);
  }
  figures.print("parse-only");
  fs::remove_all(temp);
  return 0;
}
