#pragma once
// The `report` subcommand: reads a run as `dump` does and writes the page.
#include <iosfwd>
#include <string>
#include <vector>

#include "qxsimread/Command.h"
#include "qxsimread/DumpCommand.h"

namespace CLI {
class App;
}

namespace qxsim::report {

struct ReportArgs {
  tool::DumpArgs dump;  // dump's options, -o the page
  bool noDiagram = false;
};

// `report FILE [-o run.html] [dump's options] [--no-diagram]`, a row of the
// tool's table of commands; it runs runReportCommand.
tool::Command ReportCommand();

// Runs a parsed `report`. Exit status as `dump`: 0 done; 1 the open failed, a
// request raised or the page could not be written; 3 the replay may lack
// results (calls without a recorded answer, values that did not convert,
// lost log lines) — the page is written all the same and says so.
int runReportCommand(ReportArgs& args, std::ostream& out, std::ostream& err, bool errIsTerminal);

// The installed-version text the reader saw at the last dump, and whether it
// replays a trace (a version beginning with DEBUG), with its level.
struct ReaderLevel {
  std::string version;
  bool replay = false;
  std::optional<int> level;
};
ReaderLevel lastReaderLevel();

}  // namespace qxsim::report
