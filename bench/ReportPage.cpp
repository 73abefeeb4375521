// Writes the report page of a large flowsheet made of copies of the bundled
// example's run (every stream, block and curve of it, renamed per copy), so
// report_scale.sh can time it in a browser. Prints one line of figures.
//
// usage: bench_report_page COPIES OUT.html [--diagram]
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "qxsimread/HostRun.h"
#include "qxsimread/report/Graphviz.h"
#include "qxsimread/report/Report.h"

using namespace qxsim;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: bench_report_page COPIES OUT.html [--diagram]\n";
    return 2;
  }
  const int copies = std::atoi(argv[1]);
  const bool diagram = argc > 3 && std::string(argv[3]) == "--diagram";
  tool::DumpOptions o;
  o.resultsFile = std::string(QXSIM_SOURCE_DIR) + "/examples/sample.xml";
  const tool::DumpOutcome base = tool::runDump(o, std::cerr);
  if (!base.opened) return 1;

  report::ReportInput in;
  in.result.file = base.result.file;
  in.result.run = base.result.run;
  in.result.components = base.result.components;
  in.readerVersion = "bench";
  in.simVersion = "DEBUG1";
  in.replayed = true;
  in.level = 1;
  for (int c = 1; c <= copies; ++c) {
    const std::string suffix = "_" + std::to_string(c);
    for (const auto& s : base.result.streams) in.result.streams.push_back({s.id + suffix, s.results});
    for (auto b : base.result.blocks) {
      b.id += suffix;
      for (auto& f : b.feeds) f += suffix;
      for (auto& p : b.products) p += suffix;
      in.result.blocks.push_back(std::move(b));
    }
  }
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  double dotMs = 0;
  if (diagram) {
    const auto t = Clock::now();
    in.flowsheetSvg = report::layoutWithDot(report::flowsheetGraph(in.result), std::chrono::seconds(300));
    dotMs = ms(Clock::now() - t);
    if (!in.flowsheetSvg) std::cerr << "no diagram (dot missing or too slow)\n";
  }
  const auto t = Clock::now();
  const std::string page = report::renderReport(in);
  const double renderMs = ms(Clock::now() - t);
  std::ofstream(argv[2], std::ios::binary) << page;
  std::cout << in.result.streams.size() << ' ' << in.result.blocks.size() << ' ' << page.size() << ' '
            << renderMs << ' ' << dotMs << '\n';
  return 0;
}
