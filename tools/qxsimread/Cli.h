#pragma once
// The command line of qxsimread: the table of its commands and the
// dispatcher that parses a line and runs the command it names.
#include <iosfwd>
#include <vector>

#include "qxsimread/Command.h"
#include "qxsimread/ExitCode.h"

namespace qxsim::tool {

// Every command of the tool, parents before the commands under them, in
// the order the help lists them.
std::vector<Command> toolCommands();

// Runs the program as main would, with the commands of `commands`; output
// goes to `out` unless -o names a file, everything else to `err`. Progress is
// shown only when `errIsTerminal`; `outIsTerminal` shows the control
// characters of CSV texts visibly on `out`.
int runCommandLine(const std::vector<Command>& commands, int argc, const char* const* argv,
                   std::ostream& out, std::ostream& err, bool errIsTerminal = false,
                   bool outIsTerminal = false);

// The same with the tool's own commands.
int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   bool errIsTerminal = false, bool outIsTerminal = false);

}  // namespace qxsim::tool
