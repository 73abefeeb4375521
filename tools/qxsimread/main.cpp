/*
 * Installs the signal handling first, then gives the command line the arguments, both output
 * streams and their terminal status.
 */
#include <unistd.h>

#include <iostream>

#include "qxsimread/Cli.h"
#include "qxsimread/Signals.h"

int main(int argc, char** argv) {
  qxsim::tool::handleEndingSignals();
  return qxsim::tool::runCommandLine(argc, argv, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1,
                                     ::isatty(STDOUT_FILENO) == 1);
}
