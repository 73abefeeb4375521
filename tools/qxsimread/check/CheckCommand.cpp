#include "qxsimread/check/CheckCommand.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <ostream>

#include "platform/AutomationError.h"
#include "platform/Variant.h"
#include "qxsimread/check/CheckOutput.h"
#include "qxsimread/ExitCode.h"
#include "qxsimread/OutputFile.h"
#include "qxsimread/Progress.h"
#include "qxsimread/check/TraceCheck.h"
#include "reader/ReplayVersion.h"
#include "reader/SimReader.h"
#include "simaccess/SimDatabase.h"

namespace qxsim::check {

namespace {

using tool::exitcode::kFailure;
using tool::exitcode::kIncomplete;
using tool::exitcode::kSuccess;

void addCheckOptions(CLI::App& command, CheckArgs& a) {
  CLI::App* cmd = &command;
  cmd->footer(
      "Line numbers are those of the file given (of the log, for an opening cut out of one).\n"
      "Exit status: 0 no call missed and every answer converted; 1 the trace could not be\n"
      "replayed, a request raised or the report could not be written; 2 the command line is\n"
      "wrong; 3 calls missed or answers did not convert, the trace is damaged (its recording\n"
      "lost lines), or --strict and reads failed.");
  tool::addDumpOptions(*cmd, a.dump, "TRACE",
                       "Write the report to FILE instead of standard output",
                       "A .xml trace, or a log (its last opening, or the one --opening names)");
  cmd->add_option("-f,--format", a.format, "Report format")
      ->check(CLI::IsMember({"table", "json"}))
      ->capture_default_str();
  cmd->add_flag("--list-unused", a.listUnused, "List every unused recording with its line");
}

}  // namespace

tool::Command TraceCheckCommand() {
  auto args = std::make_shared<CheckArgs>();
  return {"check", "trace",
          "Replay a trace as dump does and report why results are missing: calls without a "
          "recorded answer (with the nearest recordings), unused recordings, ambiguous keys, "
          "values that do not convert",
          "trace check TRACE|LOG", "why a replayed result is missing",
          [args](CLI::App& cmd) { addCheckOptions(cmd, *args); },
          [args](const tool::CommandStreams& s) {
            return runCheckCommand(*args, s.out, s.err, s.errIsTerminal);
          }};
}

int runCheckCommand(CheckArgs& a, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  if (!tool::outputIsAllowed(a.dump, err)) return tool::exitcode::kUsage;
  tool::PendingOutput output;
  if (!output.begin(a.dump.output, err)) return tool::exitcode::kFailure;
  tool::DumpOptions& o = tool::parsedDumpOptions(a.dump, errIsTerminal);
  tool::ProgressLine progress(err, o.progress);
  // A results file, or a version that picks a server, would be read through
  // the server and recorded into the log: nothing to check, and a log entry
  // the user did not ask for.
  const tool::InputKind kind = tool::classifyInput(o.resultsFile);
  if (kind == tool::InputKind::ResultsFile) {
    err << "qxsimread: trace check replays a recorded trace (.xml) or a log; " << o.resultsFile
        << " is neither\n";
    return kFailure;
  }
  if (o.simVersion && !IsReplayVersion(*o.simVersion)) {
    err << "qxsimread: --sim-version " << *o.simVersion
        << " reads through a server; trace check replays (DEBUG0 or DEBUG1)\n";
    return kFailure;
  }

  // Set before the open: the reader makes its first calls inside it.
  ReplayRecorder recorder;
  std::shared_ptr<SimDatabase> database;  // keeps the trace alive past the close
  // A trace is replayed as it is, mostly, so its lines are read beside the
  // replay (and not used when the replay read another text).
  std::optional<LineMap> traceLines;
  if (kind == tool::InputKind::Trace) traceLines.emplace(o.resultsFile);
  // Declared after the database and the lines: it is finished before they go.
  AheadOfAnalysis ahead;
  recorder.Tell(&ahead);
  o.afterOpen = [&database, &ahead, &traceLines](SimReader& reader) {
    database = reader.DatabaseWrapper();
    if (const pugi::xml_document* doc = database ? database->XmlDOM() : nullptr)
      ahead.Start(*doc, traceLines ? &*traceLines : nullptr);
  };
  o.keepReplayedText = true;
  o.listsMisses = true;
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
  // or a link), so its offsets are that file's; or a UTF-8 copy of it, or of
  // one opening of a log, whose lines are mapped back to the file's.
  tool::showProgress(tool::kCheckingReplay);
  recorder.Tell(nullptr);
  AheadOfAnalysis::Made* made = ahead.Finish();
  const bool asTraced = outcome.replayed.text.empty();
  if (made && !(asTraced && traceLines)) made->errors.reset();
  LineMap lines = !asTraced ? LineMap::OfText(std::move(outcome.replayed.text), std::move(outcome.replayed.lines))
                  : traceLines ? std::move(*traceLines)
                               : LineMap(o.resultsFile);
  CheckReport report = Analyse(*doc, recorder, lines, settings, made);
  report.file = o.resultsFile;
  const std::string text = a.format == "json" ? ToJson(report) : ToTable(report);
  progress.clear();
  if (!output.commit(text, out, err)) return kFailure;
  if (outcome.failures) return kFailure;
  // A damaged trace, or --strict with reads that failed: said as the run ended.
  if (outcome.damaged() || outcome.strictIncomplete) return kIncomplete;
  return report.incomplete() ? kIncomplete : kSuccess;
}

}  // namespace qxsim::check
