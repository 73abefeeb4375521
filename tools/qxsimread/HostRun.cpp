#include "qxsimread/HostRun.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <ostream>
#include <pugixml.hpp>

#include "host/HostLibrary.h"
#include "host/Settings.h"
#include "platform/AutomationError.h"
#include "platform/ClassRegistry.h"
#include "platform/MessageBox.h"
#include "platform/Files.h"
#include "platform/InputFile.h"
#include "platform/PrivateFiles.h"
#include "platform/Leftovers.h"
#include "platform/Paths.h"
#include "platform/Variant.h"
#include "intake/Encoding.h"
#include "qxsimread/InputCheck.h"
#include "qxsimread/LossSummary.h"
#include "intake/SelectionBlock.h"
#include "qxsimread/Progress.h"
#include "intake/TraceExtract.h"
#include "reader/Registration.h"
#include "reader/ReplayVersion.h"
#include "reader/SimReader.h"
#include "simaccess/TraceFormat.h"
#include "simaccess/TraceIndex.h"
#include "simserver/SimServer.h"
#include "transfer/Log.h"

namespace qxsim::tool {

namespace {

bool endsWithNoCase(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && equalsNoCase(std::string_view(s).substr(s.size() - tail.size()), tail);
}

// Sends the component's message boxes to `err` for as long as it lives, and
// gives the thread its previous handler back afterwards. A private copy the
// reader was handed is named as the user's file in them (as given, and in the
// lower case some messages use).
class MessagesTo {
 public:
  MessagesTo(std::ostream& err, const std::string& opened, const std::string& shown)
      : previous_(setMessageHandler([this, &err, opened, shown](const Message& m) {
          std::string text = m.text;
          if (opened != shown) {
            for (const std::string& from : {opened, toLowerAscii(opened)}) {
              for (size_t at = text.find(from); at != std::string::npos;
                   at = text.find(from, at + shown.size()))
                text.replace(at, from.size(), shown);
            }
          }
          if (summary_) return summary_->Shown(m, text);
          err << "qxsimread: " << (m.icon == MessageIcon::Error ? "error: " : "message: ") << text
              << '\n';
        })) {}
  // From now on the messages are kept for the summary at the end.
  void collectInto(LossSummary& summary) { summary_ = &summary; }
  ~MessagesTo() { setMessageHandler(std::move(previous_)); }
  MessagesTo(const MessagesTo&) = delete;
  MessagesTo& operator=(const MessagesTo&) = delete;

 private:
  MessageHandler previous_;
  LossSummary* summary_ = nullptr;
};

// While it lives, what the stand-in server writes to std::cerr goes to the
// tool's error stream, a line at a time, each line beginning with the tool's
// name like every other line the tool writes there.
class ServerLinesTo : public std::streambuf {
 public:
  explicit ServerLinesTo(std::ostream& err)
      : previous_(std::cerr.rdbuf()),
        target_(&err == &std::cerr ? previous_ : err.rdbuf()) {
    std::cerr.rdbuf(this);
  }
  ~ServerLinesTo() override {
    if (!line_.empty()) emit();
    std::cerr.rdbuf(previous_);
  }
  ServerLinesTo(const ServerLinesTo&) = delete;
  ServerLinesTo& operator=(const ServerLinesTo&) = delete;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    line_ += traits_type::to_char_type(c);
    if (line_.back() == '\n') emit();
    return c;
  }

 private:
  void emit() {
    if (line_.rfind("qxsimread:", 0) != 0) line_.insert(0, "qxsimread: ");
    if (line_.back() != '\n') line_ += '\n';
    target_->sputn(line_.data(), static_cast<std::streamsize>(line_.size()));
    line_.clear();
  }
  std::streambuf* previous_;
  std::streambuf* target_;
  std::string line_;
};

}  // namespace

std::string defaultSimVersion(const std::string& resultsFile) {
  return endsWithNoCase(resultsFile, ".xml") ? kReplayVersion : kNewestSimVersion;
}

std::string readerKeyPath() {
  return host::SettingsStore::instance().rootPath() + "\\Readers\\QXSimRead";
}

void registerClasses() {
  registerHostLibrary();
  simserver::registerSimServer();
  registerComponentClasses();
}

namespace {
std::string versionKey() { return host::SettingsStore::instance().rootPath() + "\\Simulators\\Sim"; }
}  // namespace

std::string settingsSimVersion() {
  return host::SettingsStore::instance().value(versionKey(), "Version").value_or("");
}

void prepareSettings(const DumpOptions& o, const std::optional<std::string>& defaultVersion) {
  auto& store = host::SettingsStore::instance();
  store.clear();
  store.setValue(versionKey(), "Version", defaultVersion.value_or(defaultSimVersion(o.resultsFile)));
  store.setValue(readerKeyPath(), "SCHEMA", o.resultsFile);
  store.setValue(readerKeyPath(), "CONFIG", o.resultsFile);
  if (o.settingsFile) store.loadRegFile(*o.settingsFile, {"SCHEMA", "CONFIG"});
  if (o.simVersion) store.setValue(versionKey(), "Version", *o.simVersion);
  if (o.schemaFile) store.setValue(readerKeyPath(), "SCHEMA", *o.schemaFile);
  if (o.configFile) store.setValue(readerKeyPath(), "CONFIG", *o.configFile);
}

std::string recordedResultsFile(const std::string& tracePath) {
  return recordedOpening(tracePath).fileName;
}

std::optional<std::string> replayLevelFor(const std::string& version) {
  if (version.empty()) return std::nullopt;
  // A version the table lacks was read through the fallback server at
  // level 0, and so asked for level 0's names.
  const auto row = FindSimVersion(version);
  return "DEBUG" + std::to_string(row ? row->compatability : 0);
}

std::string missesHintFor(const std::string& input, bool listedByCaller) {
  if (listedByCaller) return "the report lists each with the recordings nearest to it";
  return "'qxsimread trace check " + input + "' lists each with the recordings nearest to it";
}

std::vector<std::string> lossMessages(const ReadLosses& losses, const std::string& logFile,
                                      const std::string& replayed, const std::string& missesHint) {
  const std::string log = logFile.empty() ? std::string(kLogFileName) : logFile;
  const std::string why = logFile.empty() ? "" : appendFailureReason(logFile);
  const std::string because = why.empty() ? "" : " (" + why + ")";
  auto counted = [](uint64_t n, const char* one, const char* many) {
    return groupedNumber(n) + ' ' + (n == 1 ? one : many);
  };
  std::vector<std::string> out;
  if (losses.unansweredCalls)
    out.push_back(counted(losses.unansweredCalls, "call", "calls") +
                  " had no recorded answer (the trace may be cut short or recorded at another "
                  "level; " + missesHint + ")");
  if (losses.unconvertedValues)
    out.push_back(counted(losses.unconvertedValues, "recorded value", "recorded values") +
                  " did not convert to the type recorded with them");
  if (losses.answerlessElements)
    out.push_back(counted(losses.answerlessElements, "recorded call", "recorded calls") +
                  " had neither an answer nor an error recorded (an element without Return or "
                  "ReturnType; see 'trace check')");
  if (losses.lostLogEntries)
    out.push_back(counted(losses.lostLogEntries, "log entry", "log entries") +
                  " could not be written to " + log + because);
  if (losses.lostTraceLines)
    out.push_back(counted(losses.lostTraceLines, "trace line", "trace lines") +
                  " could not be written to " + log + because +
                  " (the recording cannot be replayed in full)");
  if (const uint64_t lost = losses.recordedLostTraceLines + losses.recordedLostLogEntries)
    out.push_back((replayed.empty() ? std::string("the trace") : replayed) +
                  " is damaged: its recording lost " + counted(lost, "line", "lines") + " (" +
                  counted(losses.recordedLostTraceLines, "trace line", "trace lines") + ", " +
                  counted(losses.recordedLostLogEntries, "log entry", "log entries") +
                  " could not be written), so the replay may lack results");
  return out;
}

std::string groupedNumber(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

namespace {

bool isEmptyRun(const WalkSummary& walk) {
  return !walk.objects && walk.run.name.empty() && walk.run.date.empty() &&
         walk.run.description.empty();
}

std::string baseName(const std::string& path) {
  const size_t slash = lastFolderSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A private folder made for one dump (mode 0700, a name nobody else can
// guess in advance) holding the UTF-8 document the reader replays; removed
// with its file when the dump ends.
class PrivateTrace {
 public:
  PrivateTrace() = default;
  ~PrivateTrace() {
    if (folder_.empty()) return;
    forgetLeftover(folder_, [&] {
      if (!file_.empty()) removeFile(file_);
      removeEmptyFolder(folder_);
    });
  }
  PrivateTrace(const PrivateTrace&) = delete;
  PrivateTrace& operator=(const PrivateTrace&) = delete;

  // Makes the folder and gives the path of the document in it; raises
  // AutomationError with the reason when it cannot.
  std::string make() {
    const std::string parent = tempFolder();
        // Entered as it is made, so a process ended by a signal removes it.
    folder_ = makeLeftover(LeftoverKind::Folder,
                           [&] { return makePrivateFolder(parent + "/qxsimread-trace-"); });
    if (folder_.empty())
      throw AutomationError(err::kPathFileAccess, "cannot make a private folder in " + parent);
    file_ = folder_ + "/trace.xml";
    return file_;
  }
  const std::string& path() const { return file_; }

 private:
  std::string folder_, file_;
};

// What the reader will replay: the user's trace as it is, or a UTF-8 copy
// of it (or of one opening of a log) in a private folder.
struct ReplayInput {
  std::string path;  // what the reader opens
  PrivateTrace copy;
};

}  // namespace

void noteEncoding(const std::string& file, const std::string& encoding, size_t undecodable,
                  bool named, std::ostream& err) {
  if (encoding == "UTF-8" && !named) return;
  err << "qxsimread: read " << file << " as " << encoding;
  if (!named) err << " (it is not UTF-8; --encoding names another code page)";
  if (undecodable)
    err << "; " << groupedNumber(undecodable) << " bytes that " << encoding
        << " does not define became U+FFFD";
  err << '\n';
}

namespace {

// One dump, in the order it happens: what the file is, the input the reader
// gets, what is asked, the level, the open, the requests, the close. A step
// that returns false ends the dump there, its reason said on err.
class DumpRun {
 public:
  DumpRun(const DumpOptions& options, std::ostream& errors) : o(options), err(errors) {}

  // Takes the file for a results file, a trace or a log, and refuses what
  // cannot be read as that.
  bool classify() {
    // From the file's first bytes: the rest is read once, by the replay.
    shape = glanceAtInput(o.resultsFile, o.opening.has_value());
    kind = shape.kind;
    outcome.input = kind;
    if (kind == InputKind::ResultsFile && (o.opening || o.encoding))
      return fail(std::string(o.opening ? "--opening" : "--encoding") + " applies to a log or a " +
                  ".xml trace; " + baseName(o.resultsFile) + " is a results file");
    // A results file is checked once the settings file has loaded: its errors come first.
    if (const std::string why = kind == InputKind::ResultsFile ? "" : whyUnreadable(o.resultsFile);
        !why.empty()) {
      return fail(std::string(kind == InputKind::Log ? "cannot read the log " : "cannot open ") +
                  o.resultsFile + ": " + why);
    }
    return true;
  }

  // The trace the reader replays: the file itself, or a UTF-8 copy of it or
  // of the opening cut out of a log.
  bool prepareInput() {
    input.path = o.resultsFile;
    replayedName = o.resultsFile;
    replay = kind != InputKind::ResultsFile;
    if (!replay) return true;
    intake::ReplayRequest request;
    request.opening = o.opening;
    request.encoding = o.encoding;
    // The reader replays a .xml file: any other name is copied so.
    request.copyDocument = !endsWithNoCase(o.resultsFile, ".xml");
    request.keepText = o.keepReplayedText;
    // Only a caller that maps the cut's lines back to the log's needs them.
    request.keepLines = o.keepReplayedText;
    const ProgressCallback progress = progressToCurrentLine();
    request.progress = &progress;
    intake::ReplayText text =
        intake::readForReplay(o.resultsFile, [this] { return input.copy.make(); }, request, shape);
    if (!text.ok) return fail(text.error);
    shape = text.shape;
    kind = shape.kind;
    outcome.input = kind;
    if (text.decoded) {
      noteEncoding(o.resultsFile, text.encoding, text.undecodable, text.encodingNamed, err);
      decodedAs = text.encoding;
    }
    if (text.written) {
      noteEncoding(o.resultsFile, text.encoding, text.undecodable, text.encodingNamed, err);
      input.path = input.copy.path();
      outcome.replayed.text = std::move(text.text);
    }
    recordedSelection = std::move(text.selection);
    if (kind != InputKind::Log) return true;
    if (!text.repair.repaired.empty())
      err << "qxsimread: " << o.resultsFile << ": "
          << describeLines(text.repair.repaired, "repaired (values or comments written unescaped)")
          << '\n';
    if (!text.repair.dropped.empty())
      incomplete(o.resultsFile + ": " +
                 describeLines(text.repair.dropped, "could not be read and were left out"));
    replayedName = "opening " + std::to_string(text.opening) + " of " + o.resultsFile;
    if (text.closedHere)
      incomplete("opening " + std::to_string(text.opening) + " of " + o.resultsFile +
                 " has no closing line (the run crashed, a write was torn off, or it is still "
                 "open): replayed up to its last whole line");
    outcome.replayed.opening = text.opening;
    outcome.replayed.openings = text.openings;
    outcome.replayed.closedHere = text.closedHere;
    outcome.replayed.streamed = text.streamed;
    outcome.replayed.lines = std::move(text.lines);
    return true;
  }

  void chooseSelection() {
    // A replay asks what its recording asked, unless told otherwise.
    selection = o.selection;
    if (replay && !isPartial(selection)) {
      if (recordedSelection && isPartial(*recordedSelection)) {
        selection = *recordedSelection;
        err << "qxsimread: "
            << (kind == InputKind::Log ? "opening " + std::to_string(outcome.replayed.opening) + " of " : "")
            << o.resultsFile << " was recorded asking for " << describeSelection(selection)
            << "; replaying the same (--only or --id asks for another)\n";
      }
    }
  }

  // The settings key, the version and the level it replays at; refuses a
  // version that does not fit the file and settings files that are missing.
  bool chooseLevel() {
    // The replay level: the recorded version's, else DEBUG1.
    if (replay) {
      recorded = recordedOpening(input.path, decodedAs);
      defaultVersion = kReplayVersion;
      if (!recorded.version.empty()) {
        if (const auto level = replayLevelFor(recorded.version)) defaultVersion = *level;
      }
    }
    DumpOptions settings = o;
    settings.resultsFile = input.path;
    if (!settings.schemaFile) settings.schemaFile = o.resultsFile;
    if (!settings.configFile) settings.configFile = o.resultsFile;
    prepareSettings(settings, defaultVersion);
    const std::string version = settingsSimVersion();
    if (replay && !o.simVersion && version == *defaultVersion) {
      if (recorded.version.empty())
        levelNote = o.resultsFile + " does not say which version recorded it; replaying at " +
                    kReplayVersion +
                    " (--sim-version DEBUG0 replays a run recorded at an older version's level)";
      else if (!FindSimVersion(recorded.version))
        levelNote = o.resultsFile + " was recorded with version " + recorded.version +
                    ", which the reader's version table does not hold (it read the run through " +
                    progid::kSimFallback + " at level 0); replaying at " + *defaultVersion;
    }
    const std::string asked = (o.simVersion ? "--sim-version " : "the settings' version ") + version;
    if (IsReplayVersion(version) && !replay)
      return fail(asked + " replays a .xml trace; " + baseName(o.resultsFile) + " is a results file");
    // The reader says only that it could not create its server; the tool
    // adds which version chose none, once the open has failed.
    if (!IsReplayVersion(version)) {
      if (replay)
        return fail(asked + " reads a results file; " + baseName(o.resultsFile) +
                    " is a recorded trace (leave --sim-version out, or give DEBUG0 or DEBUG1)");
      if (version.empty()) {
        noServer = (o.simVersion ? "--sim-version \"\"" : "an empty installed version") +
                   std::string(" selects no simulator server");
      } else {
        const auto row = FindSimVersion(version);
        const std::string progId = row ? std::string(row->progId) : std::string(progid::kSimFallback);
        if (!isClassRegistered(progId))
          noServer = asked + " selects no simulator server (" + progId + " is not installed)";
      }
    }

    if (kind == InputKind::ResultsFile) {
      if (const std::string problem = resultsFileProblem(o.resultsFile); !problem.empty())
        return fail(problem);
    }
    for (const char* entry : {"SCHEMA", "CONFIG"}) {
      const std::string path =
          host::SettingsStore::instance().value(readerKeyPath(), entry).value_or("");
      if (const std::string problem = settingsFileProblem(entry, path); !problem.empty())
        return fail("cannot open " + o.resultsFile + ": " + problem);
    }
    return true;
  }

  // False when the open failed (said on err).
  bool open() {
    // What the component could not read, and how much the log grew, said last.
    growth.emplace();
    messages.emplace(err, input.path, o.resultsFile);
    serverLines.emplace(err);
    try {
      reader = createObjectAs<IQXMapperReader>(progid::kSimReader);
      if (auto* simReader = dynamic_cast<SimReader*>(reader.get()))
        simReader->SetProgress(progressToCurrentLine());
      outcome.opened = reader->OpenResultsFile(input.path, readerKeyPath());
    } catch (const AutomationError& e) {
      err << "qxsimread: " << o.resultsFile << ": error " << e.number() << ": " << e.what() << '\n';
    } catch (const std::exception& e) {
      err << "qxsimread: " << o.resultsFile << ": " << e.what() << '\n';
    }
    if (!outcome.opened) {
      if (!noServer.empty()) err << "qxsimread: " << noServer << '\n';
      err << "qxsimread: cannot open " << o.resultsFile << '\n';
      if (reader) reader->CloseResultsFile();
      const auto* failed = dynamic_cast<ReaderState*>(reader.get());
      logFile = failed ? failed->LogFile() : "";
      return false;
    }
    return true;
  }

  void collect() {
    if (!levelNote.empty()) err << "qxsimread: " << levelNote << '\n';
    state = dynamic_cast<ReaderState*>(reader.get());
    logFile = state ? state->LogFile() : "";
    if (!logFile.empty() && baseName(logFile) != kLogFileName)
      err << "qxsimread: this run's log is " << logFile << " (" << kLogFileName
          << " is held by another opening)\n";

    // Before the first request, so the recorded opening says what it was
    // asked (a replay records no opening).
    if (!replay && isPartial(selection)) {
      try {
        WriteLog(selectionText(selection));
      } catch (const AutomationError&) {
        // no reader current: nothing to record into
      }
    }
    if (o.afterOpen)
      if (auto* simReader = dynamic_cast<SimReader*>(reader.get())) o.afterOpen(*simReader);
    messages->collectInto(summary);
    Diagnostics diag{err, o.progress, 0};
    // A replay shows the results file that was recorded, so a recorded run
    // and its replay give the same output.
    const std::string file = recorded.fileName.empty() ? o.resultsFile : recorded.fileName;
    HoldingSink held;
    const WalkSummary walk = collectResults(*reader, selection, diag, file, o.sink ? *o.sink : held);
    if (!o.sink) outcome.result = std::move(held.result);
    outcome.result.file = file;
    outcome.result.run = walk.run;
    outcome.failures = diag.failures;
    // The reader takes a trace that does not load as an empty run (it says so
    // only in its log); an empty replay is looked at again, so a broken trace
    // is not passed off as a run without results.
    if (replay && isEmptyRun(walk)) {
      const std::string why = whyTraceFails(input.path);
      if (!why.empty()) {
        err << "qxsimread: " << o.resultsFile << ": the trace does not load: " << why
            << " (a log written before values were escaped: 'qxsimread trace extract --repair' "
               "mends what it can)\n";
        ++outcome.failures;
      }
    }
  }

  void close() {
    try {
      reader->CloseResultsFile();
    } catch (const std::exception& e) {
      err << "qxsimread: closing " << o.resultsFile << ": " << e.what() << '\n';
      ++outcome.failures;
    }
    if (state) {
      outcome.losses = state->Losses();
      for (const std::string& line : lossMessages(outcome.losses, logFile, replayedName,
                                                  missesHintFor(o.resultsFile, o.listsMisses)))
        incomplete(line);
    }
  }

  DumpOutcome epilogue() {
    outcome.accessErrors = summary.accessErrors();
    outcome.messages = summary.messages();
    for (const std::string& line : summary.lines(logFile)) err << "qxsimread: " << line << '\n';
    outcome.strictIncomplete = o.strict && (outcome.accessErrors || outcome.messages);
    if (outcome.strictIncomplete)
      incomplete("--strict: the reads that failed and the messages above count as incomplete "
                 "results");
    outcome.logFile = logFile;
    outcome.logGrowth = growth->of(logFile);
    if (!o.quiet && outcome.logGrowth) err << "qxsimread: " << growth->line(logFile) << '\n';
    return outcome;
  }

  DumpOutcome outcome;

 private:
  void incomplete(const std::string& line) {
    err << "qxsimread: " << line << '\n';
    outcome.incomplete.push_back(line);
  }
  bool fail(const std::string& line) {
    err << "qxsimread: " << line << '\n';
    return false;
  }

  const DumpOptions& o;
  std::ostream& err;
  LossSummary summary;
  InputShape shape;
  InputKind kind = InputKind::ResultsFile;
  bool replay = false;
  ReplayInput input;
  std::optional<Selection> recordedSelection;  // what the replayed trace's recording asked for
  std::optional<std::string> decodedAs;  // the code page the trace is decoded in on its way to the replay
  std::string replayedName;               // what a line about the replayed trace names
  Selection selection;
  RecordedOpening recorded;
  std::optional<std::string> defaultVersion;
  std::string levelNote;  // said once the trace has opened: a file that is no trace needs no level
  std::string noServer;   // said when the open fails
  std::optional<LogGrowth> growth;
  std::optional<MessagesTo> messages;
  std::optional<ServerLinesTo> serverLines;
  std::shared_ptr<IQXMapperReader> reader;
  ReaderState* state = nullptr;
  std::string logFile;
};

}  // namespace

DumpOutcome runDump(const DumpOptions& o, std::ostream& err) {
  registerClasses();
  const TempFolderOverride temp(o.logFolder);
  if (const std::string problem = temp.problem(); !problem.empty()) {
    err << "qxsimread: " << problem << '\n';
    return {};
  }
  DumpRun run(o, err);
  if (!run.classify() || !run.prepareInput()) return run.outcome;
  run.chooseSelection();
  if (!run.chooseLevel()) return run.outcome;
  if (run.open()) {
    run.collect();
    run.close();
  }
  return run.epilogue();
}

}  // namespace qxsim::tool
