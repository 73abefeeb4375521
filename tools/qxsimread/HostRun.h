#pragma once
// `qxsimread dump` playing the host: it fills the settings a host would hold,
// creates the reader through the class registry, opens the results file with
// the settings key, asks for everything and closes.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "intake/ReplayInput.h"
#include "qxsimread/Dump.h"
#include "transfer/ReaderState.h"

namespace qxsim {
class SimReader;
}

namespace qxsim::tool {

// The newest simulator version the reader knows; used for every results
// file that is not a replay trace.
inline constexpr const char* kNewestSimVersion = kSimVersions.back().version.data();
// Replay at the compatibility level of the newest version (1) when a trace
// does not say which version recorded it: a trace recorded with the default
// version asked for that level's attribute names, and a replay at another
// level would ask for names the trace never holds.
inline constexpr const char* kReplayVersion = "DEBUG1";

struct DumpOptions {
  std::string resultsFile;
  // Given on the command line; none takes the settings file's value, or the
  // default when the settings file has none.
  std::optional<std::string> simVersion, schemaFile, configFile;
  std::optional<std::string> settingsFile;  // .reg text loaded before anything else
  Selection selection;
  bool progress = false;
  bool quiet = false;   // -q: no progress, and no last line naming the log
  bool strict = false;  // --strict: the component's access errors and messages give exit 3
  std::optional<std::string> logFolder;  // --log-folder: the TEMP the component sees
  std::optional<int> opening;           // of a log: which one to replay (default the last)
  std::optional<std::string> encoding;  // of a log or trace that is not UTF-8
  // Keep the text the reader replayed when it is a copy (DumpOutcome::replayed).
  bool keepReplayedText = false;
  // Called once the open has succeeded, before any request (for a caller
  // that wants the reader's database or trace; `trace check` keeps them).
  std::function<void(SimReader&)> afterOpen;
  // Takes each object's results as they arrive (the output written as the
  // run goes); none: they are held whole in DumpOutcome::result.
  ResultSink* sink = nullptr;
  // The caller reports each call that found no recorded answer itself
  // (`trace check`), so the line on them points there.
  bool listsMisses = false;
};

// What the file handed to dump is, and what its SimFile line recorded: the
// component reads it (intake/ReplayInput.h).
using intake::classifyInput;
using intake::InputKind;
using intake::InputShape;
using intake::inspectInput;
using intake::glanceAtInput;
using intake::recordedOpening;
using intake::RecordedOpening;

struct DumpOutcome {
  InputKind input = InputKind::ResultsFile;  // what the file given was taken for
  bool opened = false;
  int failures = 0;  // requests that raised, and selected identifiers not found
  ReadLosses losses;  // what the reader could not carry over, read after it closed
  // Why the results may be incomplete, one line each (already on err).
  std::vector<std::string> incomplete;
  DumpResult result;  // with DumpOptions::sink, its file and run only
  // What was replayed, when it was not the file as given.
  struct Replayed {
    int opening = 0, openings = 0;  // of a log: the opening cut, of how many
    bool closedHere = false;        // the cut closed it
    bool streamed = false;          // read from the log itself, not cut (ReplayText::streamed)
    // The text the reader replayed, when it was a private copy and asked for
    // (DumpOptions::keepReplayedText); "" otherwise.
    std::string text;
    // The line of the file as given (1-based) of each line of that text,
    // when they differ (a cut); empty when they are the same lines.
    std::vector<size_t> lines;
  } replayed;
  // The component's access errors and message boxes during the requests
  // (named on err at the end); incomplete only under --strict.
  uint64_t accessErrors = 0, messages = 0;
  bool strictIncomplete = false;  // --strict and some of them: exit 3
  // The replayed trace says its recording lost lines (losses.recordedLost…):
  // exit 3 whatever the command.
  bool damaged() const {
    return losses.recordedLostTraceLines || losses.recordedLostLogEntries;
  }
  // The log the opening wrote ("" when none) and how many bytes it grew by.
  std::string logFile;
  uint64_t logGrowth = 0;
};

// The replay level for a trace recorded with `version`: DEBUG and the
// version's compatibility level (0 for a version the table lacks, the level
// the reader recorded it at); none for an empty version.
std::optional<std::string> replayLevelFor(const std::string& version);

// One line per cause of loss the reader counted, for standard error; none
// when nothing was lost. `logFile` is the log the opening wrote, `replayed`
// the trace or opening of a log replayed (for a damaged one); `missesHint`
// says where the calls without an answer are listed.
std::vector<std::string> lossMessages(
    const ReadLosses& losses, const std::string& logFile, const std::string& replayed = "",
    const std::string& missesHint = "'qxsimread trace check' lists each");
// The hint of a dump of `input` ('qxsimread trace check INPUT' …), or of a
// caller that lists the misses itself.
std::string missesHintFor(const std::string& input, bool listedByCaller);

// Says once on `err` which encoding `file` was read as, when it was not
// UTF-8 or the user named one (`named`), and how many bytes it does not define.
void noteEncoding(const std::string& file, const std::string& encoding, size_t undecodable, bool named,
                  std::ostream& err);

// The number with a comma between groups of three digits: 1,204.
std::string groupedNumber(uint64_t n);

// kReplayVersion for a file ending in ".xml" (any case), the newest version otherwise.
std::string defaultSimVersion(const std::string& resultsFile);

// The settings key's installed version as the reader will read it.
std::string settingsSimVersion();

// The key under the settings root that the tool hands to OpenResultsFile.
std::string readerKeyPath();

// Registers the host library, the stand-in server and the component classes.
void registerClasses();

// Settings for one dump. Precedence, lowest first: the defaults, the values
// of the settings file, the options given. Raises the settings file's error.
// `defaultVersion` replaces the default of defaultSimVersion when given.
void prepareSettings(const DumpOptions& options,
                     const std::optional<std::string>& defaultVersion = std::nullopt);

// The results file named by the SimFile element of a replay trace, or "" when
// the file does not begin with one (comments and an XML declaration may come
// first). Reads only up to the end of that start tag.
std::string recordedResultsFile(const std::string& tracePath);

// The whole dump. Messages of the component, failures and (when asked)
// progress go to `err`. Raises only what prepareSettings raises.
DumpOutcome runDump(const DumpOptions& options, std::ostream& err);

}  // namespace qxsim::tool
