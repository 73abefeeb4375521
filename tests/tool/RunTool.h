#pragma once
// Runs the command line in this process, as main would, and keeps what it
// wrote and the exit code.
#include <sstream>
#include <string>
#include <vector>

#include "qxsimread/Cli.h"

namespace qxsim::tool::testing {

struct ToolRun {
  int code;
  std::string out, err;
};

inline ToolRun runTool(std::vector<std::string> args) {
  args.insert(args.begin(), "qxsimread");
  std::vector<const char*> argv;
  for (auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int code = runCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, out.str(), err.str()};
}

}  // namespace qxsim::tool::testing
