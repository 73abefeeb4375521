#include "qxsimread/Cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <ostream>

#include "platform/AutomationError.h"
#include "platform/Files.h"
#include "platform/TerminalWidth.h"
#include "qxsimread/CommandLine.h"
#include "qxsimread/CompletionWords.h"
#include "qxsimread/DumpCommand.h"
#include "qxsimread/HostRun.h"
#include "qxsimread/InputCheck.h"
#include "qxsimread/Output.h"
#include "qxsimread/OutputFile.h"
#include "qxsimread/StandardOutput.h"
#include "qxsimread/Progress.h"
#include "qxsimread/TraceExtract.h"
#include "qxsimread/check/CheckCommand.h"
#include "qxsimread/report/ReportCommand.h"
#include "qxsimread/diag/DiagCli.h"
#include "qxsimread/names/NameCatalogue.h"
#include "qxsimread/names/NamesCommand.h"

namespace qxsim::tool {

namespace {

constexpr const char* kUsageFooter =
    "Commands:\n"
    "  qxsimread dump RESULTS_FILE [options]   read a results file (.prz, .pr1, a .xml trace or a\n"
    "                                          log to replay) through the reader, write its results\n"
    "  qxsimread trace extract LOG [options]   cut one opening out of a log into a replayable .xml\n"
    "  qxsimread trace list LOG                list the openings a log holds\n"
    "  qxsimread trace check TRACE|LOG         why a replayed result is missing\n"
    "  qxsimread report FILE [-o run.html]     one self-contained HTML page of the run\n"
    "  qxsimread names [--kind K] [--class C]  every result name the reader writes\n"
    "Run 'qxsimread COMMAND --help' for a command's options, 'qxsimread --help-all' for all.\n"
    "Exit status: 0 done; 1 a failure; 2 a usage error; 3 the results may be incomplete\n"
    "(diff as diff(1): 0 equal, 1 different, 2 trouble).";

struct ExtractArgs {
  std::string log;
  std::string output;
  ExtractOptions options;
  bool quiet = false;
};

int runDumpCommand(DumpArgs& a, const std::string& format, std::ostream& out, std::ostream& err,
                   bool errIsTerminal, bool outIsTerminal) {
  static const std::map<std::string, OutputFormat> kFormats{
      {"json", OutputFormat::Json}, {"csv", OutputFormat::Csv}, {"table", OutputFormat::Table}};
  if (!outputIsAllowed(a, err)) return exitcode::kUsage;
  PendingOutput output;
  if (!output.begin(a.output, err)) return exitcode::kFailure;
  ProgressLine progress(err, errIsTerminal && !a.quiet);
  DumpOutcome outcome;
  if (!runDumpReported(a, errIsTerminal, err, outcome)) return exitcode::kFailure;
  showProgress(kWritingOutput);
  const bool forTerminal = outIsTerminal && isStandardOutput(a.output);
  const std::string text = render(outcome.result, kFormats.at(format), forTerminal);
  progress.clear();
  if (!deliverDumpOutput(a, outcome, text, output, out, err)) return exitcode::kFailure;
  return dumpExitCode(outcome);
}

bool readLog(const std::string& path, std::string& log, std::ostream& err) {
  std::string why = whyUnreadable(path);
  if (why.empty() && readFile(path, log)) return true;
  if (why.empty()) why = std::strerror(errno);
  err << "qxsimread: cannot read the log " << path << ": " << why << '\n';
  return false;
}

int runExtractCommand(const ExtractArgs& a, std::ostream& out, std::ostream& err,
                      bool errIsTerminal) {
  if (const std::string why = outputOverwritesInput(a.output, {a.log}); !why.empty()) {
    err << "qxsimread: " << why << '\n';
    return exitcode::kUsage;
  }
  PendingOutput output;
  if (!output.begin(a.output, err)) return exitcode::kFailure;
  ProgressLine progress(err, errIsTerminal && !a.quiet);
  std::string log;
  showProgress(kReadingLog);
  if (!readLog(a.log, log, err)) return exitcode::kFailure;
  showProgress(kCuttingOpening);
  const TraceCut cut = extractOpening(log, a.options);
  progress.clear();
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
  return output.commit(cut.document, out, err) ? exitcode::kSuccess : exitcode::kFailure;
}

int runListCommand(const std::string& path, const std::string& format, bool showProgressLine,
                   std::ostream& out, std::ostream& err) {
  ProgressLine progress(err, showProgressLine);
  std::string log;
  showProgress(kReadingLog);
  if (!readLog(path, log, err)) return exitcode::kFailure;
  showProgress(kListingOpenings);
  const LogListing listing = listOpenings(log);
  progress.clear();
  if (listing.openings.empty() && listing.redirects.empty()) {
    err << "qxsimread: " << path << ": the log holds no opening (no <SimFile …> line)\n";
    return exitcode::kFailure;
  }
  const std::string text = format == "json" ? listingJson(listing) : renderListing(listing);
  return writeOutput(text, "", out, err) ? exitcode::kSuccess : exitcode::kFailure;
}

}  // namespace

int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   bool errIsTerminal, bool outIsTerminal) {
  CLI::App app{"qxsimread: reads a simulator's results through the QXSimRead reader, as the "
               "data mapper does, and replays recorded call traces."};
  app.name("qxsimread");
  app.require_subcommand(0, 1);
  app.footer(kUsageFooter);
  app.set_version_flag("--version", versionText(), "Show the version, the build type and the libraries");
  app.set_help_all_flag("--help-all", "Print the help of every command and exit");
  bool completion = false;
  app.add_flag("--bash-completion", completion, "Write the bash completion script")->group("");
  std::vector<std::string> completeWords;
  app.add_option("--complete-words", completeWords, "Write the values of --id or --opening a file offers")
      ->expected(2)
      ->group("");
  std::string manual;
  app.add_option("--manual", manual, "Write the manual page: 'page', or 'sections' for help2man")
      ->check(CLI::IsMember({"page", "sections"}))
      ->group("");

  DumpArgs dump;
  std::string dumpFormat = "json";
  auto* dumpCmd = app.add_subcommand("dump", "Read a results file and write every component, stream "
                                             "and block result");
  dumpCmd->footer(
      "Settings: the defaults, then the values of --settings, then --sim-version, --schema and\n"
      "--config as given. A file that loads as XML replays as that document, whatever its name;\n"
      "a log (several openings, a torn one, or --opening) replays one opening, cut as 'trace\n"
      "extract' cuts it, asking the selection it was recorded with unless --only or --id is\n"
      "given. -o FILE is replaced only when the whole output is written; '-o -' is standard\n"
      "output. Exit status: 0 done; 1 the open failed, a request raised or a file could not\n"
      "be used; 2 the command line is wrong; 3 the results may be incomplete (one line per\n"
      "cause on standard error; reads that failed and the reader's messages are named at the\n"
      "end, and count only with --strict).");
  addDumpOptions(*dumpCmd, dump, "RESULTS_FILE",
                 "Write the output to FILE instead of standard output (replaced only when all of "
                 "it is written)");
  dumpCmd->add_option("-f,--format", dumpFormat, "Output format")
      ->check(CLI::IsMember({"json", "csv", "table"}))
      ->capture_default_str();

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
      "could not be used; 2 the command line is wrong (an -o naming the log is refused).");
  extractCmd->add_option("LOG", extract.log, "The log, e.g. $TEMP/sim-qx.log")->required();
  extractCmd->add_option("-o,--output", extract.output,
                         "Write the document to FILE (replaced only when all of it is written)")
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
  extractCmd->add_flag("-q,--quiet", extract.quiet, "Show no progress, even on a terminal");

  std::string listLog, listFormat = "table";
  bool listQuiet = false;
  auto* listCmd = traceCmd->add_subcommand(
      "list", "List the openings of a log: number, file, lines, calls, complete, torn or damaged, "
              "size, and the selection each run asked for");
  listCmd->add_option("LOG", listLog, "The log, e.g. $TEMP/sim-qx.log")->required();
  listCmd->add_option("-f,--format", listFormat, "Listing format")
      ->check(CLI::IsMember({"table", "json"}))
      ->capture_default_str();
  listCmd->footer(
      "A damaged opening lost lines when it was recorded (its close says how many); a torn one\n"
      "has no closing line. Exit status: 0 listed (damaged or torn openings too); 1 the log\n"
      "could not be read or holds no opening; 2 the command line is wrong.");
  listCmd->add_flag("-q,--quiet", listQuiet, "Show no progress, even on a terminal");

  check::CheckArgs check;
  auto* checkCmd = check::addCheckCommand(*traceCmd, check);

  report::ReportArgs report;
  auto* reportCmd = report::addReportCommand(app, report);

  diag::DiagCommands diagCommands(app, *traceCmd);

  names::NamesArgs namesArgs;
  auto* namesCmd = names::AddNamesCommand(app, namesArgs);

  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  const std::string problem = scanCommandLine(app, args);
  std::vector<const char*> parsedArgv{"qxsimread"};
  for (const auto& a : args) parsedArgv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(parsedArgv.size()), parsedArgv.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err) == 0 ? exitcode::kSuccess : exitcode::kUsage;
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err) == 0 ? exitcode::kSuccess : exitcode::kUsage;
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, out, err) == 0 ? exitcode::kSuccess : exitcode::kUsage;
  } catch (const CLI::ParseError& e) {
    err << "qxsimread: " << (problem.empty() ? std::string(e.what()) : problem) << '\n'
        << "qxsimread: run '" << helpCommand(app, args) << "' for the usage\n";
    return exitcode::kUsage;
  }

  if (completeWords.size() == 2) {
    if (completeWords[0] != "ids" && completeWords[0] != "openings") {
      err << "qxsimread: --complete-words takes ids or openings, not '" << completeWords[0] << "'\n";
      return exitcode::kUsage;
    }
    std::string words;
    const auto found = completeWords[0] == "openings" ? completionOpenings(completeWords[1])
                                                      : completionIdentifiers(completeWords[1]);
    for (const std::string& w : found) words += w + "\n";
    return writeStandardOutput(words, out, err) ? exitcode::kSuccess : exitcode::kFailure;
  }
  if (completion || !manual.empty()) {
    std::string classes;
    for (const std::string& c : names::ClassNames(names::Catalogue())) classes += (classes.empty() ? "" : " ") + c;
    const CompletionValues values{{{"--class", classes}}, {{"--id", "ids"}, {"--opening", "openings"}}};
    return writeStandardOutput(completion ? bashCompletion(app, values) : manPage(app, manual == "sections"), out, err)
               ? exitcode::kSuccess
               : exitcode::kFailure;
  }
  if (app.get_subcommands().empty()) {
    err << "qxsimread: a command is required (dump, trace, report, diff, names)\n"
        << "qxsimread: run 'qxsimread --help' for the usage\n";
    return exitcode::kUsage;
  }
  if (dumpCmd->parsed()) return runDumpCommand(dump, dumpFormat, out, err, errIsTerminal, outIsTerminal);
  if (reportCmd->parsed()) return report::runReportCommand(report, out, err, errIsTerminal);
  if (listCmd->parsed()) return runListCommand(listLog, listFormat, errIsTerminal && !listQuiet, out, err);
  if (diagCommands.parsed()) return diagCommands.run(out, err, outIsTerminal, errIsTerminal);
  if (namesCmd->parsed()) {
    // Fitted to the terminal the table shows on; a pipe gets every column whole.
    if (&out == &std::cout) namesArgs.width = standardOutputColumns();
    return names::RunNamesCommand(namesArgs, out, err);
  }
  if (checkCmd->parsed()) return check::runCheckCommand(check, out, err, errIsTerminal);
  return runExtractCommand(extract, out, err, errIsTerminal);
}

}  // namespace qxsim::tool
