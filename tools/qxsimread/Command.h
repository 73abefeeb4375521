#pragma once
// One row of the tool's table of commands. The table is all there is to a
// command: its help line, the list of commands a bare `qxsimread` names, the
// dispatch, the manual page and the bash completion are all made from it.
#include <functional>
#include <iosfwd>
#include <string>

namespace CLI {
class App;
}

namespace qxsim::tool {

// Where a command writes, and whether each stream is a terminal (progress
// is shown only on one; CSV shows control characters visibly on one).
struct CommandStreams {
  std::ostream& out;
  std::ostream& err;
  bool outIsTerminal = false;
  bool errIsTerminal = false;
};

struct Command {
  std::string name;         // as typed: "check"
  std::string parent;       // the command it sits under ("trace"), "" at the top
  std::string description;  // the one-line help beside it in its parent's help
  std::string usage;        // after "qxsimread " in the help's list: "trace check TRACE|LOG"; "" unlisted
  std::string summary;      // beside the usage in that list; a '\n' continues it under itself
  // Adds the command's arguments, options and footer to its (created) subcommand.
  std::function<void(CLI::App&)> add;
  // Runs the command once the line is parsed; its exit status. None for a
  // command that only groups others (one of them is then required).
  std::function<int(const CommandStreams&)> run;
};

}  // namespace qxsim::tool
