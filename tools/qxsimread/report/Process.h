#pragma once
// Runs a program directly (posix_spawnp: found on PATH, no shell, arguments
// passed as they are), feeds its standard input and collects its standard
// output and error, with a time limit.
#include <chrono>
#include <string>
#include <vector>

namespace qxsim::report {

struct ProgramRun {
  bool started = false;   // false: not on PATH or not startable
  bool finished = false;  // false: killed at the time limit
  int exitCode = -1;      // when it exited on its own; -1 when a signal ended it
  std::string out, err;
};

// argv[0] names the program. The child gets the caller's environment and no
// descriptor of the caller but the three pipes.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& input,
                      std::chrono::milliseconds timeout);

}  // namespace qxsim::report
