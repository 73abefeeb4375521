#pragma once
// Runs a program directly (found on PATH, no shell, arguments passed as
// they are), feeds its standard input and collects its standard output and
// error, with a time limit.
#include <chrono>
#include <string>
#include <vector>

namespace qxsim {

struct ProgramRun {
  bool started = false;   // false: not on PATH or not startable
  bool finished = false;  // false: killed at the time limit
  int exitCode = -1;      // when it exited on its own; -1 when a signal ended it
  std::string out, err;
};

// argv[0] names the program. The child gets the caller's environment and no
// file of the caller's but the three pipes, and starts with the signals as
// a program expects them, whatever this process blocks or ignores.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& input,
                      std::chrono::milliseconds timeout);

}  // namespace qxsim
