#pragma once
// The `trace check` subcommand: replays a trace as `dump` does and reports,
// instead of the results, why results are missing (qxsimread/check/TraceCheck.h).
#include <iosfwd>
#include <string>
#include <vector>

#include "qxsimread/Command.h"
#include "qxsimread/DumpCommand.h"

namespace CLI {
class App;
}

namespace qxsim::check {

struct CheckArgs {
  tool::DumpArgs dump;  // dump's options; its output is the report's
  std::string format = "table";
  bool listUnused = false;
};

// `trace check TRACE [dump's options] [--format table|json] [--list-unused]`,
// a row of the tool's table of commands; it runs runCheckCommand.
tool::Command TraceCheckCommand();

// Runs a parsed `trace check`. Exit status: 0 no call missed and every
// answer converted; 3 some call found no recorded element or an answer did
// not convert (the report says which); 1 the trace could not be replayed
// (not a trace, does not load), a request raised, or the report could not
// be written.
int runCheckCommand(CheckArgs& args, std::ostream& out, std::ostream& err, bool errIsTerminal);

}  // namespace qxsim::check
