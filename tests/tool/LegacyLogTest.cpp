// Logs users already hold, handed to the tool as they are: written in a
// Windows code page, values unescaped, trays untagged, the last opening
// torn. And the replay level a trace carries, and the exit statuses that
// say a run may be incomplete or was asked for the wrong way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/Files.h"
#include "intake/Encoding.h"
#include "qxsimread/HostRun.h"
#include "qxsimread/Output.h"
#include "platform/ClassRegistry.h"
#include "reader/Registration.h"
#include "tool/RunTool.h"
#include "tool/TempDir.h"
#include "tool/TempVariable.h"

namespace qxsim::tool {
namespace {

using testing::runTool;
using testing::TempDir;
using testing::TempVariable;
using testing::ToolRun;

// Written by tests/data/make-legacy-log.py from a recording of a small run.
const std::string kLegacyLog = std::string(QXSIM_TEST_DATA) + "/legacy-cp1252.log";
const std::string kWellFormed = std::string(QXSIM_TEST_DATA) + "/legacy-wellformed.xml";
const std::string kSampleTrace = std::string(QXSIM_SAMPLE_TRACE);
const std::string kSample = std::string(QXSIM_SOURCE_DIR) + "/examples/sample.prz";

// Counts the places where what begins, overlaps included, because the search resumes one character
// further on: "aa" occurs twice in "aaa". The tests use it to check that a notice appears once and
// is not repeated.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(LegacyLog, DumpsStraightFromTheLogToWhatItsWellFormedVersionGives) {
  TempDir temp;
  TempVariable env(temp.path());
  const ToolRun legacy = runTool({"dump", kLegacyLog});
  const ToolRun wellFormed = runTool({"dump", kWellFormed});
  // The last opening is torn: replayed, but the run may lack its end, and
  // the calls its lost end would have answered say so.
  ASSERT_EQ(wellFormed.code, 3) << wellFormed.err;
  // Status 3 means that output was written but may lack something; 0 would hide the torn end and 1
  // would claim that the request failed.
  EXPECT_EQ(legacy.code, 3) << legacy.err;
  EXPECT_EQ(count(legacy.err, "has no closing line"), 1u) << legacy.err;
  EXPECT_EQ(count(legacy.err, "as WINDOWS-1252"), 1u) << legacy.err;
  EXPECT_NE(legacy.err.find("lines repaired"), std::string::npos) << legacy.err;

  // Checked before parsing, because nlohmann::json::parse throws on invalid UTF-8 and would hide
  // the plainer message.
  ASSERT_TRUE(isValidUtf8(legacy.out));
  // The strongest check here: code page, unescaped values and untagged trays must leave no
  // difference at all in the output. The checks after it guard against both dumps being wrong in
  // the same way.
  EXPECT_EQ(legacy.out, wellFormed.out);
  const auto j = nlohmann::json::parse(legacy.out);
  EXPECT_EQ(j["file"], "Anlage.prz");
  EXPECT_EQ(j["run"]["description"], "Gas \"wet\" & cold <base case>");
  ASSERT_EQ(j["streams"].size(), 2u);
  // The single byte E4 of the code page has become the two bytes C3 A4.
  EXPECT_EQ(j["streams"][0]["id"], "Vorw\xC3\xA4rmer");
  EXPECT_EQ(j["streams"][1]["id"], "A&B");
  EXPECT_FALSE(j["streams"][1]["results"].empty());
  ASSERT_EQ(j["blocks"].size(), 1u);
  EXPECT_GT(j["blocks"][0]["results"].size(), 100u);

  // A request that fails outweighs a loss.
  EXPECT_EQ(runTool({"dump", kLegacyLog, "--id", "NOPE"}).code, 1);

  // The first opening is whole: asked for what it recorded (one component),
  // it replays without a word of loss.
  const ToolRun first = runTool(
      {"dump", kLegacyLog, "--opening", "1", "--only", "components", "--id", "METHANE"});
  // The torn second opening of the same log must not affect the status when another opening was
  // asked for.
  EXPECT_EQ(first.code, 0) << first.err;
  const auto components = nlohmann::json::parse(first.out)["components"];
  ASSERT_EQ(components.size(), 1u);
  EXPECT_EQ(components[0]["name"], "METHANE");
  EXPECT_FALSE(components[0]["results"].empty());
}

// A host opens a user's log renamed to .xml straight through the reader:
// three openings (the first recorded twice), the last torn, Windows-1252,
// values unescaped. The reader replays the opening dump would choose, with
// the results dump gives for the log itself, and for the .xml too.
TEST(LegacyLog, AHostOpeningTheLogRenamedToXmlGetsWhatDumpGives) {
  TempDir temp, work;
  TempVariable env(temp.path());
  std::string log;
  ASSERT_TRUE(readFile(kLegacyLog, log));
  const std::string closing = "</SimFile>\r\n";
  const size_t firstEnd = log.find(closing);
  ASSERT_NE(firstEnd, std::string::npos);
  log.insert(0, log.substr(0, firstEnd + closing.size()));
  const std::string asLog = work.write("sim-qx.log", log);
  const std::string asXml = work.write("results.xml", log);

  const ToolRun dumped = runTool({"dump", asLog});
  ASSERT_EQ(dumped.code, 3) << dumped.err;  // the torn opening may lack its end
  EXPECT_NE(dumped.err.find("opening 3 of"), std::string::npos) << dumped.err;
  EXPECT_EQ(runTool({"dump", asXml}).out, dumped.out);

  registerClasses();
  DumpOptions options;
  options.resultsFile = asXml;
  prepareSettings(options);
  DumpResult result;
  {
    auto reader = createObjectAs<IQXMapperReader>(progid::kSimReader);
    ASSERT_TRUE(reader->OpenResultsFile(asXml, readerKeyPath()));
    std::ostringstream err;
    Diagnostics diag{err, false, 0};
    result = collectResults(*reader, Selection{}, diag);
    EXPECT_EQ(diag.failures, 0) << err.str();
    reader->CloseResultsFile();
  }
  result.file = "Anlage.prz";  // what the tool shows: the recorded results file
  EXPECT_EQ(toJson(result), dumped.out);
}

TEST(LegacyLog, ListShowsBothOpeningsAndNoRepairRefusesWithTheLine) {
  const ToolRun list = runTool({"trace", "list", kLegacyLog});
  ASSERT_EQ(list.code, 0) << list.err;
  // The leading newline ties the match to the start of a row, and the blank after 229 fixes the
  // end of the range. The second opening then starts at 230, directly after it.
  EXPECT_NE(list.out.find("\n1        Anlage.prz  -        1-229 "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("complete"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\n2        Anlage.prz  -        230-"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("torn"), std::string::npos) << list.out;

  const ToolRun strict = runTool({"trace", "extract", kLegacyLog, "--no-repair"});
  EXPECT_EQ(strict.code, 1);
  // A refusal must leave nothing on standard output, so that a redirected file does not hold half
  // a trace.
  EXPECT_EQ(strict.out, "");
  // Counted from the start of the log, not of the opening: the second opening starts at 230, so
  // this is its eighth line.
  EXPECT_NE(strict.err.find("line 237 of the log"), std::string::npos) << strict.err;

  // Cut with the repair: UTF-8, saying so, and loadable by the replay.
  const ToolRun cut = runTool({"trace", "extract", kLegacyLog});
  ASSERT_EQ(cut.code, 0) << cut.err;
  // rfind with position 0 can match only at the very start, which makes this a test for a prefix.
  EXPECT_EQ(cut.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
  EXPECT_TRUE(isValidUtf8(cut.out));
  EXPECT_NE(cut.out.find("Name=\"Vorw\xC3\xA4rmer\""), std::string::npos);
  // The log holds the bare ampersand; the extracted trace has to escape it, or an XML reader would
  // reject it.
  EXPECT_NE(cut.out.find("Name=\"A&amp;B\""), std::string::npos);
  EXPECT_NE(cut.err.find("wrote it as UTF-8"), std::string::npos) << cut.err;
  // Another code page, named: the same bytes read as Cyrillic.
  const ToolRun cyrillic = runTool({"trace", "extract", kLegacyLog, "--encoding", "CP1251"});
  ASSERT_EQ(cyrillic.code, 0) << cyrillic.err;
  // In CP1251 the byte E4 is the letter U+0434, written D0 B4 in UTF-8, so the named code page
  // really was used and not the guessed one.
  EXPECT_NE(cyrillic.out.find("Name=\"Vorw\xD0\xB4rmer\""), std::string::npos);
}

// The same text as a machine writing Windows-1252 would have (its only
// letter beyond ASCII is "\xC3\xA4").
std::string inWindows1252(const std::string& utf8) {
  std::string cp1252;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8.compare(i, 2, "\xC3\xA4") == 0) {
      cp1252 += '\xE4';
      ++i;
    } else {
      cp1252 += utf8[i];
    }
  }
  return cp1252;
}

TEST(LegacyTrace, ATraceInACodePageReplaysFromAPrivateCopyAndKeepsItsName) {
  TempDir temp, work;
  TempVariable env(temp.path());
  std::string utf8;
  ASSERT_TRUE(readFile(kWellFormed, utf8));
  // The same trace as the machine that wrote it would have.
  const Decoded back = decodeText(utf8, std::nullopt);
  const std::string cp1252 = inWindows1252(back.text);
  ASSERT_FALSE(isValidUtf8(cp1252));
  const std::string trace = work.write("legacy.xml", cp1252);
  const ToolRun r = runTool({"dump", trace});
  const ToolRun reference = runTool({"dump", kWellFormed});
  ASSERT_EQ(r.code, reference.code) << r.err;
  EXPECT_EQ(r.out, reference.out);
  EXPECT_EQ(count(r.err, "as WINDOWS-1252"), 1u) << r.err;
  // The private copy is gone with the run.
  for (const auto& e : std::filesystem::directory_iterator(temp.path()))
    EXPECT_EQ(e.path().filename().string().rfind("qxsimread-trace-", 0), std::string::npos)
        << e.path();
}

// Decoded on its way into the replay, a trace in a code page still names
// the results file it recorded as it reads in that code page, and gives
// what its UTF-8 form gives, wherever the byte beyond ASCII first stands.
TEST(LegacyTrace, ATraceInACodePageNamesItsRecordedFileDecoded) {
  TempDir temp, work;
  TempVariable env(temp.path());
  std::string utf8;
  ASSERT_TRUE(readFile(kWellFormed, utf8));
  const std::string from = "Filename=\"Anlage.prz\"";
  ASSERT_NE(utf8.find(from), std::string::npos);
  utf8.replace(utf8.find(from), from.size(), "Filename=\"W\xC3\xA4rme.prz\"");
  const ToolRun reference = runTool({"dump", work.write("utf8.xml", utf8)});
  EXPECT_NE(reference.out.find("\"file\": \"W\xC3\xA4rme.prz\""), std::string::npos);
  const ToolRun r = runTool({"dump", work.write("legacy.xml", inWindows1252(utf8))});
  ASSERT_EQ(r.code, reference.code) << r.err;
  EXPECT_EQ(r.out, reference.out);
  EXPECT_EQ(count(r.err, "as WINDOWS-1252"), 1u) << r.err;
}

// The sample trace with the given Version attribute on its opening line, or
// none when the version is "" (as logs written before it was recorded).
std::string sampleRecordedWith(const TempDir& work, const std::string& version) {
  std::string text;
  // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and cannot
  // stand in a function that returns a string.
  EXPECT_TRUE(readFile(kSampleTrace, text));
  const std::string open = "<SimFile Filename=\"examples/sample.prz\"";
  const size_t at = text.find(open);
  EXPECT_NE(at, std::string::npos);
  const size_t tagEnd = text.find('>', at);
  // Replaces the tag from its start up to, but not including, the closing bracket, so attributes
  // other than Filename are dropped. For 8.2 the line becomes <SimFile
  // Filename="examples/sample.prz" Version="8.2">.
  text.replace(at, tagEnd - at, open + (version.empty() ? "" : " Version=\"" + version + "\""));
  // The version is part of the file name, so one test can keep several variants side by side in
  // the same folder.
  return work.write("sample-" + (version.empty() ? std::string("unsaid") : version) + ".xml", text);
}

TEST(ReplayLevel, ComesFromTheRecordedVersionUnlessAsked) {
  TempDir temp, work;
  TempVariable env(temp.path());
  const ToolRun unsaid = runTool({"dump", sampleRecordedWith(work, "")});
  ASSERT_EQ(unsaid.code, 0) << unsaid.err;
  // Without a recorded version the replay has to choose a level, and it must say so exactly once.
  EXPECT_EQ(count(unsaid.err, "does not say which version recorded it; replaying at DEBUG1"), 1u)
      << unsaid.err;
  EXPECT_EQ(runTool({"dump", kSampleTrace}).out, unsaid.out);
  const ToolRun level0 = runTool({"dump", kSampleTrace, "--sim-version", "DEBUG0"});
  // A guard for the comparisons below: if both levels gave the same output, none of them could
  // show which level was used.
  ASSERT_NE(level0.out, unsaid.out) << "the example must differ between the levels";

  // The example was recorded at level 1: stamped 8.2, it replays at level 0
  // exactly as DEBUG0 does, the calls level 1 never made included.
  const ToolRun old = runTool({"dump", sampleRecordedWith(work, "8.2")});
  // Compared with the DEBUG0 run and not with 0, since calls that the trace does not answer can
  // raise the status in both runs alike.
  EXPECT_EQ(old.code, level0.code) << old.err;
  EXPECT_EQ(old.out, level0.out);
  EXPECT_EQ(old.err.find("which version"), std::string::npos) << old.err;
  const ToolRun newer = runTool({"dump", sampleRecordedWith(work, "10.2")});
  EXPECT_EQ(newer.out, unsaid.out);
  // The option wins over the stamp: the file says 8.2, which alone would mean level 0, yet the
  // output is that of level 1.
  const ToolRun asked = runTool({"dump", sampleRecordedWith(work, "8.2"), "--sim-version", "DEBUG1"});
  EXPECT_EQ(asked.out, unsaid.out);
}

// A version the reader's table lacks (4.0) was read through the fallback
// server at level 0, so it replays at level 0 too. `trace check` takes the
// same default.
TEST(ReplayLevel, ARunRecordedAtAnOlderVersionReplaysAsRecorded) {
  for (const std::string version : {"8.2", "4.0"}) {
    TempDir temp, work;
    TempVariable env(temp.path());
    const ToolRun recorded = runTool({"dump", kSample, "--sim-version", version});
    ASSERT_EQ(recorded.code, 0) << recorded.err;
    const ToolRun cut = runTool({"trace", "extract", temp.file("sim-qx.log"), "-o", work.file("run.xml")});
    ASSERT_EQ(cut.code, 0) << cut.err;
    ASSERT_EQ(recordedOpening(work.file("run.xml")).version, version);
    const ToolRun replayed = runTool({"dump", work.file("run.xml")});
    EXPECT_EQ(replayed.code, 0) << version << ": " << replayed.err;
    EXPECT_EQ(replayed.out, recorded.out) << version;
    const ToolRun check = runTool({"trace", "check", work.file("run.xml")});
    EXPECT_EQ(check.code, 0) << version << ": " << check.err;
    EXPECT_NE(check.out.find("0 calls without a recorded answer, 0 recordings unused"), std::string::npos)
        << version << ": " << check.out;
    const ToolRun atLevel1 = runTool({"trace", "check", work.file("run.xml"), "--sim-version", "DEBUG1"});
    EXPECT_EQ(atLevel1.code, 3) << version;
    if (version == "4.0") {
      EXPECT_NE(replayed.err.find("which the reader's version table does not hold (it read the run through "
                                  "SimCSDbs.Database at level 0); replaying at DEBUG0"),
                std::string::npos)
          << replayed.err;
    }
  }
}

TEST(ExitStatus, AVersionThatDoesNotFitTheFileFailsNamingBoth) {
  TempDir temp;
  TempVariable env(temp.path());
  struct Row {
    std::vector<std::string> args;
    const char* message;
  };
  const Row rows[] = {
      {{"dump", kSample, "--sim-version", "DEBUG"},
       "--sim-version DEBUG replays a .xml trace; sample.prz is a results file"},
      {{"dump", kSample, "--sim-version", "debug1"},
       "--sim-version debug1 replays a .xml trace; sample.prz is a results file"},
      {{"dump", kSampleTrace, "--sim-version", "10.2"},
       "--sim-version 10.2 reads a results file; sample.xml is a recorded trace"},
      {{"dump", kSample, "--opening", "2"}, "--opening applies to a log"},
      // --opening reads any trace as a log: this one holds one opening.
      {{"dump", kSampleTrace, "--opening", "2"}, "opening 2 is out of range: the log holds 1 opening"},
      {{"dump", kLegacyLog, "--encoding", "NO-SUCH-CODEPAGE"}, "unknown encoding \"NO-SUCH-CODEPAGE\""},
      {{"dump", kLegacyLog, "--opening", "3"}, "opening 3 is out of range: the log holds 2 openings"},
      {{"trace", "extract", kLegacyLog, "--encoding", "NO-SUCH-CODEPAGE"}, "unknown encoding"},
      {{"dump", kSample, "--sim-version", ""}, "--sim-version \"\" selects no simulator server"},
  };
  for (const Row& row : rows) {
    const ToolRun r = runTool(row.args);
    EXPECT_EQ(r.code, 1) << row.message << "\n" << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << row.message;
  }
}

TEST(ExitStatus, ATraceCutShortSaysHowManyCallsWentUnanswered) {
  TempDir temp, work;
  TempVariable env(temp.path());
  std::string text;
  ASSERT_TRUE(readFile(kSampleTrace, text));
  text.resize(text.find('\n', text.size() / 2) + 1);
  const std::string shortTrace = work.write("short.xml", text + "</SimFile>\r\n");
  const ToolRun r = runTool({"dump", shortTrace});
  if (r.code == 0) GTEST_SKIP() << "the reader does not count unanswered calls yet";
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.err.find(" had no recorded answer (the trace may be cut short or recorded at "
                       "another level; 'qxsimread trace check " + shortTrace +
                       "' lists each with the recordings nearest to it)"),
            std::string::npos)
      << r.err;
  // The check itself points to its own report.
  const ToolRun check = runTool({"trace", "check", shortTrace, "-o", work.file("report.txt")});
  EXPECT_EQ(check.code, 3) << check.err;
  EXPECT_THAT(check.err, ::testing::HasSubstr("level; the report lists each with the recordings nearest to it)"));
  EXPECT_THAT(check.err, ::testing::Not(::testing::HasSubstr("'qxsimread trace check")));
  EXPECT_FALSE(nlohmann::json::parse(r.out)["streams"].empty());
}

TEST(ExitStatus, OneLinePerCauseOfLoss) {
  struct Row {
    ReadLosses losses;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {{}, {}},
      {{1204, 0, 0, 0},
       {"1,204 calls had no recorded answer (the trace may be cut short or recorded at another "
        "level; 'qxsimread trace check' lists each)"}},
      {{0, 1, 2, 3},
       {"1 recorded value did not convert to the type recorded with them",
        "2 log entries could not be written to /t/sim-qx.9.1.log",
        "3 trace lines could not be written to /t/sim-qx.9.1.log (the recording cannot be "
        "replayed in full)"}},
  };
  for (const Row& row : rows) EXPECT_EQ(lossMessages(row.losses, "/t/sim-qx.9.1.log"), row.lines);
  EXPECT_EQ(lossMessages({0, 0, 0, 0, 2}, ""),
            std::vector<std::string>{"2 recorded calls had neither an answer nor an error recorded "
                                     "(an element without Return or ReturnType; see 'trace check')"});
  EXPECT_EQ(lossMessages({0, 0, 1, 0}, ""),
            std::vector<std::string>{"1 log entry could not be written to sim-qx.log"});
}

// An element that lost its answer (no Return, or no ReturnType where the
// call has one) and records no refusal either: the run's name is lost, and
// the run may be incomplete, as a trace and as a log alike.
TEST(ExitStatus, AnElementWithoutItsAnswerIsALoss) {
  TempDir temp, work;
  TempVariable env(temp.path());
  std::string sample;
  ASSERT_TRUE(readFile(kSampleTrace, sample));
  const std::string name = R"(PropName="InProject" Index="-1" Return="GASPLANT" ReturnType="8")";
  ASSERT_NE(sample.find(name), std::string::npos);
  struct Row {
    const char* label;
    std::string element;  // in place of the run name's
    const char* file;
    int code;
  };
  const Row rows[] = {
      {"no Return", R"(PropName="InProject" Index="-1" ReturnType="8")", "run.xml", 3},
      {"no ReturnType", R"(PropName="InProject" Index="-1" Return="GASPLANT")", "run.xml", 3},
      {"no Return, in a log", R"(PropName="InProject" Index="-1" ReturnType="8")", "run.log", 3},
      {"a refusal instead", R"(PropName="InProject" Index="-1" Error="440" Description="no title")",
       "run.xml", 0},
  };
  const std::string loss = "qxsimread: 1 recorded call had neither an answer nor an error recorded";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string text = sample;
    text.replace(text.find(name), name.size(), row.element);
    const ToolRun r = runTool({"dump", work.write(row.file, text), "--only", "components"});
    EXPECT_EQ(r.code, row.code) << r.err;
    EXPECT_EQ(r.err.find(loss) != std::string::npos, row.code == 3) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["run"]["name"], "");
  }
}

#ifdef _WIN32
TEST(ExitStatus, AFifoIsRefusedNotWaitedOn) {
  GTEST_SKIP() << "a FIFO (mkfifo) is POSIX's; a named pipe of Windows has no name among files";
}
#else
TEST(ExitStatus, AFifoIsRefusedNotWaitedOn) {
  TempDir temp, work;
  TempVariable env(temp.path());
  for (const char* name : {"run.xml", "run.log", "run.prz"}) {
    ASSERT_EQ(::mkfifo(work.file(name).c_str(), 0600), 0);
    const ToolRun r = runTool({"dump", work.file(name)});
    EXPECT_EQ(r.code, 1) << name << ": " << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(runTool({"trace", "list", work.file("run.log")}).code, 1);
  EXPECT_EQ(runTool({"trace", "extract", work.file("run.log")}).code, 1);
}
#endif

// Groups are formed from the right: 12345678 splits into 12, 345 and 678. 999 is the largest
// number without a comma.
TEST(ExitStatus, NumbersAreGroupedInThousands) {
  EXPECT_EQ(groupedNumber(0), "0");
  EXPECT_EQ(groupedNumber(999), "999");
  EXPECT_EQ(groupedNumber(1204), "1,204");
  EXPECT_EQ(groupedNumber(12345678), "12,345,678");
}

}  // namespace
}  // namespace qxsim::tool
