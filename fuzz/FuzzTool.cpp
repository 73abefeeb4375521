#include "FuzzTool.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "FuzzSupport.h"
#include "qxsimread/Output.h"

namespace qxsim::fuzz {

tool::DumpOutcome dumpFile(const std::string& path) {
  clearTemp();
  tool::DumpOptions options;
  options.resultsFile = path;
  // The tool's messages are noise at millions of runs, but they tell what a
  // finding did: QXSIM_FUZZ_VERBOSE=1 shows them.
  static const bool verbose = std::getenv("QXSIM_FUZZ_VERBOSE") != nullptr;
  std::ostringstream messages;
  auto outcome = tool::runDump(options, verbose ? std::cerr : messages);
  if (verbose)
    std::cerr << "dump " << path << ": opened " << outcome.opened << ", failures " << outcome.failures
              << '\n';
  return outcome;
}

std::string renderChecked(const tool::DumpResult& result) {
  std::string json = tool::toJson(result);
  checkJson(json);
  checkCsv(tool::toCsv(result));
  (void)tool::toTable(result);
  return json;
}

}  // namespace qxsim::fuzz
