/*
 * Connects the command line of a dump to the run behind it. addDumpOptions binds the options to a
 * DumpArgs before parsing; after parsing, parsedDumpOptions turns the values held as plain text
 * into the DumpOptions that runDump takes. outputIsAllowed needs only the parsed arguments, so it
 * can refuse an output path before anything runs. The outcome filled in by runDumpReported then
 * decides both whether the output is delivered and which exit code is given.
 */
#include "qxsimread/DumpCommand.h"

#include <CLI/CLI.hpp>
#include <map>
#include <ostream>

#include "platform/AutomationError.h"
#include "platform/Files.h"
#include "platform/Variant.h"
#include "qxsimread/ExitCode.h"
#include "qxsimread/LossSummary.h"
#include "qxsimread/OutputFile.h"

namespace qxsim::tool {

// CLI11 keeps references to the bound fields and writes them while parsing, so the DumpArgs must
// stay in place and outlive the parse.
void addDumpOptions(CLI::App& cmd, DumpArgs& a, const std::string& fileName,
                    const std::string& outputHelp, const std::string& fileHelp) {
  DumpOptions& o = a.options;
  cmd.add_option(fileName, o.resultsFile,
                 fileHelp.empty() ? "Results file: .prz, .pr1 (with its .pr2 and .pr3), a .xml trace to replay, or "
                                    "a log (see 'trace list')"
                                  : fileHelp)
      ->required();
  cmd.add_option("-o,--output", a.output, outputHelp)->type_name("FILE");
  cmd.add_option("--sim-version", o.simVersion,
                 "Installed simulator version the reader sees (default for a trace or log: "
                 "DEBUG and the level of the version it was recorded with, DEBUG1 when it "
                 "does not say; else " + std::string(kNewestSimVersion) + ")")
      ->type_name("TEXT");
  cmd.add_option("--schema", o.schemaFile,
                 "Schema file named by the settings key (default: the results file)")
      ->type_name("FILE");
  cmd.add_option("--config", o.configFile,
                 "Configuration file named by the settings key (default: the results file)")
      ->type_name("FILE");
  cmd.add_option("--settings", o.settingsFile,
                 "Load host settings from a .reg file first; options given here win over it")
      ->type_name("FILE.reg");
  // This check is what lets parsedDumpOptions look the word up with at(), which throws on an
  // unknown key. A new kind has to be added in both places.
  cmd.add_option("--only", a.only, "Ask for one kind of object only")
      ->check(CLI::IsMember({"components", "streams", "blocks"}));
  // TakeAll gathers repeats: --id A --id B gives both, in that order.
  cmd.add_option("--id", a.ids, "Ask only for the object with this identifier (repeatable)")
      ->type_name("ID")
      ->expected(1)
      ->allow_extra_args(false)  // one value per --id: never the results file after it
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cmd.add_flag("-q,--quiet", a.quiet,
               "Show no progress, even on a terminal, and no last line naming the log");
  cmd.add_flag("--strict", o.strict,
               "Exit 3 also when attributes could not be read or the reader showed a message "
               "(the simulator's own answers; by default they are named and the exit status "
               "stays)");
  cmd.add_option("--log-folder", o.logFolder,
                 "The folder the reader stages its files in and writes its log sim-qx.log to, "
                 "for this run (the TEMP it sees)")
      ->type_name("DIR");
  cmd.add_option("--opening", o.opening,
                 "Of a log: which opening to replay, counting from 1 (default: the last)")
      ->type_name("N");
  cmd.add_option("--encoding", o.encoding,
                 "Of a log or trace: its code page, any name iconv knows (default: UTF-8 "
                 "when it is valid UTF-8, else WINDOWS-1252)")
      ->type_name("NAME");
}

DumpOptions& parsedDumpOptions(DumpArgs& a, bool errIsTerminal) {
  static const std::map<std::string, ObjectKind> kKinds{{"components", ObjectKind::Components},
                                                        {"streams", ObjectKind::Streams},
                                                        {"blocks", ObjectKind::Blocks}};
  DumpOptions& o = a.options;
  // Cleared first so that a kind from an earlier call does not linger; the other fields are
  // assigned outright, so calling this again gives the same result.
  o.selection.only.reset();
  if (!a.only.empty()) o.selection.only = kKinds.at(a.only);
  o.selection.ids = a.ids;
  // Progress needs a terminal as well as no --quiet. The quiet flag is passed on separately
  // because it also governs the last line naming the log, terminal or not.
  o.progress = errIsTerminal && !a.quiet;
  o.quiet = a.quiet;
  return o;
}

bool outputIsAllowed(const DumpArgs& a, std::ostream& err) {
  const DumpOptions& o = a.options;
  std::vector<std::string> inputs{o.resultsFile};
  // A .pr1 run is three files; the settings file and the files it names are read too.
  if (o.resultsFile.size() > 4 && toLowerAscii(o.resultsFile.substr(o.resultsFile.size() - 4)) == ".pr1") {
    // For "case.pr1" the head is "case", which adds case.pr2 and case.pr3. The length test above
    // asks for more than four characters, so a bare ".pr1" adds nothing.
    const std::string head = o.resultsFile.substr(0, o.resultsFile.size() - 4);
    inputs.push_back(head + ".pr2");
    inputs.push_back(head + ".pr3");
  }
  // Settings that were not given hold no value and are left out.
  for (const auto* file : {&o.settingsFile, &o.schemaFile, &o.configFile})
    if (*file) inputs.push_back(**file);
  // An empty reason means the output may be written; the log is checked only while no reason has
  // been found.
  std::string why = outputOverwritesInput(a.output, inputs);
  // The run appends to its log while the output is made: the log is an
  // input too. A temporary folder that is refused fails the run anyway.
  if (why.empty()) {
    try {
      // A named object, so that the override is still in force when tempFolder() is asked on the
      // next line.
      const TempFolderOverride logFolder(o.logFolder);
      why = outputOverwritesLog(a.output, tempFolder());
    } catch (const AutomationError&) {
    }
  }
  if (why.empty()) return true;
  err << "qxsimread: " << why << '\n';
  return false;
}

bool runDumpReported(DumpArgs& a, bool errIsTerminal, std::ostream& err, DumpOutcome& outcome) {
  try {
    // If runDump raises, the assignment never happens and the caller's outcome keeps what it held
    // before. A false result therefore means either that exception or a run whose input was not
    // opened.
    outcome = runDump(parsedDumpOptions(a, errIsTerminal), err);
  } catch (const AutomationError& e) {
    // Only the settings file can raise here: it is named in the description.
    err << "qxsimread: " << e.what() << " (error " << e.number() << ")\n";
    return false;
  }
  return outcome.opened;
}

bool deliverDumpOutput(const DumpArgs& a, const DumpOutcome& outcome, const std::string& text,
                       PendingOutput& output, std::ostream& out, std::ostream& err) {
  // One failure is enough to keep an output file untouched, so an earlier good result is not
  // replaced by a partial one. Standard output has nothing to preserve and still gets the text.
  if (outcome.failures && !isStandardOutput(a.output)) {
    err << "qxsimread: " << a.output << " left as it was: the run failed (see above)\n";
    return false;
  }
  return output.commit(text, out, err);
}

int dumpExitCode(const DumpOutcome& outcome) {
  // Failures are tested first and outrank incompleteness: two failures together with unread
  // attributes give kFailure, not kIncomplete.
  if (outcome.failures) return exitcode::kFailure;
  return outcome.incomplete.empty() ? exitcode::kSuccess : exitcode::kIncomplete;
}

}  // namespace qxsim::tool
