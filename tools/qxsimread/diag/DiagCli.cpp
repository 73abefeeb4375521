#include "qxsimread/diag/DiagCli.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <optional>
#include <ostream>

#include "qxsimread/Cli.h"
#include "qxsimread/HostRun.h"
#include "qxsimread/StandardOutput.h"
#include "qxsimread/diag/RunDiff.h"
#include "qxsimread/diag/RunSource.h"
#include "qxsimread/Progress.h"
#include "qxsimread/diag/TraceStats.h"

namespace qxsim::tool::diag {

namespace exit_status {
// As diff(1): the runs are equal, they differ, or they could not be compared.
inline constexpr int kEqual = 0;
inline constexpr int kDifferent = 1;
inline constexpr int kTrouble = 2;
}  // namespace exit_status

struct DiagCommands::Args {
  CLI::App* stats = nullptr;
  CLI::App* diff = nullptr;
  std::string statsInput, statsFormat = "table";
  std::optional<std::string> statsEncoding;
  std::string diffA, diffB, diffFormat = "table";
  double rtol = 0.0, atol = 0.0;
  bool quiet = false;
};

DiagCommands::DiagCommands(CLI::App& app, CLI::App& trace) : a_(std::make_unique<Args>()) {
  Args& a = *a_;
  a.stats = trace.add_subcommand("stats", "Summarise a trace or a whole log (sim-qx.log) without loading it");
  a.stats->footer(
      "Counts the openings, the elements by function and by class, the objects and the attributes\n"
      "read per class, the comment blocks, and the error blocks grouped by attribute and class.\n"
      "Lines written before values were escaped are counted as the cut mends them (listed).\n"
      "Exit status: 0 done; 1 the file could not be read or the encoding is unknown; 2 the\n"
      "command line is wrong; 3 some lines were torn or malformed (listed).");
  a.stats->add_option("TRACE", a.statsInput, "A .xml trace or a log")->required();
  a.stats->add_option("-f,--format", a.statsFormat, "Output format")
      ->check(CLI::IsMember({"table", "json"}))
      ->capture_default_str();
  a.stats->add_option("--encoding", a.statsEncoding,
                      "The code page of its texts, any name iconv knows (default: UTF-8 when it is "
                      "valid UTF-8, else WINDOWS-1252)")
      ->type_name("NAME");
  a.stats->add_flag("-q,--quiet", a.quiet, "Show no progress, even on a terminal");

  a.diff = app.add_subcommand("diff", "Compare two runs object by object and entry by entry");
  a.diff->footer(
      "Each run is a dump's JSON (.json), a trace (.xml, replayed), a log (.log, its last opening\n"
      "cut out and replayed) or a results file (read through the reader). Numbers are equal when\n"
      "|A - B| <= atol + rtol * |B|; other text, units and qualifiers must be equal exactly.\n"
      "Exit status, as diff(1): 0 equal; 1 different; 2 trouble: the command line is wrong, a run\n"
      "could not be read, a request raised or values were lost while a run was read (the\n"
      "comparison is then shown for what was read), or the output could not be written.");
  a.diff->add_option("A", a.diffA, "The first run")->required();
  a.diff->add_option("B", a.diffB, "The second run")->required();
  const auto nonNegative = CLI::Validator(
      [](std::string& s) -> std::string {
        double v = 0;
        try {
          size_t used = 0;
          v = std::stod(s, &used);
          if (used != s.size()) return "not a number: " + s;
        } catch (const std::exception&) {
          return "not a number: " + s;
        }
        return std::isfinite(v) && v >= 0 ? "" : "must be a finite number of at least 0: " + s;
      },
      "X>=0");
  a.diff->add_flag("-q,--quiet", a.quiet, "Show no progress, even on a terminal");
  a.diff->add_option("--rtol", a.rtol, "Relative tolerance of numbers")->check(nonNegative)->capture_default_str();
  a.diff->add_option("--atol", a.atol, "Absolute tolerance of numbers")->check(nonNegative)->capture_default_str();
  a.diff->add_option("-f,--format", a.diffFormat, "Output format")
      ->check(CLI::IsMember({"table", "json", "csv"}))
      ->capture_default_str();

  std::string footer = app.get_footer();
  const std::string lines =
      "  qxsimread trace stats TRACE|LOG         summarise a trace or a whole log\n"
      "  qxsimread diff A B [options]            compare two runs (dump JSON, trace, log)\n";
  const size_t run = footer.find("\nRun ");
  footer.insert(run == std::string::npos ? footer.size() : run + 1, lines);
  app.footer(footer);
}

DiagCommands::~DiagCommands() = default;

bool DiagCommands::parsed() const { return a_->stats->parsed() || a_->diff->parsed(); }

namespace {

int runStats(const std::string& input, const std::optional<std::string>& encoding, const std::string& format,
             bool showProgressLine, std::ostream& out, std::ostream& err) {
  std::string error;
  std::optional<TraceStats> stats;
  {
    const ProgressLine progress(err, showProgressLine);
    stats = scanFile(input, error);
  }
  if (!stats || !decodeTexts(*stats, encoding, error)) {
    err << "qxsimread: " << input << ": " << error << '\n';
    return exitcode::kFailure;
  }
  noteEncoding(input, stats->encoding, stats->undecodable, encoding.has_value(), err);
  if (!writeStandardOutput(format == "json" ? statsJson(*stats, input) : statsTable(*stats, input), out, err))
    return exitcode::kFailure;
  if (stats->malformed) {
    err << "qxsimread: warning: " << input << " has " << stats->malformed
        << (stats->malformed == 1 ? " line that is" : " lines that are") << " no whole element or comment block\n";
    return kIncomplete;
  }
  return exitcode::kSuccess;
}

int runDiff(const std::string& pathA, const std::string& pathB, const Tolerance& t,
            const std::string& format, bool showProgressLine, std::ostream& out, std::ostream& err,
            bool outIsTerminal) {
  ProgressLine progress(err, showProgressLine);
  LoadedRun runs[2];
  const std::string* paths[2] = {&pathA, &pathB};
  bool incomplete = false;
  for (int i = 0; i < 2; ++i) {
    std::string error;
    if (!loadRun(*paths[i], runs[i], error, err)) {
      err << "qxsimread: " << (i == 0 ? "A" : "B") << ": " << *paths[i] << ": " << error << '\n';
      return exit_status::kTrouble;
    }
    if (runs[i].failures > 0) {
      err << "qxsimread: " << (i == 0 ? "A" : "B") << ": " << *paths[i] << ": " << runs[i].failures
          << (runs[i].failures == 1 ? " request" : " requests")
          << " raised while it was read; the run may be incomplete\n";
      incomplete = true;
    }
    // Its losses are on err already; a difference they make is no real one.
    if (runs[i].lossy) incomplete = true;
  }
  progress.clear();
  const DiffReport report = compareRuns(runs[0].run, runs[1].run, t);
  const RunLabel a{pathA, runs[0].source}, b{pathB, runs[1].source};
  if (!writeStandardOutput(
          format == "json" ? diffJson(report, a, b, t) : format == "csv" ? diffCsv(report, outIsTerminal) : diffTable(report, a, b, t),
          out, err))
    return exit_status::kTrouble;
  if (incomplete) return exit_status::kTrouble;
  return report.equal() ? exit_status::kEqual : exit_status::kDifferent;
}

}  // namespace

int DiagCommands::run(std::ostream& out, std::ostream& err, bool outIsTerminal, bool errIsTerminal) {
  const Args& a = *a_;
  const bool shown = errIsTerminal && !a.quiet;
  if (a.stats->parsed()) return runStats(a.statsInput, a.statsEncoding, a.statsFormat, shown, out, err);
  return runDiff(a.diffA, a.diffB, Tolerance{a.rtol, a.atol}, a.diffFormat, shown, out, err, outIsTerminal);
}

}  // namespace qxsim::tool::diag
