#include "qxsimread/report/ReportCommand.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <map>
#include <ostream>

#include "host/Settings.h"
#include "platform/AutomationError.h"
#include "qxsimread/report/Graphviz.h"
#include "platform/Variant.h"
#include "qxsimread/report/Html.h"
#include "qxsimread/report/Report.h"
#include "reader/SimReader.h"

#ifndef QXSIM_READER_VERSION
#define QXSIM_READER_VERSION "unknown"
#endif

namespace qxsim::report {

namespace {

constexpr int kSuccess = 0, kFailure = 1, kIncomplete = 3;
// Graphviz lays out a few thousand streams in seconds; past this the page
// goes out with the list alone.
constexpr std::chrono::seconds kDotTimeout{30};

bool writePage(const std::string& page, const std::string& path, std::ostream& out, std::ostream& err) {
  if (path.empty()) {
    out << page;
    out.flush();
  } else {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f << page;
    if (f) f.close();
    if (f) return true;
  }
  if (path.empty() && out) return true;
  err << "qxsimread: cannot write " << (path.empty() ? "the standard output" : path) << '\n';
  return false;
}

}  // namespace

ReaderLevel lastReaderLevel() {
  auto& store = host::SettingsStore::instance();
  ReaderLevel r;
  r.version = store.value(store.rootPath() + "\\Simulators\\Sim", "Version").value_or("");
  const std::string_view t = trimmed(r.version);
  if (t.size() >= 5 && equalsNoCase(t.substr(0, 5), "DEBUG")) {
    r.replay = true;
    if (const auto n = numberOf(t.substr(5))) r.level = static_cast<int>(*n);
    else r.level = 0;
  } else if (const auto row = FindSimVersion(r.version)) {
    r.level = row->compatability;
  }
  return r;
}

CLI::App* addReportCommand(CLI::App& app, ReportArgs& a) {
  auto* cmd = app.add_subcommand("report", "Read a run as dump does and write one self-contained HTML "
                                           "page of it (stream table, column profiles, heat curves)");
  cmd->footer(
      "The page makes no network request and needs nothing installed to open. With Graphviz's dot on\n"
      "PATH it holds a flowsheet diagram. Exit status: 0 done; 1 the open failed, a request raised or\n"
      "the page could not be written; 2 the command line is wrong; 3 the results may be incomplete.");
  cmd->add_option("FILE", a.options.resultsFile,
                  "Results file: .prz, .pr1 (with its .pr2 and .pr3), or a .xml trace to replay")
      ->required();
  cmd->add_option("-o,--output", a.output, "Write the page to FILE (e.g. run.html) instead of standard output")
      ->type_name("FILE");
  cmd->add_option("--sim-version", a.options.simVersion,
                  "Installed simulator version the reader sees (default: DEBUG1 for a .xml file, else 10.2)")
      ->type_name("TEXT");
  cmd->add_option("--schema", a.options.schemaFile, "Schema file named by the settings key")->type_name("FILE");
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
  cmd->add_flag("--no-diagram", a.noDiagram, "Leave out the Graphviz diagram even when dot is installed");
  return cmd;
}

int runReportCommand(ReportArgs& a, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  static const std::map<std::string, tool::ObjectKind> kKinds{{"components", tool::ObjectKind::Components},
                                                              {"streams", tool::ObjectKind::Streams},
                                                              {"blocks", tool::ObjectKind::Blocks}};
  tool::DumpOptions& o = a.options;
  if (!a.only.empty()) o.selection.only = kKinds.at(a.only);
  o.selection.ids = a.ids;
  o.progress = errIsTerminal && !a.quiet;

  tool::DumpOutcome outcome;
  try {
    outcome = tool::runDump(o, err);
  } catch (const AutomationError& e) {
    err << "qxsimread: error " << e.number() << ": " << e.what() << '\n';
    return kFailure;
  }
  if (!outcome.opened) return kFailure;

  const ReaderLevel level = lastReaderLevel();
  ReportInput in;
  in.result = std::move(outcome.result);
  in.readerVersion = QXSIM_READER_VERSION;
  in.simVersion = level.version;
  in.replayed = level.replay;
  in.level = level.level;
  in.failures = outcome.failures;
  if (level.replay) {
    // Until `trace check` reports on the replay, the reader's own counts
    // stand in for its misses and unconvertible values.
    in.traceCheck = TraceCheckCounts{outcome.losses.unansweredCalls, std::nullopt,
                                     outcome.losses.unconvertedValues, "counted by the reader"};
  }
  if (!a.noDiagram && !in.result.blocks.empty())
    in.flowsheetSvg = layoutWithDot(flowsheetGraph(in.result), kDotTimeout);

  if (!writePage(renderReport(in), a.output, out, err)) return kFailure;
  if (outcome.failures != 0) return kFailure;
  if (outcome.losses.any()) {
    err << "qxsimread: warning: the results may be incomplete (" << outcome.losses.unansweredCalls
        << " calls without a recorded answer, " << outcome.losses.unconvertedValues
        << " values that did not convert, " << outcome.losses.lostLogEntries + outcome.losses.lostTraceLines
        << " log lines lost)\n";
    return kIncomplete;
  }
  return kSuccess;
}

}  // namespace qxsim::report
