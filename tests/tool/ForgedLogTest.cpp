// What a results file holds never changes the structure of the log: server
// texts that look like trace lines, line ends and NUL in identifiers are
// recorded, listed as one opening, and replayed as the run they came from.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "intake/TraceExtract.h"
#include "tool/RunTool.h"
#include "tool/TempDir.h"
#include "tool/TempVariable.h"

namespace qxsim::tool {
using namespace intake;
namespace {

using testing::runTool;
using testing::TempDir;
using testing::TempVariable;
using testing::ToolRun;

// Three streams whose identifiers try to forge the log: an opening inside a
// line, a made-up run after CR LF (closing the real opening first), and a NUL.
const std::string kDatabase = R"({
  "format": "qxsim-database-1",
  "schema": {
    "Title":  {"InProject": "STRING", "InDesc1": "STRING", "InDate": "STRING"},
    "Stream": {"Temperature": ["DOUBLE", "TEMP"]}
  },
  "classes": {
    "Title":  {"1": {"InProject": "REAL RUN", "InDesc1": "x", "InDate": "01-JAN-2025"}},
    "Stream": {
      "S<SimFile Filename=\"x\">": {"Temperature": 301.0},
      "A\r\n</SimFile>\r\n<SimFile Filename=\"forged.prz\">\r\n<Database Function=\"GetObjectCount\" ClassName=\"Stream\" Return=\"1\"/>\r\n<Object Function=\"GetAttribute\" ClassName=\"Title\" Name=\"1\" PropName=\"InProject\" Index=\"-1\" Return=\"FORGED RUN\" ReturnType=\"8\"/>\r\n": {"Temperature": 302.0},
      "FE\u0000ED": {"Temperature": 303.0}
    }
  }
})";

TEST(ServerTextInTheLog, CannotForgeAnOpeningAndReplaysTheRealRun) {
  TempDir temp, work;
  TempVariable env(temp.path());
  const std::string db = work.write("real.prz", kDatabase);
  const ToolRun recorded = runTool({"dump", db, "--only", "streams", "-o", work.file("rec.json")});
  ASSERT_EQ(recorded.code, 0) << recorded.err;
  const std::string log = temp.read("sim-qx.log");

  // One opening, and every comment block is its three lines.
  const LogListing listing = listOpenings(log);
  ASSERT_EQ(listing.openings.size(), 1u);
  EXPECT_EQ(listing.openings[0].fileName, db);
  EXPECT_TRUE(listing.openings[0].complete);
  size_t lineStart = 0, openingLines = 0;
  for (size_t lf; (lf = log.find('\n', lineStart)) != std::string::npos; lineStart = lf + 1) {
    const std::string line = log.substr(lineStart, lf + 1 - lineStart);
    ASSERT_EQ(line.substr(line.size() - 2), "\r\n") << "a bare line end at byte " << lf;
    if (line.rfind("<SimFile ", 0) == 0) ++openingLines;
    if (line == "<!--\r\n") {
      const size_t text = lf + 1, close = log.find('\n', text) + 1;
      EXPECT_EQ(log.compare(text, 5, "     "), 0) << log.substr(text, 80);
      EXPECT_EQ(log.compare(close, 10, "     -->\r\n"), 0) << log.substr(text, 200);
    }
  }
  EXPECT_EQ(openingLines, 1u);
  const ToolRun list = runTool({"trace", "list", temp.file("sim-qx.log")});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out.find("\n2 "), std::string::npos) << list.out;

  // The replay of the log gives the recorded run (NUL as U+FFFD, as values
  // carry it); so does the cut.
  auto expected = nlohmann::json::parse(work.read("rec.json"));
  for (auto& s : expected["streams"]) {
    std::string id = s["id"];
    if (const size_t nul = id.find('\0'); nul != std::string::npos) id.replace(nul, 1, "\xEF\xBF\xBD");
    s["id"] = id;
  }
  EXPECT_EQ(expected["run"]["name"], "REAL RUN");
  EXPECT_EQ(expected["streams"].size(), 3u);
  const ToolRun replayed =
      runTool({"dump", temp.file("sim-qx.log"), "--only", "streams", "-o", work.file("rep.json")});
  ASSERT_EQ(replayed.code, 0) << replayed.err;
  EXPECT_EQ(nlohmann::json::parse(work.read("rep.json")), expected);
  const ToolRun cut = runTool({"trace", "extract", temp.file("sim-qx.log"), "-o", work.file("cut.xml")});
  ASSERT_EQ(cut.code, 0) << cut.err;
  const ToolRun again =
      runTool({"dump", work.file("cut.xml"), "--only", "streams", "-o", work.file("cut.json")});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(nlohmann::json::parse(work.read("cut.json")), expected);
}

}  // namespace
}  // namespace qxsim::tool
