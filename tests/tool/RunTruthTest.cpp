// What a run says about itself at its end: the reads that failed, named by
// block, tray and attribute once each; the component's messages once per
// text; a damaged recording found out by every later replay; the log the
// run wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "blocks/ColumnTransfer.h"
#include "platform/Files.h"
#include "qxsimread/Cli.h"
#include "qxsimread/HostRun.h"
#include "qxsimread/LossSummary.h"
#include "tool/RunTool.h"
#include "tool/TempDir.h"
#include "tool/TempVariable.h"
#include "transfer/Context.h"
#include "transfer/LossReport.h"

namespace qxsim::tool {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::runTool;
using testing::TempDir;
using testing::TempVariable;
using testing::ToolRun;
using Json = nlohmann::ordered_json;

// A column T1 of three trays over two components, every attribute the column
// transfer reads declared (an undeclared one would fail as well), with the
// faults given.
std::string columnDatabase(const Json& faults) {
  Json doc;
  doc["format"] = "qxsim-database-1";
  // An ordered_json object keeps its members in a vector, so adding a key to a parent can move the
  // children. Each reference taken here (schema, column, classes) is therefore used up before its
  // parent gets another key; keep that order when adding entries.
  Json& schema = doc["schema"];
  schema["Title"] = {{"InProject", "STRING"}, {"InDesc1", "STRING"}, {"InDate", "STRING"}};
  schema["CompIn"] = {{"ComponentNameIn", "STRING"}, {"ComponentLibIdIn", "STRING"}};
  schema["CompCalc"] = {{"ComponentId", "STRING"}};
  Json& column = schema["Column"];
  for (const char* a : {"NumberOfUnits", "NumberOfTrays", "NumberOfPumparounds", "CurrentFeeds",
                        "CurrentProducts"})
    column[a] = "INTEGER";
  column["TrayEffFact"] = "REAL";
  // The attribute names come from the same tables the column transfer offers, so an attribute
  // added there is declared here without a change to this test.
  for (auto rows : {StageProfileRows(), PumparoundRows(), TrayCompositionRows()})
    for (const ColumnVectorRow& row : rows) column[std::string(row.attribute)] = "DOUBLE";
  for (std::string_view p : StagePropertyAttributes())
    schema["SrBulkProp"][std::string(p)] = Json::array({"REAL", "MOLW"});
  Json& classes = doc["classes"];
  classes["Title"]["1"] = {{"InProject", "TRUTH"}, {"InDesc1", ""}, {"InDate", "01-JAN-2025"}};
  classes["CompIn"]["1"] = {{"ComponentNameIn", "PROPANE"}, {"ComponentLibIdIn", "1"}};
  classes["CompIn"]["2"] = {{"ComponentNameIn", "NBUTANE"}, {"ComponentLibIdIn", "2"}};
  classes["CompCalc"]["1"]["ComponentId"] = {"PROPANE", "NBUTANE"};
  // Each mole fraction vector holds six numbers, three trays times two components, and
  // neighbouring pairs add up to 1, as 0.4 and 0.6 do.
  classes["Column"]["T1"] = {{"NumberOfUnits", 0},
                             {"NumberOfTrays", 3},
                             {"NumberOfPumparounds", 0},
                             {"CurrentFeeds", 0},
                             {"CurrentProducts", 0},
                             {"TrayPressures", {1500.0, 1510.0, 1520.0}},
                             {"TrayVaporMoleFracs", {0.5, 0.5, 0.4, 0.6, 0.3, 0.7}},
                             {"TrayLiquidMoleFracs", {0.3, 0.7, 0.2, 0.8, 0.1, 0.9}}};
  for (int tray = 1; tray <= 3; ++tray) {
    Json bulk;
    // The value tells the trays apart: every property is 41 on tray 1, 42 on tray 2 and 43 on tray
    // 3.
    for (std::string_view p : StagePropertyAttributes()) bulk[std::string(p)] = 40.0 + tray;
    // The first push_back finds a null value and turns it into an array, so the list needs no
    // setting up.
    doc["trays"]["T1"].push_back(
        {{"tray", tray}, {"objects", {{"Stream", Json::object()}}}, {"calculated", {{"SrBulkProp", bulk}}}});
  }
  doc["faults"] = faults;
  return doc.dump(1);
}

// The lines the run ended with that name what it could not read or was told.
std::vector<std::string> summaryLines(const std::string& err) {
  // regex_match has to cover the whole line, hence the closing ".*". Other lines of the tool, such
  // as the one starting with "--strict: ", do not match and are dropped. The count may hold
  // commas.
  static const std::regex kSummary("^qxsimread: ([0-9,]+ attributes? could not be read|error: |message: ).*");
  std::vector<std::string> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, kSummary)) out.push_back(line);
  return out;
}

// One database with faults and the exact summary lines, in order, that a run over it must end
// with. Recording and replay tests share these rows, so a changed line is expected of both.
struct FaultRow {
  const char* why;
  Json faults;
  std::vector<std::string> lines;  // LOG stands for the log's path
};

std::vector<std::string> withLog(std::vector<std::string> lines, const std::string& log) {
  // The search goes on behind the inserted path, not at its start. A path that itself contains
  // "LOG" would otherwise be replaced again and again without end.
  for (std::string& l : lines)
    for (size_t at = l.find("LOG"); at != std::string::npos; at = l.find("LOG", at + log.size()))
      l.replace(at, 3, log);
  return lines;
}

// Faults the server raises (the recording's view) and values the reader
// cannot use (which replay, from the recorded values, meets alike).
const std::vector<FaultRow>& faultRows() {
  // The counts follow from the three trays. LiqViscosity fails on each, which gives 3, and the
  // unit error is told once with "3 times". In the second row "times" is 2, so the text is met on
  // trays 1 and 2 and the message names just these.
  static const std::vector<FaultRow> rows = {
      {"two tray vectors the server cannot read (one line for the column), a tray property "
       "whose unit fails on every tray (a message), one whose type fails (named by the stage's "
       "own object, not by the column's log tag)",
       Json{{"object",
             {{{"call", "GetAttribute"}, {"class", "Column"}, {"attribute", "TrayLiquidMoleFracs"}},
              {{"call", "GetAttribute"}, {"class", "Column"}, {"attribute", "TrayVaporMoleFracs"}},
              {{"call", "GetAttributeDataType"}, {"class", "SrBulkProp"}, {"attribute", "LiqViscosity"}},
              {{"call", "GetAttributeUOM"}, {"class", "SrBulkProp"}, {"attribute", "VapViscosity"},
               {"error", 440}, {"description", "no unit"}}}}},
       {"qxsimread: 12 attributes could not be read (Column T1: TrayVaporMoleFracs, "
        "TrayLiquidMoleFracs; see the log LOG)",
        "qxsimread: 3 attributes could not be read (SrBulkProp T1 tray 1, T1 tray 2, T1 tray 3: "
        "LiqViscosity; see the log LOG)",
        "qxsimread: error: Error in GetValueAndUnit, error number 440, no unit "
        "(3 times: T1 tray 1, T1 tray 2, T1 tray 3)"}},
      {"a tray vector holding a text, a tray property holding a text on two trays",
       Json{{"object",
             {{{"call", "GetAttribute"}, {"class", "Column"}, {"attribute", "TrayPressures"},
               {"result", "n/a"}},
              {{"call", "GetAttribute"}, {"class", "SrBulkProp"}, {"attribute", "LiqDensityAct"},
               {"result", "n/a"}, {"times", 2}}}}},
       {"qxsimread: 1 attribute could not be read (Column T1: TrayPressures; see the log LOG)",
        "qxsimread: error: Error in GetValueAndUnit, error number 13, Type mismatch (text is not "
        "a number) (2 times: T1 tray 1, T1 tray 2)"}},
  };
  return rows;
}

// An object that names itself, as the object wrapper does.
class Named : public AutomationObject, public NamedObject {
 public:
  // The getters hand out references to these strings, so an instance has to outlive whoever holds
  // a name taken from it.
  Named(std::string cls, std::string id) : cls_(std::move(cls)), id_(std::move(id)) {}
  const std::string& ClassName() const override { return cls_; }
  const std::string& ObjectId() const override { return id_; }

 private:
  std::string cls_, id_;
};

TEST(RunSummary, GroupsByClassAndAttributeAndNamesTheFirstObjects) {
  struct Row {
    const char* request;
    int32_t tray;
    // When this is null, the expected line is named by `tag` and `id` instead.
    const AutomationObject* object;
    const char* tag;  // the log tag and identifier the writer passes
    const char* id;
    const char* attribute;
  };
  // The identifier TMPSTRM appears in no expected line: with a tray set, the object is named by
  // the request and the tray, as in "T1 tray 1".
  const Named bulk("SrBulkProp", "TMPSTRM");
  const std::vector<Row> rows = {
      // The stage's own object, though the writer passes the column's tag; four
      // trays, the fourth an ellipsis; a repeated tray counted, not named again.
      {"T1", 1, &bulk, "Column", "T1", "LiqViscosity"},
      {"T1", 2, &bulk, "Column", "T1", "LiqViscosity"},
      {"T1", 2, &bulk, "Column", "T1", "LiqViscosity"},
      {"T1", 3, &bulk, "Column", "T1", "LiqViscosity"},
      {"T1", 4, &bulk, "Column", "T1", "LiqViscosity"},
      // No object left: the tag and identifier. Five attributes of one object
      // share its line, the fifth counted.
      {"F1", -1, nullptr, "Flash", "F1", "TempCalc"},
      {"F1", -1, nullptr, "Flash", "F1", "PressCalc"},
      {"F1", -1, nullptr, "Flash", "F1", "DutyCalc"},
      {"F1", -1, nullptr, "Flash", "F1", "PressGainCalc"},
      {"F1", -1, nullptr, "Flash", "F1", "EntrMolarRates"},
      // An object read for another request; one read outside any request.
      {"S1", -1, nullptr, "HcurveCalc", "HC1", "Temperature"},
      {"", -1, nullptr, "CompCalc", "1", "ComponentId"},
  };
  // The summary is not handed to NoteAccessError, so it has to exist before the first error is
  // noted.
  LossSummary summary;
  for (const Row& row : rows) {
    // The request and the tray reach NoteAccessError through shared state, not as arguments, so
    // both are set before the call. A tray of -1 means none, and the scope ends with each pass of
    // the loop.
    Context().currentObjectId = row.request;
    const StageScope stage(row.tray);
    NoteAccessError(row.object, row.tag, row.id, row.attribute);
  }
  // The context outlives this test; a request left in it would show up in the names of tests that
  // run later in the same process.
  Context().currentObjectId.clear();
  // Every call counts, repeats included: 5 + 5 + 1 + 1 = 12 rows.
  EXPECT_EQ(summary.accessErrors(), rows.size());
  // Tray 2 was noted twice, so the first line counts 5 though four trays failed; three are named
  // and the ellipsis stands for tray 4. For the flash four attributes are named, and the total
  // follows the ellipsis.
  EXPECT_EQ(summary.lines("L"),
            (std::vector<std::string>{
                "5 attributes could not be read (SrBulkProp T1 tray 1, T1 tray 2, T1 tray 3, …: "
                "LiqViscosity; see the log L)",
                "5 attributes could not be read (Flash F1: TempCalc, PressCalc, DutyCalc, "
                "PressGainCalc, … (5 attributes); see the log L)",
                "1 attribute could not be read (HcurveCalc HC1 (for S1): Temperature; see the log L)",
                "1 attribute could not be read (CompCalc 1: ComponentId; see the log L)",
            }));
}

// The same database is dumped twice. Failed reads alone leave the exit code at 0, and --strict
// turns it into 3 without changing a summary line.
TEST(RunSummary, NamesBlockTrayAndAttributeOnceEachAndExitsThreeOnlyWhenStrict) {
  for (const FaultRow& row : faultRows()) {
    SCOPED_TRACE(row.why);
    // The two directories are kept apart: `temp` is where TEMP points and so receives sim-qx.log,
    // while `work` holds the test's own inputs and outputs. `env` is declared after `temp` and is
    // therefore destroyed before the directory it names.
    TempDir temp, work;
    TempVariable env(temp.path());
    const std::string db = work.write("run.prz", columnDatabase(row.faults));
    const ToolRun r = runTool({"dump", db, "--only", "blocks", "-o", work.file("out.json")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(summaryLines(r.err), withLog(row.lines, temp.file("sim-qx.log"))) << r.err;
    const ToolRun strict = runTool({"dump", db, "--only", "blocks", "--strict"});
    EXPECT_EQ(strict.code, 3) << strict.err;
    EXPECT_EQ(summaryLines(strict.err), withLog(row.lines, temp.file("sim-qx.log")));
    EXPECT_THAT(strict.err, HasSubstr("qxsimread: --strict: "));
  }
}

// The dump of the faulty database leaves a log, the opening is cut out of that log, and dump,
// trace check and report then replay the cut. Each must end with the lines the recording ended
// with.
TEST(RunSummary, AReplayNamesWhatItsRecordingNamed) {
  // Both kinds come back: a refused call raises its recorded error again, a
  // value read as text is read as it was.
  for (const FaultRow& row : faultRows()) {
    SCOPED_TRACE(row.why);
    TempDir temp, work;
    TempVariable env(temp.path());
    const std::string db = work.write("run.prz", columnDatabase(row.faults));
    const ToolRun recorded = runTool({"dump", db, "--only", "blocks", "-o", work.file("rec.json")});
    ASSERT_EQ(recorded.code, 0) << recorded.err;
    const std::string log = temp.file("sim-qx.log");
    ASSERT_TRUE(runTool({"trace", "extract", log, "-o", work.file("run.xml")}).code == 0);
    // TEMP stays the same for the replays, so they are expected to name the same log path as the
    // recording.
    const std::vector<std::string> expected = withLog(row.lines, log);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"dump", work.file("run.xml"), "--only", "blocks", "-o",
                                   work.file("replay.json")},
          std::vector<std::string>{"trace", "check", work.file("run.xml"), "--only", "blocks"},
          std::vector<std::string>{"report", work.file("run.xml"), "--only", "blocks", "--no-diagram",
                                   "-o", work.file("run.html")}}) {
      SCOPED_TRACE(args[0]);
      const ToolRun r = runTool(args);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(summaryLines(r.err), expected) << r.err;
      // The strict dump names the same output file as the plain one, so the comparison after the
      // loop reads what the later run left in replay.json.
      std::vector<std::string> strict = args;
      strict.push_back("--strict");
      EXPECT_EQ(runTool(strict).code, 3);
    }
    // The texts must be equal byte for byte: a value that failed while recording has to come out
    // of the replay in the same form.
    EXPECT_EQ(work.read("replay.json"), work.read("rec.json"));
  }
}

// This is a database, not a trace, so a dump of it records into sim-qx.log. The tests below rely
// on that to get a log.
const std::string kSample = std::string(QXSIM_SOURCE_DIR) + "/examples/sample.prz";

#ifdef _WIN32
// The test keeps its name on Windows, so it is listed there as skipped and does not silently
// disappear.
TEST(DamagedRecording, CarriesItsLossNoteAndEveryReplayOfItSaysDamagedAndExitsThree) {
  GTEST_SKIP() << "damages the recording through the file-size limit of a forked child (setrlimit, fork)";
}
#else
// Runs the command line in a child process whose files may not grow past
// `limit` bytes, with SIGXFSZ ignored as a shell's "trap '' XFSZ; ulimit -f"
// leaves it; the child's exit status.
int runUnderFileSizeLimit(std::vector<std::string> args, rlim_t limit) {
  // A lowered limit would hold for the rest of the process, so it is set in a child and the test
  // program keeps its own.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // By default this signal ends the process at the first write past the limit. Ignored, it lets
    // that write fail with an error, which the tool can then count and report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    // The hard limit read before is kept, and the soft one alone is lowered.
    r.rlim_cur = limit;
    // 99 tells a limit that could not be set from the tool's own exit codes. The child leaves
    // through _exit so that it neither runs the exit handlers nor flushes output buffers copied
    // from the parent.
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(99);
    ::_exit(runTool(std::move(args)).code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives 128 plus its number, as shells report it: signal 9 becomes
  // 137. A crash thus cannot pass for the expected 3.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(DamagedRecording, CarriesItsLossNoteAndEveryReplayOfItSaysDamagedAndExitsThree) {
  TempDir temp, work;
  TempVariable env(temp.path());
  // Room for the staged copy and a part of the log: the streams' entries
  // that come after it are lost, the close's few lines fit again.
  ASSERT_EQ(runUnderFileSizeLimit({"dump", kSample, "--only", "streams", "-q", "-o", "/dev/null"},
                                  300'000),
            3);
  const std::string log = temp.file("sim-qx.log");
  std::string text;
  ASSERT_TRUE(readFile(log, text));
  // The pattern is tied to the end of the file, so the note has to stand last in the opening,
  // right before its closing tag. The groups are all lost lines, then trace lines, then log
  // entries.
  static const std::regex kNoteAtTheEnd(
      "<!--\r\n     qxsimread: this opening lost ([0-9]+) lines: ([0-9]+) trace lines, ([0-9]+) "
      "log entries\r\n     -->\r\n</SimFile>\r\n$");
  std::smatch note;
  ASSERT_TRUE(std::regex_search(text, note, kNoteAtTheEnd)) << text.substr(text.size() - 300);
  EXPECT_GT(std::stoul(note[2]), 0u) << "no trace line was lost";
  EXPECT_EQ(std::stoul(note[1]), std::stoul(note[2]) + std::stoul(note[3]));
  // The note holds plain digits while the message groups them, so the number is converted before
  // the texts are compared.
  const std::string said =
      " is damaged: its recording lost " + groupedNumber(std::stoull(note[1])) + " lines (";

  ASSERT_EQ(runTool({"trace", "extract", log, "-o", work.file("cut.xml")}).code, 0);
  EXPECT_THAT(work.read("cut.xml"), HasSubstr("qxsimread: this opening lost "));
  // The damage must be found in the log itself and in the opening cut from it, without --strict
  // being given.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"dump", log, "--only", "streams", "-o", work.file("a.json")},
        std::vector<std::string>{"trace", "check", log, "--only", "streams"},
        std::vector<std::string>{"report", log, "--only", "streams", "-o", work.file("a.html")},
        std::vector<std::string>{"dump", work.file("cut.xml"), "--only", "streams"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const ToolRun r = runTool(args);
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_THAT(r.err, HasSubstr(said));
  }
}
#endif

// Nothing is taken out of the sample trace here; a note is just written into it. The exit code 3
// therefore comes from the note and not from calls the replay misses.
TEST(DamagedRecording, TheNoteAloneMakesAWholeTraceIncomplete) {
  TempDir temp, work;
  TempVariable env(temp.path());
  std::string trace;
  ASSERT_TRUE(readFile(std::string(QXSIM_SAMPLE_TRACE), trace));
  // The last closing tag is sought because the note belongs inside the opening, as its final
  // comment.
  const size_t close = trace.rfind("</SimFile>");
  ASSERT_NE(close, std::string::npos);
  ReadLosses lost;
  lost.lostTraceLines = 3;
  lost.lostLogEntries = 2;
  // The line breaks and the indent repeat the layout the log has around its own note. The two
  // losses, 3 and 2, add up to the 5 lines expected in the message.
  trace.insert(close, "<!--\r\n     " + LossNoteText(lost) + "\r\n     -->\r\n");
  const ToolRun r = runTool({"dump", work.write("noted.xml", trace), "--only", "components"});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_THAT(r.err, HasSubstr(work.file("noted.xml") + " is damaged: its recording lost 5 lines "
                               "(3 trace lines, 2 log entries could not be written)"));
}

// --- the log the run wrote ----------------------------------------------------

TEST(RunLog, SizesKeepThreeDigitsAndTheUnitTheyRoundTo) {
  // The pairs sit on both sides of a rounding step. 9,994 bytes is 9.99 kB, but 9,996 would round
  // to 10.00 and drops a decimal to stay at three digits. 999,499 stays at 999 kB, while 999,999
  // rounds up to 1,000 kB and so moves to 1.00 MB.
  const std::pair<uint64_t, const char*> rows[] = {
      {0, "0 bytes"},         {1, "1 byte"},           {999, "999 bytes"},
      {1000, "1.00 kB"},      {9'994, "9.99 kB"},      {9'996, "10.0 kB"},
      {45'230, "45.2 kB"},    {99'960, "100 kB"},      {999'499, "999 kB"},
      {999'999, "1.00 MB"},   {1'010'000, "1.01 MB"},  {914'000'000, "914 MB"},
      {1'910'000'000, "1.91 GB"},
  };
  for (const auto& [bytes, text] : rows) EXPECT_EQ(sizeText(bytes), text) << bytes;
}

TEST(RunLog, LogFolderPutsTheLogThereAndTheLastLineNamesIt) {
  TempDir temp, folder;
  TempVariable env(temp.path());
  const std::string log = folder.file("sim-qx.log");
  const ToolRun first = runTool({"dump", kSample, "--only", "components", "--log-folder", folder.path()});
  ASSERT_EQ(first.code, 0) << first.err;
  // The folder was empty before, so what the run wrote and the size of the log are the same number
  // in this first message.
  const uint64_t size = std::filesystem::file_size(log);
  EXPECT_FALSE(fileExists(temp.file("sim-qx.log")));
  EXPECT_THAT(first.err, ::testing::EndsWith("qxsimread: this run wrote " + sizeText(size) +
                                             " to the log " + log + " (now " + sizeText(size) + ")\n"));
  EXPECT_EQ(std::getenv("TEMP"), temp.path()) << "TEMP is the caller's again";

  // The growth of this run, not the size of the log.
  const ToolRun second = runTool({"dump", kSample, "--only", "components", "--log-folder", folder.path() + "/"});
  EXPECT_THAT(second.err, ::testing::EndsWith(" to the log " + log + " (now " +
                                              sizeText(std::filesystem::file_size(log)) + ")\n"));
  // The log is measured again and the size after the first run subtracted, which leaves the share
  // of the second run.
  EXPECT_THAT(second.err, HasSubstr("this run wrote " + sizeText(std::filesystem::file_size(log) - size)));

  const ToolRun quiet = runTool({"dump", kSample, "--only", "components", "-q", "--log-folder", folder.path()});
  EXPECT_THAT(quiet.err, Not(HasSubstr("to the log")));
  const ToolRun missing = runTool({"dump", kSample, "--log-folder", folder.file("none")});
  EXPECT_EQ(missing.code, 1);
  // The whole of standard error is compared, so a missing folder gives this one line and nothing
  // else.
  EXPECT_EQ(missing.err, "qxsimread: --log-folder " + folder.file("none") + ": no such directory\n");
}

}  // namespace
}  // namespace qxsim::tool
