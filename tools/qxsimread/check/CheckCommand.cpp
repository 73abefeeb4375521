#include "qxsimread/check/CheckCommand.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>

#include "platform/AutomationError.h"
#include "platform/Variant.h"
#include "qxsimread/check/CheckOutput.h"
#include "qxsimread/check/TraceCheck.h"
#include "reader/SimReader.h"
#include "simaccess/SimDatabase.h"

namespace qxsim::check {

namespace {

constexpr int kSuccess = 0, kFailure = 1, kIncomplete = 3;

bool writeReport(const std::string& text, const std::string& path, std::ostream& out,
                 std::ostream& err) {
  if (path.empty()) {
    out << text;
    out.flush();
    if (out) return true;
  } else {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f << text;
    if (f) f.close();
    if (f) return true;
  }
  err << "qxsimread: cannot write " << (path.empty() ? "the standard output" : path) << '\n';
  return false;
}

}  // namespace

CLI::App* addCheckCommand(CLI::App& trace, CheckArgs& a) {
  auto* cmd = trace.add_subcommand(
      "check", "Replay a trace as dump does and report why results are missing: calls without "
               "a recorded answer (with the nearest recordings), unused recordings, ambiguous "
               "keys, values that do not convert");
  cmd->footer(
      "Line numbers are those of the trace replayed. Exit status: 0 no call missed and every\n"
      "answer converted; 1 the trace could not be replayed, a request raised or the report could\n"
      "not be written; 2 the command line is wrong; 3 calls missed or answers did not convert.");
  cmd->add_option("TRACE", a.options.resultsFile, "The .xml trace or the log to replay")->required();
  cmd->add_option("--format", a.format, "Report format")
      ->check(CLI::IsMember({"table", "json"}))
      ->capture_default_str();
  cmd->add_option("-o,--output", a.output, "Write the report to FILE instead of standard output")
      ->type_name("FILE");
  cmd->add_flag("--list-unused", a.listUnused, "List every unused recording with its line");
  cmd->add_option("--sim-version", a.options.simVersion,
                  "Installed version the reader sees: DEBUG0 or DEBUG1 (default: the replay level dump takes "
                  "for the trace)")
      ->type_name("TEXT");
  cmd->add_option("--schema", a.options.schemaFile, "Schema file named by the settings key")
      ->type_name("FILE");
  cmd->add_option("--config", a.options.configFile, "Configuration file named by the settings key")
      ->type_name("FILE");
  cmd->add_option("--settings", a.options.settingsFile, "Load host settings from a .reg file first")
      ->type_name("FILE.reg");
  cmd->add_option("--only", a.only, "Ask for one kind of object only")
      ->check(CLI::IsMember({"components", "streams", "blocks"}));
  cmd->add_option("--id", a.ids, "Ask only for the object with this identifier (repeatable)")
      ->type_name("ID")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cmd->add_flag("--quiet", a.quiet, "Show no progress, even on a terminal");
  cmd->add_option("--opening", a.options.opening,
                  "Of a log: which opening to check, counting from 1 (default: the last)")
      ->type_name("N");
  cmd->add_option("--encoding", a.options.encoding,
                  "The code page of a trace or log that is not UTF-8 (default: WINDOWS-1252)")
      ->type_name("NAME");
  return cmd;
}

int runCheckCommand(CheckArgs& a, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  static const std::map<std::string, tool::ObjectKind> kKinds{
      {"components", tool::ObjectKind::Components},
      {"streams", tool::ObjectKind::Streams},
      {"blocks", tool::ObjectKind::Blocks}};
  tool::DumpOptions& o = a.options;
  // A results file, or a version that picks a server, would be read through
  // the server and recorded into the log: nothing to check, and a log entry
  // the user did not ask for.
  if (tool::classifyInput(o.resultsFile) == tool::InputKind::ResultsFile) {
    err << "qxsimread: trace check replays a recorded trace (.xml) or a log; " << o.resultsFile
        << " is neither\n";
    return kFailure;
  }
  if (o.simVersion && !(o.simVersion->size() >= 5 &&
                        equalsNoCase(std::string_view(*o.simVersion).substr(0, 5), "DEBUG"))) {
    err << "qxsimread: --sim-version " << *o.simVersion
        << " reads through a server; trace check replays (DEBUG0 or DEBUG1)\n";
    return kFailure;
  }
  if (!a.only.empty()) o.selection.only = kKinds.at(a.only);
  o.selection.ids = a.ids;
  o.progress = errIsTerminal && !a.quiet;

  // Set before the open: the reader makes its first calls inside it.
  ReplayRecorder recorder;
  std::shared_ptr<SimDatabase> database;  // keeps the trace alive past the close
  o.afterOpen = [&database](SimReader& reader) { database = reader.DatabaseWrapper(); };
  tool::DumpOutcome outcome;
  try {
    outcome = tool::runDump(o, err);
  } catch (const AutomationError& e) {
    err << "qxsimread: error " << e.number() << ": " << e.what() << '\n';
    return kFailure;
  }
  if (!outcome.opened) return kFailure;
  const pugi::xml_document* doc = database ? database->XmlDOM() : nullptr;
  if (!doc) {
    err << "qxsimread: " << o.resultsFile << " was not replayed\n";
    return kFailure;
  }
  if (!doc->first_child() && outcome.failures) return kFailure;  // the trace did not load: said

  CheckSettings settings;
  settings.listUnused = a.listUnused;
  // The reader replays the very text of the trace given (staged as a copy
  // or a link), so its offsets are that file's.
  LineMap lines(o.resultsFile);
  CheckReport report = Analyse(*doc, recorder, lines, settings);
  report.file = o.resultsFile;
  const std::string text = a.format == "json" ? ToJson(report) : ToTable(report);
  if (!writeReport(text, a.output, out, err)) return kFailure;
  if (outcome.failures) return kFailure;
  return report.incomplete() ? kIncomplete : kSuccess;
}

}  // namespace qxsim::check
