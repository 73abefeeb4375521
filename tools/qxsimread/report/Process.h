#pragma once
// Runs a program directly, feeds its standard input and collects its
// standard output and error, with a time limit (platform/ChildProcess.h).
#include "platform/ChildProcess.h"

namespace qxsim::report {

using qxsim::ProgramRun;
using qxsim::runProgram;

}  // namespace qxsim::report
