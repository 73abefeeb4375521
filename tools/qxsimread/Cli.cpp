#include "qxsimread/Cli.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <map>
#include <ostream>

#include "platform/AutomationError.h"
#include "platform/Files.h"
#include "qxsimread/HostRun.h"
#include "qxsimread/Output.h"
#include "qxsimread/TraceExtract.h"
#include "qxsimread/report/ReportCommand.h"
#include "qxsimread/diag/DiagCli.h"
#include "qxsimread/names/NamesCommand.h"

namespace qxsim::tool {

namespace {

constexpr const char* kUsageFooter =
    "Commands:\n"
    "  qxsimread dump RESULTS_FILE [options]   read a results file (.prz, .pr1, a .xml trace or a\n"
    "                                          log to replay) through the reader, write its results\n"
    "  qxsimread trace extract LOG [options]   cut one opening out of a log into a replayable .xml\n"
    "  qxsimread trace list LOG                list the openings a log holds\n"
    "  qxsimread report FILE [-o run.html]     one self-contained HTML page of the run\n"
    "  qxsimread names [--kind K] [--class C]  every result name the reader writes\n"
    "Run 'qxsimread dump --help' or 'qxsimread trace extract --help' for their options.\n"
    "Exit status: 0 done; 1 a failure; 2 a usage error; 3 the results may be incomplete.";

struct DumpArgs {
  DumpOptions options;
  std::string format = "json";
  std::string output;
  std::string only;
  std::vector<std::string> ids;
  bool quiet = false;
};

struct ExtractArgs {
  std::string log;
  std::string output;
  ExtractOptions options;
};

// Writes the text to the file named, or to `out` when none is; false (with
// the reason on `err`) when the file cannot be written.
bool deliver(const std::string& text, const std::string& path, std::ostream& out,
             std::ostream& err) {
  if (path.empty()) {
    out << text;
    out.flush();
    if (!out) err << "qxsimread: cannot write the standard output\n";
    return static_cast<bool>(out);
  }
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f) f << text;
  if (f) f.close();
  if (!f) {
    err << "qxsimread: cannot write " << path << '\n';
    return false;
  }
  return true;
}

int runDumpCommand(DumpArgs& a, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  static const std::map<std::string, ObjectKind> kKinds{{"components", ObjectKind::Components},
                                                        {"streams", ObjectKind::Streams},
                                                        {"blocks", ObjectKind::Blocks}};
  static const std::map<std::string, OutputFormat> kFormats{
      {"json", OutputFormat::Json}, {"csv", OutputFormat::Csv}, {"table", OutputFormat::Table}};
  DumpOptions& o = a.options;
  if (!a.only.empty()) o.selection.only = kKinds.at(a.only);
  o.selection.ids = a.ids;
  o.progress = errIsTerminal && !a.quiet;

  DumpOutcome outcome;
  try {
    outcome = runDump(o, err);
  } catch (const AutomationError& e) {
    // Only the settings file can raise here: it is named in the description.
    err << "qxsimread: error " << e.number() << ": " << e.what() << '\n';
    return exitcode::kFailure;
  }
  if (!outcome.opened) return exitcode::kFailure;
  if (!deliver(render(outcome.result, kFormats.at(a.format)), a.output, out, err))
    return exitcode::kFailure;
  if (outcome.failures) return exitcode::kFailure;
  return outcome.incomplete.empty() ? exitcode::kSuccess : exitcode::kIncomplete;
}

bool readLog(const std::string& path, std::string& log, std::ostream& err) {
  if (fileExists(path) && readFile(path, log)) return true;
  err << "qxsimread: cannot read the log " << path << '\n';
  return false;
}

int runExtractCommand(const ExtractArgs& a, std::ostream& out, std::ostream& err) {
  std::string log;
  if (!readLog(a.log, log, err)) return exitcode::kFailure;
  const TraceCut cut = extractOpening(log, a.options);
  if (!cut.ok) {
    err << "qxsimread: " << a.log << ": " << cut.error << '\n';
    return exitcode::kFailure;
  }
  if (cut.encoding != "UTF-8" || a.options.encoding) {
    err << "qxsimread: read opening " << cut.opening << " of " << a.log << " as " << cut.encoding;
    if (!a.options.encoding) err << " (it is not UTF-8; --encoding names another code page)";
    if (cut.undecodable)
      err << "; " << cut.undecodable << " bytes that " << cut.encoding
          << " does not define became U+FFFD";
    err << "; wrote it as UTF-8\n";
  }
  if (!cut.repair.repaired.empty())
    err << "qxsimread: " << a.log << ": "
        << describeLines(cut.repair.repaired, "repaired (values or comments written unescaped)")
        << '\n';
  if (!cut.repair.dropped.empty())
    err << "qxsimread: warning: " << a.log << ": "
        << describeLines(cut.repair.dropped, "could not be read and were left out") << '\n';
  if (cut.closedHere) {
    err << "qxsimread: warning: opening " << cut.opening << " of " << a.log
        << " has no closing line (the run crashed or is still open); closed it after its last "
        << (cut.droppedPartialLine ? "whole line (an unfinished last line was dropped)" : "line")
        << '\n';
  }
  return deliver(cut.document, a.output, out, err) ? exitcode::kSuccess : exitcode::kFailure;
}

int runListCommand(const std::string& path, std::ostream& out, std::ostream& err) {
  std::string log;
  if (!readLog(path, log, err)) return exitcode::kFailure;
  const LogListing listing = listOpenings(log);
  if (listing.openings.empty() && listing.redirects.empty()) {
    err << "qxsimread: " << path << ": the log holds no opening (no <SimFile …> line)\n";
    return exitcode::kFailure;
  }
  return deliver(renderListing(listing), "", out, err) ? exitcode::kSuccess : exitcode::kFailure;
}

}  // namespace

int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   bool errIsTerminal) {
  CLI::App app{"qxsimread: reads a simulator's results through the QXSimRead reader, as the "
               "data mapper does, and replays recorded call traces."};
  app.name("qxsimread");
  app.require_subcommand(1);
  app.footer(kUsageFooter);

  DumpArgs dump;
  auto* dumpCmd = app.add_subcommand("dump", "Read a results file and write every component, stream "
                                             "and block result");
  dumpCmd->footer(
      "Settings: the defaults, then the values of --settings, then --sim-version, --schema and\n"
      "--config as given. A log (.log, or a file beginning with a comment block or <SimFile>)\n"
      "replays one opening, cut as 'trace extract' cuts it. Exit status: 0 done; 1 the open\n"
      "failed, a request raised or a file could not be used; 2 the command line is wrong;\n"
      "3 the results may be incomplete (one line per cause on standard error).");
  dumpCmd->add_option("RESULTS_FILE", dump.options.resultsFile,
                      "Results file: .prz, .pr1 (with its .pr2 and .pr3), or a .xml trace to replay")
      ->required();
  dumpCmd->add_option("--format", dump.format, "Output format")
      ->check(CLI::IsMember({"json", "csv", "table"}))
      ->capture_default_str();
  dumpCmd->add_option("-o,--output", dump.output, "Write the output to FILE instead of standard output")
      ->type_name("FILE");
  dumpCmd->add_option("--sim-version", dump.options.simVersion,
                      "Installed simulator version the reader sees (default for a trace or log: "
                      "DEBUG and the level of the version it was recorded with, DEBUG1 when it "
                      "does not say; else 10.2)")
      ->type_name("TEXT");
  dumpCmd->add_option("--schema", dump.options.schemaFile,
                      "Schema file named by the settings key (default: the results file)")
      ->type_name("FILE");
  dumpCmd->add_option("--config", dump.options.configFile,
                      "Configuration file named by the settings key (default: the results file)")
      ->type_name("FILE");
  dumpCmd->add_option("--settings", dump.options.settingsFile,
                      "Load host settings from a .reg file first; options given here win over it")
      ->type_name("FILE.reg");
  dumpCmd->add_option("--only", dump.only, "Ask for one kind of object only")
      ->check(CLI::IsMember({"components", "streams", "blocks"}));
  dumpCmd->add_option("--id", dump.ids, "Ask only for the object with this identifier (repeatable)")
      ->type_name("ID")
      ->expected(1)
      ->allow_extra_args(false)  // one value per --id: never the results file after it
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  dumpCmd->add_flag("--quiet", dump.quiet, "Show no progress, even on a terminal");
  dumpCmd->add_option("--opening", dump.options.opening,
                      "Of a log: which opening to replay, counting from 1 (default: the last)")
      ->type_name("N");
  dumpCmd->add_option("--encoding", dump.options.encoding,
                      "Of a log or trace: its code page, any name iconv knows (default: UTF-8 "
                      "when it is valid UTF-8, else WINDOWS-1252)")
      ->type_name("NAME");

  ExtractArgs extract;
  auto* traceCmd = app.add_subcommand("trace", "Work with the call traces recorded in the log");
  traceCmd->require_subcommand(1);
  traceCmd->footer("");
  auto* extractCmd = traceCmd->add_subcommand(
      "extract", "Cut one opening out of a log (sim-qx.log) into a replayable .xml document");
  extractCmd->footer(
      "An opening with no closing line (the run crashed or is still open) is closed after its\n"
      "last whole line, with a warning; a <SimFile after a torn line starts the next opening.\n"
      "Lines written unescaped (a bare &, <, a quote in a value, -- in a comment) are mended,\n"
      "a line of no known form is left out, each named by its line. The document is UTF-8.\n"
      "Exit status: 0 done; 1 no such opening, the cut does not load, or the log or output\n"
      "could not be used; 2 the command line is wrong.");
  extractCmd->add_option("LOG", extract.log, "The log, e.g. $TEMP/sim-qx.log")->required();
  extractCmd->add_option("-o,--output", extract.output, "Write the document to FILE")
      ->type_name("FILE");
  extractCmd->add_option("--opening", extract.options.opening,
                         "Which opening, counting from 1 (default: the last)")
      ->type_name("N");
  extractCmd->add_flag("--repair,!--no-repair", extract.options.repair,
                       "Mend lines written before values were escaped (the default), or refuse "
                       "them");
  extractCmd->add_option("--encoding", extract.options.encoding,
                         "The log's code page, any name iconv knows (default: UTF-8 when it is "
                         "valid UTF-8, else WINDOWS-1252)")
      ->type_name("NAME");

  std::string listLog;
  auto* listCmd = traceCmd->add_subcommand(
      "list", "List the openings of a log: number, file, lines, calls, complete or torn, size");
  listCmd->add_option("LOG", listLog, "The log, e.g. $TEMP/sim-qx.log")->required();

  report::ReportArgs report;
  auto* reportCmd = report::addReportCommand(app, report);

  diag::DiagCommands diagCommands(app, *traceCmd);

  names::NamesArgs namesArgs;
  auto* namesCmd = names::AddNamesCommand(app, namesArgs);

  // CLI11 would only say that a command is required.
  if (argc > 1) {
    const std::string first = argv[1];
    if (!first.empty() && first[0] != '-' && first != "dump" && first != "trace" &&
        first != "report" && first != "names" && !diag::DiagCommands::isCommand(first)) {
      err << "qxsimread: unknown command \"" << first
          << "\" (the commands are dump, trace, report, diff and names)\n"
          << "Run with --help for more information.\n";
      return exitcode::kUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, out, err);
    return code == 0 ? exitcode::kSuccess : exitcode::kUsage;
  }

  if (dumpCmd->parsed()) return runDumpCommand(dump, out, err, errIsTerminal);
  if (reportCmd->parsed()) return report::runReportCommand(report, out, err, errIsTerminal);
  if (listCmd->parsed()) return runListCommand(listLog, out, err);
  if (diagCommands.parsed()) return diagCommands.run(out, err);
  if (namesCmd->parsed()) return names::RunNamesCommand(namesArgs, out, err);
  return runExtractCommand(extract, out, err);
}

}  // namespace qxsim::tool
