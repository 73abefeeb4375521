#pragma once
// The options of a command that reads a run as `dump` does. `dump` and
// `report` take them from this one definition, so they cannot drift apart.
#include <iosfwd>
#include <string>
#include <vector>

#include "qxsimread/HostRun.h"
#include "qxsimread/OutputFile.h"

namespace CLI {
class App;
}

namespace qxsim::tool {

struct DumpArgs {
  DumpOptions options;
  std::string output;  // -o: "" or "-" for standard output
  std::string only;
  std::vector<std::string> ids;
  bool quiet = false;
};

// Adds the results file (a positional named `fileName`), --sim-version,
// --schema, --config, --settings, --only, --id, -q/--quiet, --opening and
// --encoding, and -o/--output described by `outputHelp`; `fileHelp`
// describes the file when the command takes fewer kinds than dump.
void addDumpOptions(CLI::App& cmd, DumpArgs& args, const std::string& fileName,
                    const std::string& outputHelp, const std::string& fileHelp = "");

// The dump's options once the command line is parsed: the selection and
// whether progress is shown.
DumpOptions& parsedDumpOptions(DumpArgs& args, bool errIsTerminal);

// Refuses an -o that names a file the run reads (the results file, the .pr2
// and .pr3 of a .pr1, the --settings, --schema and --config files); false
// after saying why on `err`.
bool outputIsAllowed(const DumpArgs& args, std::ostream& err);

// Runs the dump as its commands do: the reader's failures and losses are
// already on `err`; an error raised by the settings file is reported here.
// False when the open failed (or the settings file could not be used).
bool runDumpReported(DumpArgs& args, bool errIsTerminal, std::ostream& err, DumpOutcome& outcome);

// Writes a finished run's output into `output` (begun on -o before the run).
// A run in which a request raised leaves an -o file as it was (its
// output is incomplete and must not replace an earlier, good one) and says
// so; false then, and when the output cannot be written.
bool deliverDumpOutput(const DumpArgs& args, const DumpOutcome& outcome, const std::string& text,
                       PendingOutput& output, std::ostream& out, std::ostream& err);

// Exit status of a finished dump whose output was written: 1 when a request
// raised, 3 when the results may be incomplete, else 0.
int dumpExitCode(const DumpOutcome& outcome);

}  // namespace qxsim::tool
