// Arbitrary bytes as a replay trace through the whole `qxsimread dump`: the
// reader opens it, every component, stream and block transfer asks its
// calls, and the results go through every output form. Nothing may crash,
// the JSON parses and the CSV keeps its shape for any trace.
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "FuzzTool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qxsim::fuzz;
  const std::string path =
      writeFile("run.xml", std::string_view(reinterpret_cast<const char*>(data), size));
  const auto outcome = dumpFile(path);
  renderChecked(outcome.result);
  return 0;
}
