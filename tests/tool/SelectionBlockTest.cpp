// The host's selection recorded in its opening, and every command that
// replays that opening asking the same.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "intake/SelectionBlock.h"
#include "intake/TraceExtract.h"
#include "tool/RunTool.h"
#include "tool/TempDir.h"
#include "tool/TempVariable.h"
#include "transfer/Log.h"

namespace qxsim::tool {
using namespace intake;
namespace {

using testing::runTool;
using testing::TempDir;
using testing::TempVariable;
using testing::ToolRun;

const std::string kSample = std::string(QXSIM_SOURCE_DIR) + "/examples/sample.prz";

// Written as the log writes it and read back from the log's text: every
// identifier comes back exactly, and the line never holds "--".
TEST(SelectionBlock, AnySelectionReadsBackFromItsOneLine) {
  const std::vector<Selection> selections = {
      {ObjectKind::Blocks, {}},
      {std::nullopt, {"V1"}},
      {ObjectKind::Streams, {"S 1", "a\"b", "c\\d", "--x--", "e-\"-f", "g\r\nh\ti", "", "K\xC3\xBChler"}},
      {ObjectKind::Components, {"id=\"x\" only=blocks"}},
  };
  for (const Selection& s : selections) {
    const std::string line = "     " + EscapeCommentText(selectionText(s));
    EXPECT_EQ(line.find("--"), std::string::npos) << line;
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    const auto back = findSelection("<SimFile Filename=\"a\">\r\n<!--\r\n" + line + "\r\n     -->\r\n</SimFile>\r\n");
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(back->only, s.only) << line;
    EXPECT_EQ(back->ids, s.ids) << line;
  }
  EXPECT_EQ(selectionText({ObjectKind::Blocks, {"V1", "P-1"}}), "qxsimread selection: only=blocks id=\"V1\" id=\"P-1\"");
  // Only the first opening is looked at, and a text that only begins alike is no selection.
  EXPECT_FALSE(findSelection("<SimFile Filename=\"a\">\r\n</SimFile>\r\n<!--\r\n     qxsimread selection: only=blocks\r\n     -->\r\n"));
  EXPECT_FALSE(parseSelectionText("qxsimread selection: only=pumps"));
  EXPECT_FALSE(parseSelectionText("qxsimread selection: id=\"open"));
  // Said on standard error as the command line would give it, and never a control character.
  EXPECT_EQ(describeSelection({ObjectKind::Streams, {"V1", "a b", "x'y", "c\r\n"}}),
            "--only streams --id V1 --id 'a b' --id 'x'\\''y' --id 'c\\x0d\\x0a'");
}

TEST(SelectionBlock, AReplayAsksWhatItsRecordingAsked) {
  TempDir temp, work;
  TempVariable env(temp.path());
  const std::string log = temp.file("sim-qx.log");
  const ToolRun whole = runTool({"dump", kSample, "-o", work.file("whole.json")});
  ASSERT_EQ(whole.code, 0) << whole.err;
  const ToolRun one = runTool({"dump", kSample, "--id", "V1", "-o", work.file("v1.json")});
  ASSERT_EQ(one.code, 0) << one.err;
  ASSERT_LT(work.read("v1.json").size(), work.read("whole.json").size() / 10);

  const ToolRun list = runTool({"trace", "list", log, "--format", "json"});
  ASSERT_EQ(list.code, 0) << list.err;
  const auto listed = nlohmann::json::parse(list.out)["openings"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed[0]["selection"].is_null());
  EXPECT_EQ(listed[1]["selection"]["ids"], nlohmann::json::array({"V1"}));
  EXPECT_NE(runTool({"trace", "list", log}).out.find("--id V1"), std::string::npos);

  // The last opening replays as it was asked, and says so; the first whole.
  const ToolRun last = runTool({"dump", log, "-o", work.file("last.json")});
  EXPECT_EQ(last.code, 0) << last.err;
  EXPECT_EQ(work.read("last.json"), work.read("v1.json"));
  EXPECT_NE(last.err.find("was recorded asking for --id V1"), std::string::npos) << last.err;
  const ToolRun first = runTool({"dump", log, "--opening", "1", "-o", work.file("first.json")});
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(work.read("first.json"), work.read("whole.json"));
  // Another selection given is the one asked.
  const ToolRun other = runTool({"dump", log, "--only", "blocks", "--id", "V1"});
  EXPECT_EQ(other.code, 0) << other.err;
  EXPECT_EQ(other.err.find("was recorded asking for"), std::string::npos) << other.err;

  // The cut keeps the block; check, diff and report ask the same.
  ASSERT_EQ(runTool({"trace", "extract", log, "-o", work.file("v1.xml")}).code, 0);
  const ToolRun cut = runTool({"dump", work.file("v1.xml")});
  EXPECT_EQ(cut.code, 0) << cut.err;
  EXPECT_EQ(cut.out, work.read("v1.json"));
  const ToolRun check = runTool({"trace", "check", log, "--format", "json"});
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_EQ(nlohmann::json::parse(check.out)["misses"]["calls"], 0);
  const ToolRun diff = runTool({"diff", log, work.file("v1.json")});
  EXPECT_EQ(diff.code, 0) << diff.out << diff.err;
  const ToolRun report = runTool({"report", log, "-o", work.file("v1.html")});
  EXPECT_EQ(report.code, 0) << report.err;
  EXPECT_NE(report.err.find("was recorded asking for --id V1"), std::string::npos) << report.err;
}

}  // namespace
}  // namespace qxsim::tool
