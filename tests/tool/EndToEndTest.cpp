// The whole road through the real host library, stand-in server and reader:
// record a dump of the example database, cut its trace out of the log, and
// replay it without the server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "platform/Files.h"
#include "qxsimread/Cli.h"
#include "tool/RunTool.h"
#include "tool/TempDir.h"
#include "tool/TempVariable.h"

namespace qxsim::tool {
namespace {

using testing::runTool;
using testing::TempDir;
using testing::TempVariable;
using testing::ToolRun;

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

}  // namespace
}  // namespace qxsim::tool
