// The whole road through the real host library, stand-in server and reader:
// record a dump of the example database, cut its trace out of the log, and
// replay it without the server; also when the server refuses calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "platform/Files.h"
#include "qxsimread/Cli.h"
#include "qxsimread/HostRun.h"
#include "intake/TraceExtract.h"
#include "reader/SimReader.h"
#include "tool/RunTool.h"
#include "tool/TempDir.h"
#include "tool/TempVariable.h"

namespace qxsim::tool {
namespace {

using testing::runTool;
using testing::TempDir;
using testing::TempVariable;
using testing::ToolRun;
using ::testing::HasSubstr;

const std::string kSample = std::string(QXSIM_SOURCE_DIR) + "/examples/sample.prz";

TEST(RecordThenReplay, ReplayedJsonIsByteForByteTheRecordedOne) {
  ASSERT_TRUE(fileExists(kSample)) << "the example database is missing: " << kSample;
  TempDir temp, work;
  TempVariable env(temp.path());

  const ToolRun recorded = runTool({"dump", kSample, "-o", work.file("recorded.json")});
  ASSERT_EQ(recorded.code, 0) << recorded.err;
  const std::string recordedJson = work.read("recorded.json");

  // Something was read at all: an empty recording and an empty replay would
  // agree as well.
  const auto j = nlohmann::json::parse(recordedJson);
  EXPECT_EQ(j["file"], kSample);
  EXPECT_FALSE(j["components"].empty());
  EXPECT_FALSE(j["streams"].empty());
  EXPECT_FALSE(j["blocks"].empty());
  size_t entries = 0;
  for (const char* kind : {"components", "streams", "blocks"})
    for (const auto& object : j[kind]) entries += object["results"].size();
  EXPECT_GT(entries, 0u) << "no object got any result";

  ASSERT_TRUE(fileExists(temp.file("sim-qx.log"))) << "nothing was recorded in TEMP";
  const ToolRun cut = runTool({"trace", "extract", temp.file("sim-qx.log"), "-o", work.file("sample.xml")});
  ASSERT_EQ(cut.code, 0) << cut.err;
  EXPECT_EQ(cut.err, "") << "the recorded opening was not closed";

  const ToolRun replayed = runTool({"dump", work.file("sample.xml"), "-o", work.file("replayed.json")});
  ASSERT_EQ(replayed.code, 0) << replayed.err;
  EXPECT_EQ(work.read("replayed.json"), recordedJson);

  // The replay added comment blocks only: the log's last opening is still
  // the recorded one.
  const ToolRun again = runTool({"trace", "extract", temp.file("sim-qx.log")});
  EXPECT_EQ(again.out, work.read("sample.xml"));
}

// Another process renames the private folder once the run is open and puts a
// link to a folder of its own in its place: the rest of the run's log (every
// result entry, the closing line) still goes to the folder the run holds,
// and nothing is lost or lands in the other folder.
#ifdef _WIN32
TEST(RecordThenReplay, APrivateFolderMovedDuringTheRunKeepsTheWholeLog) {
  GTEST_SKIP() << "the private folder of a shared TEMP is POSIX's: Windows' per-user TEMP is private";
}
#else
TEST(RecordThenReplay, APrivateFolderMovedDuringTheRunKeepsTheWholeLog) {
  TempDir temp;
  const std::string shared = temp.file("shared"), other = temp.file("other");
  std::filesystem::create_directory(shared);
  std::filesystem::create_directory(other);
  std::filesystem::permissions(shared, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  TempVariable env(shared);
  const std::string priv = shared + "/qxsimread-" + std::to_string(::getuid());
  DumpOptions options;
  options.resultsFile = kSample;
  options.afterOpen = [&](SimReader&) {
    const pid_t child = ::fork();
    if (child == 0)
      _exit(::rename(priv.c_str(), (shared + "/moved").c_str()) == 0 &&
                    ::symlink(other.c_str(), priv.c_str()) == 0
                ? 0
                : 1);
    int status = 1;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(status, 0);
  };
  std::ostringstream err;
  const DumpOutcome outcome = runDump(options, err);
  ASSERT_TRUE(outcome.opened) << err.str();
  EXPECT_EQ(outcome.failures, 0) << err.str();
  EXPECT_THAT(outcome.incomplete, ::testing::IsEmpty()) << err.str();
  EXPECT_TRUE(std::filesystem::is_empty(other));
  std::string log;
  ASSERT_TRUE(readFile(shared + "/moved/sim-qx.log", log));
  const LogListing listing = listOpenings(log);
  ASSERT_EQ(listing.openings.size(), 1u);
  EXPECT_TRUE(listing.openings.front().complete);
  // The last stream's and block's entries were written after the move.
  EXPECT_THAT(log, HasSubstr(outcome.result.streams.back().id));
  EXPECT_THAT(log, HasSubstr(outcome.result.blocks.back().id));
}
#endif

TEST(DumpSelectionThroughTheReader, ExitsOneForAnUnknownIdButWritesWhatItFound) {
  ASSERT_TRUE(fileExists(kSample));
  TempDir temp;
  TempVariable env(temp.path());
  const ToolRun r = runTool({"dump", kSample, "--only", "components", "--id", "METHANE", "--id", "NOPE"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("\"NOPE\""), std::string::npos) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["components"].size(), 1u);
  EXPECT_EQ(j["components"][0]["name"], "METHANE");
  EXPECT_FALSE(j["components"][0]["results"].empty());
  EXPECT_TRUE(j["streams"].empty());
  EXPECT_TRUE(j["blocks"].empty());
}

TEST(ReplayOfABrokenTrace, ExitsOneNamingWhereItBreaks) {
  TempDir temp, work;
  TempVariable env(temp.path());
  struct Row {
    const char* text;
    int code;
    const char* where;  // line and column named, for a trace that does not load
  };
  const Row rows[] = {
      // A torn opening is cut as a log's: replayed up to its last whole line.
      {"<?xml version=\"1.0\"?>\r\n<SimFile Filename=\"a.prz\">\r\n"
       "<Database Function=\"GetObjectCount\" ClassName=\"Stre",
       3, "has no closing line"},
      {"not a trace at all", 1, "line 1, column 1"},
      // XML forbids it, and it would make the recorded answer ambiguous.
      {"<?xml version=\"1.0\"?>\r\n<SimFile Filename=\"a.prz\">\r\n"
       "<Database Function=\"GetObjectCount\" ClassName=\"Stream\" ClassName=\"Block\" "
       "Return=\"1\"/>\r\n</SimFile>\r\n",
       1, "line 3, column 2"},
      // It loads, but holds no answer to any call the reader makes.
      {"<?xml version=\"1.0\"?>\r\n<SimFile Filename=\"a.prz\">\r\n</SimFile>\r\n", 3,
       ""},
  };
  for (const Row& row : rows) {
    const std::string file = work.file("run.xml");
    std::ofstream(file, std::ios::binary) << row.text;
    const ToolRun r = runTool({"dump", file});
    EXPECT_EQ(r.code, row.code) << row.text << "\n" << r.err;
    EXPECT_EQ(r.err.find("the trace does not load") != std::string::npos, row.code == 1) << r.err;
    EXPECT_NE(r.err.find(row.where), std::string::npos) << r.err;
    if (row.code == 1) { EXPECT_NE(r.err.find("trace extract --repair"), std::string::npos) << r.err; }
  }
}

TEST(DumpSelectionThroughTheReader, EachIdTakesOneValueWhereverItStands) {
  ASSERT_TRUE(fileExists(kSample));
  TempDir temp;
  TempVariable env(temp.path());
  const ToolRun before = runTool({"dump", "--id", "METHANE", kSample, "--only", "components"});
  EXPECT_EQ(before.code, 0) << before.err;
  const ToolRun after = runTool({"dump", kSample, "--only", "components", "--id", "METHANE"});
  EXPECT_EQ(before.out, after.out);
  // A second loose word after an --id is a second results file, not an id.
  const ToolRun loose = runTool({"dump", kSample, "--id", "METHANE", "other.prz"});
  EXPECT_EQ(loose.code, 2) << loose.err;
}

struct OpenFailure {
  const char* label;
  std::vector<std::string> extra;  // after "dump"
  const char* message;             // part of what the user is told
};

class DumpOpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(DumpOpenFailures, ExitOneWithTheReadersMessageAndNoOutput) {
  TempDir temp;
  TempVariable env(temp.path());
  std::vector<std::string> args{"dump"};
  for (auto a : GetParam().extra) {
    if (a == "@sample") a = kSample;
    args.push_back(a);
  }
  const ToolRun r = runTool(args);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DumpOpenFailures,
    ::testing::Values(
        OpenFailure{"noVersion", {"@sample", "--sim-version", ""}, "Unable to create Sim OLE automation object"},
        OpenFailure{"missingSchemaFile", {"@sample", "--schema", "/nonexistent/schema.dat"},
                    "the SCHEMA file /nonexistent/schema.dat: No such file or directory"},
        OpenFailure{"missingResultsFile", {"/nonexistent/run.prz"},
                    "cannot open /nonexistent/run.prz: No such file or directory"},
        OpenFailure{"unknownExtension", {"/nonexistent/run.txt", "--schema", "@sample", "--config", "@sample"},
                    "run.txt"}),
    [](const auto& tc) { return std::string(tc.param.label); });

// Calls the server refuses while a run is recorded: each is written at its
// place in the trace with its error, and the replay of that trace fails
// there too, so it takes the recording's road: the same results, the same
// comment blocks in the log, every recorded element used, nothing counted
// as lost.

const std::string kDatabaseDoc = std::string(QXSIM_SOURCE_DIR) + "/docs/database-format.md";

std::string readAll(const std::string& path) {
  std::string text;
  EXPECT_TRUE(readFile(path, text)) << path;
  return text;
}

std::vector<std::string> commentBlocks(const std::string& text) {
  std::vector<std::string> blocks;
  for (size_t at = text.find("<!--"); at != std::string::npos; at = text.find("<!--", at)) {
    const size_t end = text.find("-->", at);
    if (end == std::string::npos) break;
    blocks.push_back(text.substr(at, end + 3 - at));
    at = end + 3;
  }
  return blocks;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Records a dump of `database`, cuts the trace out of the log, replays it
// and checks it, each in a TEMP of its own.
struct RoundTrip {
  ToolRun recorded, extracted, replayed, checked;
  std::string recordedJson, replayedJson;
  std::vector<std::string> trace;  // the extracted trace's lines
  std::vector<std::string> recordedBlocks, replayedBlocks;
  nlohmann::json check;
};

RoundTrip recordExtractReplay(const nlohmann::ordered_json& database) {
  TempDir temp, work;
  TempVariable env(temp.path());
  RoundTrip r;
  const std::string db = work.write("run.prz", database.dump(1));
  const std::string log = temp.file("sim-qx.log");
  r.recorded = runTool({"dump", db});
  r.recordedJson = r.recorded.out;
  const std::string afterRecording = readAll(log);
  r.extracted = runTool({"trace", "extract", log, "-o", work.file("run.xml")});
  r.trace = linesOf(work.read("run.xml"));
  r.replayed = runTool({"dump", work.file("run.xml")});
  r.replayedJson = r.replayed.out;
  const std::string afterReplay = readAll(log);
  r.recordedBlocks = commentBlocks(afterRecording);
  r.replayedBlocks = commentBlocks(afterReplay.substr(afterRecording.size()));
  r.checked = runTool({"trace", "check", work.file("run.xml"), "--format", "json"});
  if (r.checked.code == 0) r.check = nlohmann::json::parse(r.checked.out);
  return r;
}

void expectFaithful(const RoundTrip& r) {
  ASSERT_EQ(r.recorded.code, 0) << r.recorded.err;
  ASSERT_EQ(r.extracted.code, 0) << r.extracted.err;
  EXPECT_EQ(r.extracted.err, "") << "nothing to repair in the opening";
  EXPECT_EQ(r.replayed.code, 0) << r.replayed.err;
  EXPECT_EQ(r.replayedJson, r.recordedJson);
  EXPECT_EQ(r.replayedBlocks, r.recordedBlocks);
  ASSERT_EQ(r.checked.code, 0) << r.checked.err;
  EXPECT_EQ(r.check["misses"]["calls"], 0) << r.checked.out;
  EXPECT_EQ(r.check["unused"]["elements"], 0) << r.checked.out;
  EXPECT_EQ(r.check["calls"], r.check["elements"]);
}

// Where the refusal of `call` (its element's text up to the answer) stands;
// the trace's size when it is not there.
size_t refusalAt(const std::vector<std::string>& trace, const std::string& call) {
  for (size_t i = 0; i < trace.size(); ++i)
    if (trace[i].rfind(call + " Error=\"", 0) == 0) return i;
  return trace.size();
}

TEST(RefusedCalls, FaultsOnEveryKindOfReadReplayAsTheyWereRecorded) {
  std::ifstream in(kSample);
  nlohmann::ordered_json database = nlohmann::ordered_json::parse(in);
  struct Fault {
    const char* what;
    nlohmann::ordered_json fault;
    std::string element;  // the refused call's element up to its answer
  };
  const std::vector<Fault> faults = {
      {"a component property's data type",
       {{"call", "GetAttributeDataType"}, {"class", "CompCalc"}, {"attribute", "CritTemp"}},
       R"(<Object Function="GetAttributeDataType" ClassName="CompCalc" Name="1" PropName="CritTemp")"},
      {"a component property's value",
       {{"call", "GetAttribute"}, {"class", "CompCalc"}, {"attribute", "NormBoilPt"}, {"index", 1},
        {"error", 1004}, {"description", "not <here> & \"gone\""}},
       R"(<Object Function="GetAttribute" ClassName="CompCalc" Name="1" PropName="NormBoilPt" Index="1")"},
      {"a stream property",
       {{"call", "GetAttribute"}, {"class", "Stream"}, {"id", "S2"}, {"attribute", "Temperature"}},
       R"(<Object Function="GetAttribute" ClassName="Stream" Name="S2" PropName="Temperature" Index="-1")"},
      {"a block property",
       {{"call", "GetAttribute"}, {"class", "Pump"}, {"id", "P1"}, {"attribute", "TempCalc"}},
       R"(<Object Function="GetAttribute" ClassName="Pump" Name="P1" PropName="TempCalc" Index="-1")"},
      {"a tray property",
       {{"call", "GetAttribute"}, {"class", "Column"}, {"id", "T1"}, {"attribute", "TrayVaporMoleFracs"},
        {"index", 7}},
       R"(<Object Function="GetAttribute" ClassName="Column" Name="T1" PropName="TrayVaporMoleFracs" Index="7")"},
      {"a tray's stream, once",
       {{"call", "GetAttribute"}, {"id", "TMPSTRM"}, {"attribute", "VapMwOfPhase"}, {"times", 1}},
       R"(<Object Function="GetAttribute" ClassName="SrBulkProp" Name="TMPSTRM" Column="T1" TrayNo="1" PropName="VapMwOfPhase" Index="-1")"},
      {"a curve point vector",
       {{"call", "GetAttribute"}, {"class", "HcurveCalc"}, {"id", "HC3.S1(0)"}, {"attribute", "Temperatures"},
        {"index", 2}},
       R"x(<Object Function="GetAttribute" ClassName="HcurveCalc" Name="HC3.S1(0)" PropName="Temperatures" Index="2")x"},
      {"a Status that fails once, so the stream looks absent",
       {{"call", "Status"}, {"class", "Stream"}, {"id", "S3"}, {"times", 1}},
       R"(<Object Function="Status" ClassName="Stream" Name="S3")"},
      {"a Status that fails once, then works",
       {{"call", "Status"}, {"class", "CompCalc"}, {"id", "1"}, {"times", 1}},
       R"(<Object Function="Status" ClassName="CompCalc" Name="1")"},
  };
  for (const Fault& f : faults) database["faults"]["object"].push_back(f.fault);

  const RoundTrip r = recordExtractReplay(database);
  expectFaithful(r);
  EXPECT_EQ(r.check["ambiguities"].size(), 0u);
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    const size_t at = refusalAt(r.trace, f.element);
    ASSERT_LT(at, r.trace.size()) << "no refusal recorded for " << f.element;
    // At its place: what the refusal set off follows it.
    ASSERT_LT(at + 1, r.trace.size());
    EXPECT_EQ(r.trace[at + 1], "<!--");
  }
  EXPECT_THAT(r.trace[refusalAt(r.trace, faults[1].element)],
              HasSubstr(R"( Error="1004" Description="not &lt;here&gt; &amp; &quot;gone&quot;"/>)"));
  // The Status that failed once answers again after its refusal.
  const size_t statusAt = refusalAt(r.trace, faults.back().element);
  bool answeredLater = false;
  for (size_t i = statusAt + 1; i < r.trace.size(); ++i)
    answeredLater = answeredLater || r.trace[i].rfind(faults.back().element + " Return=", 0) == 0;
  EXPECT_TRUE(answeredLater);
}

// The smallest database of the docs with one property the database neither
// holds nor declares (SpecGravity, read second): the renewed activation
// under the component's name gives no object, "CompCalc" "1" is activated
// again, and the property the database holds after it is in the dump.
TEST(RefusedCalls, AnUndeclaredComponentPropertyLosesNoLaterOne) {
  const std::string doc = readAll(kDatabaseDoc);
  const size_t section = doc.find("## The smallest database that dumps");
  ASSERT_NE(section, std::string::npos);
  const size_t from = doc.find("```json\n", section) + 8;
  nlohmann::ordered_json database =
      nlohmann::ordered_json::parse(doc.substr(from, doc.find("```", from) - from));
  database["classes"]["CompCalc"]["1"]["NormBoilPt"] = {111.66, 184.55};

  const RoundTrip r = recordExtractReplay(database);
  expectFaithful(r);
  const auto j = nlohmann::json::parse(r.recordedJson);
  ASSERT_EQ(j["components"].size(), 2u);
  for (const auto& component : j["components"]) {
    std::vector<std::string> names;
    for (const auto& e : component["results"]) names.push_back(e["name"]);
    EXPECT_THAT(names, ::testing::ElementsAre("MolWeight", "NormBoilPt")) << component["name"];
  }
  EXPECT_LT(refusalAt(r.trace, R"(<Object Function="GetAttributeDataType" ClassName="CompCalc" Name="1" PropName="SpecGravity")"),
            r.trace.size());
  // The block still names the component; "CompCalc" "1" follows its
  // renewed activation.
  const auto named = std::find_if(r.trace.begin(), r.trace.end(), [](const std::string& l) {
    return l.find("Error: The attribute (SpecGravity) for object METHANE defined on COMPCALC") !=
           std::string::npos;
  });
  ASSERT_NE(named, r.trace.end());
  EXPECT_THAT(std::vector<std::string>(named + 2, named + 4),
              ::testing::ElementsAre(
                  R"(<Database Function="ActivateObject" ClassName="CompCalc" Name="METHANE" Return = "False"/>)",
                  R"(<Database Function="ActivateObject" ClassName="CompCalc" Name="1" Return = "True"/>)"));
}

}  // namespace
}  // namespace qxsim::tool
