/*
 * Builds the rows for `trace stats` and `diff`: each has one callback that declares the options
 * and one that runs the parsed command. Parsing fills an argument struct that both callbacks
 * share, so the options must be declared and parsed before the run callback reads it. Stats goes
 * from scan to text decoding to printing; diff loads both runs, compares them and prints one
 * report. Reports go to `out`, messages and progress to `err`, and the value returned is the
 * process's exit status.
 */
#include "qxsimread/diag/DiagCli.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>

#include "qxsimread/ExitCode.h"
#include "qxsimread/HostRun.h"
#include "qxsimread/StandardOutput.h"
#include "qxsimread/diag/RunDiff.h"
#include "qxsimread/diag/RunSource.h"
#include "qxsimread/Progress.h"
#include "qxsimread/diag/TraceStats.h"

namespace qxsim::tool::diag {

namespace {

// The initial values are also the defaults shown in the help, because capture_default_str reads
// the field when the option is added.
struct StatsArgs {
  std::string input, format = "table";
  std::optional<std::string> encoding;
  bool quiet = false;
};

struct DiffArgs {
  std::string a, b, format = "table";
  double rtol = 0.0, atol = 0.0;
  bool quiet = false;
};

// CLI11 keeps references to the fields of `a` and writes to them while parsing, so `a` has to
// outlive the parse, not just this call.
void addStatsOptions(CLI::App& stats, StatsArgs& a) {
  stats.footer(
      "Counts the openings, the elements by function and by class, the objects and the attributes\n"
      "read per class, the comment blocks, and the error blocks grouped by attribute and class.\n"
      "Lines written before values were escaped are counted as the cut mends them (listed).\n"
      "Exit status: 0 done; 1 the file could not be read or the encoding is unknown; 2 the\n"
      "command line is wrong; 3 some lines were torn or malformed (listed).");
  stats.add_option("TRACE", a.input, "A .xml trace or a log")->required();
  // IsMember refuses other words during parsing, which lets runStats treat whatever is not "json"
  // as the table. A new format needs a branch there as well as a word here.
  stats.add_option("-f,--format", a.format, "Output format")
      ->check(CLI::IsMember({"table", "json"}))
      ->capture_default_str();
  // Stays nullopt when the option is not given; runStats passes that on, so a chosen code page can
  // be told from a detected one.
  stats.add_option("--encoding", a.encoding,
                      "The code page of its texts, any name iconv knows (default: UTF-8 when it is "
                      "valid UTF-8, else WINDOWS-1252)")
      ->type_name("NAME");
  stats.add_flag("-q,--quiet", a.quiet, "Show no progress, even on a terminal");
}

void addDiffOptions(CLI::App& diff, DiffArgs& a) {
  diff.footer(
      "Each run is a dump's JSON (.json), a trace (.xml, replayed), a log (.log, its last opening\n"
      "cut out and replayed) or a results file (read through the reader). Numbers are equal when\n"
      "|A - B| <= atol + rtol * |B|; other text, units and qualifiers must be equal exactly.\n"
      "Exit status, as diff(1): 0 equal; 1 different; 2 trouble: the command line is wrong, a run\n"
      "could not be read, a request raised or values were lost while a run was read (the\n"
      "comparison is then shown for what was read), or the output could not be written.");
  diff.add_option("A", a.a, "The first run")->required();
  diff.add_option("B", a.b, "The second run")->required();
  // A CLI11 validator returns an empty string to accept and a message to refuse.
  const auto nonNegative = CLI::Validator(
      [](std::string& s) -> std::string {
        double v = 0;
        try {
          size_t used = 0;
          v = std::stod(s, &used);
          // stod stops at the first character it cannot use, so "0.1x" gives 0.1 with used = 3 of
          // 4; comparing the lengths refuses it.
          if (used != s.size()) return "not a number: " + s;
        } catch (const std::exception&) {
          // stod throws both for text that is no number and for one out of range, such as 1e999.
          return "not a number: " + s;
        }
        // stod also reads "nan" and "inf". A NaN tolerance would make each `<=` in sameValue
        // false, and an infinite one would hide differences between finite numbers.
        return std::isfinite(v) && v >= 0 ? "" : "must be a finite number of at least 0: " + s;
      },
      "X>=0");
  diff.add_flag("-q,--quiet", a.quiet, "Show no progress, even on a terminal");
  diff.add_option("--rtol", a.rtol, "Relative tolerance of numbers")->check(nonNegative)->capture_default_str();
  diff.add_option("--atol", a.atol, "Absolute tolerance of numbers")->check(nonNegative)->capture_default_str();
  diff.add_option("-f,--format", a.format, "Output format")
      ->check(CLI::IsMember({"table", "json", "csv"}))
      ->capture_default_str();
}

int runStats(const std::string& input, const std::optional<std::string>& encoding, const std::string& format,
             bool showProgressLine, std::ostream& out, std::ostream& err) {
  std::string error;
  std::optional<TraceStats> stats;
  {
    // The inner scope destroys the progress line before a message or the report is written.
    const ProgressLine progress(err, showProgressLine);
    stats = scanFile(input, error);
  }
  // The order matters: decodeTexts dereferences `stats`, so it may run only after a successful
  // scan. Either step leaves its reason in `error`.
  if (!stats || !decodeTexts(*stats, encoding, error)) {
    err << "qxsimread: " << input << ": " << error << '\n';
    return exitcode::kFailure;
  }
  noteEncoding(input, stats->encoding, stats->undecodable, encoding.has_value(), err);
  // A failed write returns first and so outranks the torn-line status: a file with malformed lines
  // whose report cannot be written gives kFailure, not kIncomplete.
  if (!writeStandardOutput(format == "json" ? statsJson(*stats, input) : statsTable(*stats, input), out, err))
    return exitcode::kFailure;
  if (stats->malformed) {
    err << "qxsimread: warning: " << input << " has " << stats->malformed
        << (stats->malformed == 1 ? " line that is" : " lines that are") << " no whole element or comment block\n";
    return exitcode::kIncomplete;
  }
  return exitcode::kSuccess;
}

// Returns trouble at once when a run cannot be loaded. A run that loaded with failures or losses
// is still compared and printed, and only the exit status tells that the result is not to be
// relied on.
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
      // Trouble in A ends the command before B is loaded, so only the first unreadable run is
      // named.
      return exitcode::kTrouble;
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
  // Out and err may be the same terminal, so the progress line is taken away before the report is
  // printed.
  progress.clear();
  const DiffReport report = compareRuns(runs[0].run, runs[1].run, t);
  const RunLabel a{pathA, runs[0].source}, b{pathB, runs[1].source};
  if (!writeStandardOutput(
          format == "json" ? diffJson(report, a, b, t) : format == "csv" ? diffCsv(report, outIsTerminal) : diffTable(report, a, b, t),
          out, err))
    return exitcode::kTrouble;
  // Checked before equality: even a report without differences gives kTrouble when a run was
  // incomplete, since what was lost might have differed.
  if (incomplete) return exitcode::kTrouble;
  return report.equal() ? exitcode::kEqual : exitcode::kDifferent;
}

}  // namespace

Command TraceStatsCommand() {
  // Both lambdas hold the same shared struct, which keeps it alive after this function returns and
  // lets the second see what the parser wrote through the first.
  auto args = std::make_shared<StatsArgs>();
  return {"stats", "trace", "Summarise a trace or a whole log (sim-qx.log) without loading it",
          "trace stats TRACE|LOG", "summarise a trace or a whole log",
          [args](CLI::App& cmd) { addStatsOptions(cmd, *args); },
          [args](const CommandStreams& s) {
            return runStats(args->input, args->encoding, args->format, s.errIsTerminal && !args->quiet,
                            s.out, s.err);
          }};
}

Command DiffCommand() {
  auto args = std::make_shared<DiffArgs>();
  return {"diff", "", "Compare two runs object by object and entry by entry", "diff A B [options]",
          "compare two runs (dump JSON, trace, log)",
          [args](CLI::App& cmd) { addDiffOptions(cmd, *args); },
          [args](const CommandStreams& s) {
            // Tolerance is filled by position with two doubles, so swapping rtol and atol would
            // still compile.
            return runDiff(args->a, args->b, Tolerance{args->rtol, args->atol}, args->format,
                           s.errIsTerminal && !args->quiet, s.out, s.err, s.outIsTerminal);
          }};
}

}  // namespace qxsim::tool::diag
