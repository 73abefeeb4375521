/*
 * Reads a run, gathers what the page has to say about it, and ends with the page delivered and an
 * exit status. The table row built by ReportCommand holds two callbacks over one shared
 * ReportArgs: the first binds the options to it, the second hands it to runReportCommand once
 * parsed. The order of steps there matters: the output is begun before the read, the recorder
 * exists before the read it watches, and lastReaderLevel looks in the settings store only after
 * the read. Replay counts and the drawn flowsheet must be in place before the page is rendered.
 */
#include "qxsimread/report/ReportCommand.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "host/Settings.h"
#include "platform/AutomationError.h"
#include "qxsimread/ExitCode.h"
#include "qxsimread/Progress.h"
#include "qxsimread/check/Nearest.h"
#include "qxsimread/check/TraceCheck.h"
#include "qxsimread/report/Graphviz.h"
#include "platform/Variant.h"
#include "qxsimread/report/Html.h"
#include "qxsimread/report/Report.h"
#include "reader/ReplayVersion.h"
#include "reader/SimReader.h"
#include "simaccess/SimDatabase.h"

#ifndef QXSIM_READER_VERSION
#define QXSIM_READER_VERSION "unknown"
#endif

namespace qxsim::report {

namespace {

// Graphviz lays out a few thousand streams in seconds; past this the page
// goes out with the list alone.
constexpr std::chrono::seconds kDotTimeout{30};

}  // namespace

// A missing setting becomes an empty version text. A version that is neither a replay nor a row of
// the known versions leaves level empty, so an unknown level is not mistaken for a number.
ReaderLevel lastReaderLevel() {
  auto& store = host::SettingsStore::instance();
  ReaderLevel r;
  r.version = store.value(store.rootPath() + "\\Simulators\\Sim", "Version").value_or("");
  if (IsReplayVersion(r.version)) {
    r.replay = true;
    r.level = ReplayLevel(r.version);
  } else if (const auto row = FindSimVersion(r.version)) {
    r.level = row->compatability;
  }
  return r;
}

namespace {

void addReportOptions(CLI::App& command, ReportArgs& a) {
  CLI::App* cmd = &command;
  cmd->footer(
      "The page makes no network request and needs nothing installed to open. With Graphviz's dot on\n"
      "PATH it holds a flowsheet diagram. Exit status: 0 done; 1 the open failed, a request raised or\n"
      "the page could not be written; 2 the command line is wrong; 3 the results may be incomplete.");
  tool::addDumpOptions(*cmd, a.dump, "FILE",
                       "Write the page to FILE (e.g. run.html) instead of standard output");
  cmd->add_flag("--no-diagram", a.noDiagram, "Leave out the Graphviz diagram even when dot is installed");
}

}  // namespace

tool::Command ReportCommand() {
  // Both callbacks outlive this function inside the returned row, and parsing writes into the
  // fields that the run later reads, so they share ownership of one object.
  auto args = std::make_shared<ReportArgs>();
  return {"report", "",
          "Read a run as dump does and write one self-contained HTML page of it (stream table, "
          "column profiles, heat curves)",
          "report FILE [-o run.html]", "one self-contained HTML page of the run",
          [args](CLI::App& cmd) { addReportOptions(cmd, *args); },
          [args](const tool::CommandStreams& s) {
            return runReportCommand(*args, s.out, s.err, s.errIsTerminal);
          }};
}

int runReportCommand(ReportArgs& a, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  using namespace tool::exitcode;
  if (!tool::outputIsAllowed(a.dump, err)) return kUsage;
  tool::PendingOutput output;
  // Begun ahead of the read, so an output that cannot be begun ends the command before time is
  // spent on the run.
  if (!output.begin(a.dump.output, err)) return kFailure;
  tool::ProgressLine progress(err, errIsTerminal && !a.dump.quiet);
  // Watched as `trace check` watches a replay, so the page can say what the
  // replay missed and which recordings it never used.
  check::ReplayRecorder recorder;
  std::shared_ptr<SimDatabase> database;  // keeps the trace past the close
  // The callback refers to a local variable, so it may only be called while this function is
  // running.
  a.dump.options.afterOpen = [&database](SimReader& reader) {
    database = reader.DatabaseWrapper();
  };
  tool::DumpOutcome outcome;
  // Only a read that fails as a whole stops here without a page. Requests that raised are counted
  // in the outcome, and the page is still written before the status becomes 1.
  if (!tool::runDumpReported(a.dump, errIsTerminal, err, outcome)) return kFailure;

  const ReaderLevel level = lastReaderLevel();
  ReportInput in;
  // The result is moved out, so the blocks are read from the report input from here on; the
  // outcome is still needed for its counts.
  in.result = std::move(outcome.result);
  in.readerVersion = QXSIM_READER_VERSION;
  in.simVersion = level.version;
  in.replayed = level.replay;
  in.level = level.level;
  in.failures = outcome.failures;
  const pugi::xml_document* doc = database ? database->XmlDOM() : nullptr;
  if (level.replay && doc && doc->first_child()) {
    tool::showProgress(tool::kCheckingReplay);
    check::LineMap lines(a.dump.options.resultsFile);
    const check::CheckReport checked = check::Analyse(*doc, recorder, lines, check::CheckSettings{});
    // With 7 missed calls of which 2 were missed with an error, the page shows 5.
    in.traceCheck = TraceCheckCounts{checked.missedCalls - checked.missedWithError,
                                     checked.unusedElements, checked.unconverted.size(),
                                     "qxsimread trace check"};
  } else if (level.replay) {
    in.traceCheck = TraceCheckCounts{outcome.losses.unansweredCalls, std::nullopt,
                                     outcome.losses.unconvertedValues, "counted by the reader"};
  }
  if (!a.noDiagram && !in.result.blocks.empty()) {
    tool::showProgress(tool::kDrawingFlowsheet);
    in.flowsheetSvg = layoutWithDot(flowsheetGraph(in.result), kDotTimeout);
  }

  tool::showProgress(tool::kWritingOutput);
  const std::string page = renderReport(in);
  // Cleared first so that the progress line does not mix with a page or a warning on the same
  // terminal.
  progress.clear();
  if (!tool::deliverDumpOutput(a.dump, outcome, page, output, out, err)) return kFailure;
  // A raised request outranks incomplete results: with 1 failure and 4 unanswered calls the status
  // is 1 and the warning below is not printed.
  if (outcome.failures != 0) return kFailure;
  if (outcome.strictIncomplete) return kIncomplete;  // said as the run ended
  if (outcome.losses.any()) {
    const ReadLosses& l = outcome.losses;
    err << "qxsimread: warning: the results may be incomplete (" << l.unansweredCalls
        << " calls without a recorded answer, " << l.unconvertedValues
        << " values that did not convert, " << l.lostLogEntries + l.lostTraceLines
        << " log lines lost";
    // Losses from the time of recording are named only when there are some; 2 trace lines and 1
    // log entry are reported as 3 lines.
    if (const uint64_t lost = l.recordedLostTraceLines + l.recordedLostLogEntries)
      err << ", the trace damaged: " << lost << " lines lost when it was recorded";
    err << ")\n";
    return kIncomplete;
  }
  return kSuccess;
}

}  // namespace qxsim::report
