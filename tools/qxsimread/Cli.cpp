/*
 * Turns a command line of qxsimread into one call of a command's run function and its exit status.
 * addCommands makes a CLI11 subcommand from each row of the table, and the row's add function
 * binds options to an argument struct that its run function shares. scanCommandLine then rewrites
 * short forms, the parse fills the struct, and the row whose subcommand was parsed is run. The
 * hidden completion and manual options are answered before that dispatch. The dump, extract and
 * list runners clear their progress line before they write messages or the final output, since
 * both may share a terminal.
 */
#include "qxsimread/Cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "platform/AutomationError.h"
#include "platform/Files.h"
#include "qxsimread/CommandLine.h"
#include "qxsimread/CompletionWords.h"
#include "qxsimread/DumpCommand.h"
#include "qxsimread/HostRun.h"
#include "qxsimread/InputCheck.h"
#include "qxsimread/Output.h"
#include "qxsimread/OutputFile.h"
#include "qxsimread/StandardOutput.h"
#include "qxsimread/Progress.h"
#include "intake/TraceExtract.h"
#include "qxsimread/Signals.h"
#include "qxsimread/check/CheckCommand.h"
#include "qxsimread/report/ReportCommand.h"
#include "qxsimread/diag/DiagCli.h"
#include "qxsimread/names/NameCatalogue.h"
#include "qxsimread/names/NamesCommand.h"

namespace qxsim::tool {

namespace {

// The list of commands under the help, made from the table.
std::string usageFooter(const std::vector<Command>& commands) {
  // Summaries start at this column. "  qxsimread dump RESULTS_FILE [options]" is 39 characters
  // long and is padded to 42; a usage too long for the column still gets one blank, because the
  // width is at least the line's size plus one.
  constexpr size_t kSummaryColumn = 42;
  std::string footer = "Commands:\n";
  for (const Command& c : commands) {
    // A row without a usage, such as the "trace" group, stays out of this list but is still a
    // command.
    if (c.usage.empty()) continue;
    std::string line = "  qxsimread " + c.usage;
    line.resize(std::max(line.size() + 1, kSummaryColumn), ' ');
    // A newline in a summary becomes a newline plus 42 blanks, so the continued text lines up
    // under the summary and not under the usage.
    for (const char ch : c.summary)
      line += ch == '\n' ? "\n" + std::string(kSummaryColumn, ' ') : std::string(1, ch);
    footer += line + '\n';
  }
  return footer +
         "Run 'qxsimread COMMAND --help' for a command's options, 'qxsimread --help-all' for all.\n"
         "Exit status: 0 done; 1 a failure; 2 a usage error; 3 the results may be incomplete\n"
         "(diff as diff(1): 0 equal, 1 different, 2 trouble).";
}

// Filled by the options that traceExtractCommand binds to these fields, and read by
// runExtractCommand after the parse.
struct ExtractArgs {
  std::string log;
  std::string output;
  ExtractOptions options;
  bool quiet = false;
};

// Runs a dump from checks to exit status: a refused output path is a usage error, while an output
// that cannot be begun, a failed run or a failed delivery is a failure. Otherwise dumpExitCode
// derives the status from the outcome.
int runDumpCommand(DumpArgs& a, const std::string& format, std::ostream& out, std::ostream& err,
                   bool errIsTerminal, bool outIsTerminal) {
  // The keys must match the words that dumpCommand accepts for --format. The lookup below uses
  // at(), which would throw for a word that passed the option's check but has no entry here.
  static const std::map<std::string, OutputFormat> kFormats{
      {"json", OutputFormat::Json}, {"csv", OutputFormat::Csv}, {"table", OutputFormat::Table}};
  if (!outputIsAllowed(a, err)) return exitcode::kUsage;
  PendingOutput output;
  if (!output.begin(a.output, err)) return exitcode::kFailure;
  ProgressLine progress(err, errIsTerminal && !a.quiet);
  // Both conditions are needed: with -o FILE the results go to the file as they arrive, even when
  // standard output is a terminal.
  const bool forTerminal = outIsTerminal && isStandardOutput(a.output);
  // Written as the results arrive; to a terminal, whole at the end, so that
  // it does not run through the progress line.
  std::string text;
  // The lambda holds references to text, output and the streams, so the sink must not be used
  // after this function returns. Pieces are appended in order of arrival in either branch.
  const auto sink = outputSink(kFormats.at(format), forTerminal, [&](std::string_view piece) {
    if (forTerminal) text += piece;
    else output.write(piece, out, err);
  });
  // The options hold a plain pointer while the local variable keeps ownership, so the run has to
  // finish with the sink before this function ends.
  a.options.sink = sink.get();
  // A reader of the output that goes away ends the process once the run
  // has closed, as when the output came at the end: the log stays whole.
  if (!forTerminal && isStandardOutput(a.output)) deferEndOnBrokenPipe();
  DumpOutcome outcome;
  // The result is kept rather than tested at once, so that a successful and a failed run both pass
  // through endIfReaderWentAway, the counterpart of the deferral above.
  const bool ran = runDumpReported(a, errIsTerminal, err, outcome);
  endIfReaderWentAway();
  if (!ran) return exitcode::kFailure;
  showProgress(kWritingOutput);
  // The line is cleared before delivery, because the results and any messages may go to the same
  // terminal. For a terminal, text holds the whole output by now; otherwise it is empty and the
  // pieces have already gone to output.
  progress.clear();
  if (!deliverDumpOutput(a, outcome, text, output, out, err)) return exitcode::kFailure;
  return dumpExitCode(outcome);
}

// Says why a log cannot be read, when it cannot.
bool logIsReadable(const std::string& path, std::ostream& err) {
  const std::string why = whyUnreadable(path);
  if (why.empty()) return true;
  err << "qxsimread: cannot read the log " << path << ": " << why << '\n';
  return false;
}

// Cuts one opening out of the log and commits it as a document. Repaired lines, dropped lines and
// a missing closing line are reported on err but do not change the exit status; a cut that is not
// ok does, and returns before the commit.
int runExtractCommand(const ExtractArgs& a, std::ostream& out, std::ostream& err,
                      bool errIsTerminal) {
  // Tested before the output is begun, so that an -o naming the log is refused while the log is
  // still untouched. It counts as a usage error, not as a failure.
  if (const std::string why = outputOverwritesInput(a.output, {a.log}); !why.empty()) {
    err << "qxsimread: " << why << '\n';
    return exitcode::kUsage;
  }
  PendingOutput output;
  if (!output.begin(a.output, err)) return exitcode::kFailure;
  ProgressLine progress(err, errIsTerminal && !a.quiet);
  // The scope is given the address of this callback, so the callback must be declared first.
  // Locals are destroyed in reverse order: the scope goes, then the callback, then the progress
  // line.
  const ProgressCallback toLine = progressToCurrentLine();
  const ProgressScope reported(&toLine);
  showProgress(kReadingLog);
  if (!logIsReadable(a.log, err)) return exitcode::kFailure;
  const TraceCut cut = extractOpeningOfFile(a.log, a.options);
  // Comes before the check of the cut, so that error text and warnings do not run into the
  // progress line.
  progress.clear();
  if (!cut.ok) {
    err << "qxsimread: " << a.log << ": " << cut.error << '\n';
    return exitcode::kFailure;
  }
  // Stays quiet in the plain case of a UTF-8 log with no --encoding. Naming an encoding brings the
  // message even if the name is UTF-8, which confirms what the bytes were read as.
  if (cut.encoding != "UTF-8" || a.options.encoding) {
    err << "qxsimread: read opening " << cut.opening << " of " << a.log << " as " << cut.encoding;
    // The hint about --encoding is left out when the user has already given one.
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
  // The cut is still written, with a closing added. The message tells whether the last line was
  // kept or was an unfinished one that was dropped.
  if (cut.closedHere) {
    err << "qxsimread: warning: opening " << cut.opening << " of " << a.log
        << " has no closing line (the run crashed or is still open); closed it after its last "
        << (cut.droppedPartialLine ? "whole line (an unfinished last line was dropped)" : "line")
        << '\n';
  }
  return output.commit(cut.document, out, err) ? exitcode::kSuccess : exitcode::kFailure;
}

// Lists the openings on standard output; there is no output file to begin or commit. The caller
// has already combined --quiet with the terminal test in showProgressLine.
int runListCommand(const std::string& path, const std::string& format, bool showProgressLine,
                   std::ostream& out, std::ostream& err) {
  ProgressLine progress(err, showProgressLine);
  const ProgressCallback toLine = progressToCurrentLine();
  const ProgressScope reported(&toLine);
  showProgress(kReadingLog);
  if (!logIsReadable(path, err)) return exitcode::kFailure;
  const std::optional<LogListing> read = listOpeningsOfFile(path);
  progress.clear();
  // Covers a log that passed logIsReadable but still gave no listing. That is a different case
  // from a listing that was read and is empty, which is handled next.
  if (!read) {
    err << "qxsimread: cannot read the log " << path << '\n';
    return exitcode::kFailure;
  }
  const LogListing& listing = *read;
  // Both lists must be empty for this failure: a log that has redirects but no openings is still
  // listed with status 0.
  if (listing.openings.empty() && listing.redirects.empty()) {
    err << "qxsimread: " << path << ": the log holds no opening (no <SimFile …> line)\n";
    return exitcode::kFailure;
  }
  // Any word other than "json" gives the table, so a new format needs a branch here as well as a
  // place in the option's IsMember set.
  const std::string text = format == "json" ? listingJson(listing) : renderListing(listing);
  return writeOutput(text, "", out, err) ? exitcode::kSuccess : exitcode::kFailure;
}

// Makes the row for "dump". Its add function binds CLI11 options to the fields of args and its run
// function reads the same fields after the parse.
Command dumpCommand() {
  struct Args {
    DumpArgs dump;
    std::string format = "json";
  };
  // Shared ownership keeps the fields at one address for as long as either function lives, which
  // CLI11 needs because it stores references to them. Copying the row copies the pointer, so the
  // copies still work on the same arguments.
  auto args = std::make_shared<Args>();
  return {"dump", "", "Read a results file and write every component, stream and block result",
          "dump RESULTS_FILE [options]",
          "read a results file (.prz, .pr1, a .xml trace or a\nlog to replay) through the reader, "
          "write its results",
          [args](CLI::App& cmd) {
            cmd.footer(
                "Settings: the defaults, then the values of --settings, then --sim-version, --schema and\n"
                "--config as given. A file that loads as XML replays as that document, whatever its name;\n"
                "a log (several openings, a torn one, or --opening) replays one opening, cut as 'trace\n"
                "extract' cuts it, asking the selection it was recorded with unless --only or --id is\n"
                "given. -o FILE is replaced only when the whole output is written; '-o -' is standard\n"
                "output. Exit status: 0 done; 1 the open failed, a request raised or a file could not\n"
                "be used; 2 the command line is wrong; 3 the results may be incomplete (one line per\n"
                "cause on standard error; reads that failed and the reader's messages are named at the\n"
                "end, and count only with --strict).");
            addDumpOptions(cmd, args->dump, "RESULTS_FILE",
                           "Write the output to FILE instead of standard output (replaced only when all of "
                           "it is written)");
            // The default shown in the help is captured from the field, which holds "json" at this
            // point.
            cmd.add_option("-f,--format", args->format, "Output format")
                ->check(CLI::IsMember({"json", "csv", "table"}))
                ->capture_default_str();
          },
          [args](const CommandStreams& s) {
            return runDumpCommand(args->dump, args->format, s.out, s.err, s.errIsTerminal, s.outIsTerminal);
          }};
}

// A group without work of its own: the empty run function makes addCommands require a subcommand,
// and the empty usage keeps it out of the footer.
Command traceCommand() {
  return {"trace", "", "Work with the call traces recorded in the log", "", "",
          [](CLI::App& cmd) { cmd.footer(""); }, {}};
}

Command traceExtractCommand() {
  // Held by both functions of the row, as in dumpCommand, so that the options bound in one are the
  // values seen by the other.
  auto args = std::make_shared<ExtractArgs>();
  return {"extract", "trace", "Cut one opening out of a log (sim-qx.log) into a replayable .xml document",
          "trace extract LOG [options]", "cut one opening out of a log into a replayable .xml",
          [args](CLI::App& cmd) {
            ExtractArgs& extract = *args;
            cmd.footer(
                "An opening with no closing line (the run crashed or is still open) is closed after its\n"
                "last whole line, with a warning; a <SimFile after a torn line starts the next opening.\n"
                "Lines written unescaped (a bare &, <, a quote in a value, -- in a comment) are mended,\n"
                "a line of no known form is left out, each named by its line. The document is UTF-8.\n"
                "Exit status: 0 done; 1 no such opening, the cut does not load, or the log or output\n"
                "could not be used; 2 the command line is wrong (an -o naming the log is refused).");
            cmd.add_option("LOG", extract.log, "The log, e.g. $TEMP/sim-qx.log")->required();
            cmd.add_option("-o,--output", extract.output,
                           "Write the document to FILE (replaced only when all of it is written)")
                ->type_name("FILE");
            cmd.add_option("--opening", extract.options.opening,
                           "Which opening, counting from 1 (default: the last)")
                ->type_name("N");
            // The "!" makes --no-repair set the same field to false, so the two spellings cannot
            // get out of step.
            cmd.add_flag("--repair,!--no-repair", extract.options.repair,
                         "Mend lines written before values were escaped (the default), or refuse "
                         "them");
            cmd.add_option("--encoding", extract.options.encoding,
                           "The log's code page, any name iconv knows (default: UTF-8 when it is "
                           "valid UTF-8, else WINDOWS-1252)")
                ->type_name("NAME");
            cmd.add_flag("-q,--quiet", extract.quiet, "Show no progress, even on a terminal");
          },
          [args](const CommandStreams& s) { return runExtractCommand(*args, s.out, s.err, s.errIsTerminal); }};
}

// Makes the row for "trace list". Unlike "dump", its format defaults to the table, and it has no
// -o option.
Command traceListCommand() {
  struct Args {
    std::string log, format = "table";
    bool quiet = false;
  };
  auto args = std::make_shared<Args>();
  return {"list", "trace",
          "List the openings of a log: number, file, lines, calls, complete, torn or damaged, "
          "size, and the selection each run asked for",
          "trace list LOG", "list the openings a log holds",
          [args](CLI::App& cmd) {
            cmd.add_option("LOG", args->log, "The log, e.g. $TEMP/sim-qx.log")->required();
            cmd.add_option("-f,--format", args->format, "Listing format")
                ->check(CLI::IsMember({"table", "json"}))
                ->capture_default_str();
            cmd.footer(
                "A damaged opening lost lines when it was recorded (its close says how many); a torn one\n"
                "has no closing line. Exit status: 0 listed (damaged or torn openings too); 1 the log\n"
                "could not be read or holds no opening; 2 the command line is wrong.");
            cmd.add_flag("-q,--quiet", args->quiet, "Show no progress, even on a terminal");
          },
          [args](const CommandStreams& s) {
            // Whether to show progress is settled here, so runListCommand gets one flag in place
            // of the terminal state and --quiet.
            return runListCommand(args->log, args->format, s.errIsTerminal && !args->quiet, s.out, s.err);
          }};
}

// The path by which a command's row names it as a parent: "trace", "trace check".
std::string pathOf(const Command& c) { return c.parent.empty() ? c.name : c.parent + " " + c.name; }

// Each row as a subcommand of its parent, by path.
std::map<std::string, CLI::App*> addCommands(CLI::App& app, const std::vector<Command>& commands) {
  // Keys are full paths, not bare names, so commands of the same name under different parents do
  // not collide. The pointers belong to app and are valid for as long as it exists.
  std::map<std::string, CLI::App*> added;
  for (const Command& c : commands) {
    CLI::App* parent = &app;
    if (!c.parent.empty()) {
      const auto it = added.find(c.parent);
      // A wrong order of rows is a mistake in the table, not in what the user typed, so it is
      // thrown as a logic error. The command-line handlers in runCommandLine do not catch it.
      if (it == added.end()) throw std::logic_error("command " + pathOf(c) + " comes before its parent");
      parent = it->second;
    }
    CLI::App* cmd = parent->add_subcommand(c.name, c.description);
    // With this, "qxsimread trace" alone fails in the parse and ends as a usage error instead of
    // reaching the dispatch with nothing to run.
    if (!c.run) cmd->require_subcommand(1);
    if (c.add) c.add(*cmd);
    added[pathOf(c)] = cmd;
  }
  return added;
}

// "dump, trace, report, …": the commands a bare qxsimread asks for.
std::string topLevelNames(const std::vector<Command>& commands) {
  std::string names;
  for (const Command& c : commands)
    if (c.parent.empty()) names += (names.empty() ? "" : ", ") + c.name;
  return names;
}

}  // namespace

// "trace" has to stay ahead of the rows that name it as parent, or addCommands throws. A new call
// gives dump, extract and list fresh argument structs, so a second command line does not begin
// with values left by the first.
std::vector<Command> toolCommands() {
  return {dumpCommand(),
          traceCommand(),
          traceExtractCommand(),
          traceListCommand(),
          check::TraceCheckCommand(),
          diag::TraceStatsCommand(),
          report::ReportCommand(),
          diag::DiffCommand(),
          names::NamesCommand()};
}

int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   bool errIsTerminal, bool outIsTerminal) {
  return runCommandLine(toolCommands(), argc, argv, out, err, errIsTerminal, outIsTerminal);
}

// Sets up the parser, adds the table, scans and parses the line, then answers a hidden option or
// runs the chosen command. The order matters: scanCommandLine can look up options and subcommands
// only once addCommands has created them.
int runCommandLine(const std::vector<Command>& commands, int argc, const char* const* argv,
                   std::ostream& out, std::ostream& err, bool errIsTerminal, bool outIsTerminal) {
  CLI::App app{"qxsimread: reads a simulator's results through the QXSimRead reader, as the "
               "data mapper does, and replays recorded call traces."};
  app.name("qxsimread");
  // Options are written "--name" everywhere; a word beginning with "/" is a
  // path (CLI11 would take it for an option on Windows), so the same command
  // line means the same on every system.
  app.allow_windows_style_options(false);
  // Zero commands are allowed, because --bash-completion, --complete-words and --manual work
  // without one. A line with neither falls through to the message at the end.
  app.require_subcommand(0, 1);
  app.footer(usageFooter(commands));
  app.set_version_flag("--version", versionText(), "Show the version, the build type and the libraries");
  app.set_help_all_flag("--help-all", "Print the help of every command and exit");
  // The empty group hides this option and the next two from the help, and collectWords leaves out
  // options with an empty group, so the completion script does not offer them either.
  bool completion = false;
  app.add_flag("--bash-completion", completion, "Write the bash completion script")->group("");
  std::vector<std::string> completeWords;
  // Since exactly two values are expected, the vector after a successful parse is either empty or
  // holds the kind and the file.
  app.add_option("--complete-words", completeWords, "Write the values of --id or --opening a file offers")
      ->expected(2)
      ->group("");
  std::string manual;
  app.add_option("--manual", manual, "Write the manual page: 'page', or 'sections' for help2man")
      ->check(CLI::IsMember({"page", "sections"}))
      ->group("");

  const std::map<std::string, CLI::App*> added = addCommands(app, commands);

  // Skips the program name. With argc 0 the offset is 0 as well, which gives an empty range
  // instead of one that starts past its end.
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  // Rewrites short forms in args, so it must run before pointers to the strings are taken below.
  // The problem it returns is not acted on yet: it matters only if the parse fails too.
  const std::string problem = scanCommandLine(app, args);
  // The pointers refer to the strings in args, which must therefore stay unchanged until the parse
  // is over.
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
    // The scan's message is preferred because it names the word and may suggest a spelling.
    // CLI11's own text is used when the scan found nothing, for example when a required argument
    // is missing.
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
    // Words are written one to a line, which is how the generated script splits them, so a word
    // may contain blanks.
    const auto found = completeWords[0] == "openings" ? completionOpenings(completeWords[1])
                                                      : completionIdentifiers(completeWords[1]);
    for (const std::string& w : found) words += w + "\n";
    return writeStandardOutput(words, out, err) ? exitcode::kSuccess : exitcode::kFailure;
  }
  // When both options are given, the completion script wins and the manual is not written.
  if (completion || !manual.empty()) {
    std::string classes;
    // The class names are joined by blanks, the form in which compgen -W takes its word list.
    for (const std::string& c : names::ClassNames(names::Catalogue())) classes += (classes.empty() ? "" : " ") + c;
    const CompletionValues values{{{"--class", classes}}, {{"--id", "ids"}, {"--opening", "openings"}}};
    return writeStandardOutput(completion ? bashCompletion(app, values) : manPage(app, manual == "sections"), out, err)
               ? exitcode::kSuccess
               : exitcode::kFailure;
  }
  // A group counts as parsed when a command under it was, so "trace list" marks "trace" too;
  // testing run first passes over the group. The lookup cannot miss, since addCommands entered
  // each row under the same path.
  for (const Command& c : commands)
    if (c.run && added.at(pathOf(c))->parsed())
      return c.run(CommandStreams{out, err, outIsTerminal, errIsTerminal});
  // Reached when the line parsed but named no command and no hidden option, such as a bare
  // "qxsimread".
  err << "qxsimread: a command is required (" << topLevelNames(commands) << ")\n"
      << "qxsimread: run 'qxsimread --help' for the usage\n";
  return exitcode::kUsage;
}

}  // namespace qxsim::tool
