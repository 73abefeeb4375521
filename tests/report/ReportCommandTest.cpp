// The `report` command line: what it writes, where, and its exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "qxsimread/report/Report.h"
#include "tool/RunTool.h"
#include "report/OwnTemp.h"
#include "tool/TempDir.h"

namespace qxsim::report {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using tool::testing::runTool;
using tool::testing::TempDir;

class ReportCommand : public ::testing::Test {
 protected:
  testing::OwnTemp temp_;
  // Members are initialized in the order they are declared, so temp_ has to stand above this
  // reference into it.
  const TempDir& dir_ = temp_.dir();
  const std::string sample_ = std::string(QXSIM_SAMPLE_TRACE);
};

// The two runs are compared as whole texts, so the page may hold nothing that differs from run to
// run, such as the time it was made or the name of the output file.
TEST_F(ReportCommand, WritesThePageToTheFileOrTheStandardOutput) {
  const auto toFile = runTool({"report", sample_, "-o", dir_.file("run.html"), "--no-diagram"});
  ASSERT_EQ(toFile.code, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  const auto toOut = runTool({"report", sample_, "--no-diagram"});
  ASSERT_EQ(toOut.code, 0) << toOut.err;
  EXPECT_EQ(dir_.read("run.html"), toOut.out);
  EXPECT_EQ(toOut.out.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_THAT(toOut.out, HasSubstr("DEBUG1 (replay of a recorded trace, compatibility level 1)"));
  EXPECT_THAT(toOut.out, HasSubstr("<span data-count=\"misses\">0</span>"));
  EXPECT_THAT(toOut.out, Not(HasSubstr("<div class=\"flowsheet-diagram\">")));
  // The replay is watched as trace check watches it: every recording used.
  EXPECT_THAT(toOut.out, HasSubstr("<span data-count=\"unused\">0</span>"));
}

// Reading only S1 replays part of the trace. The unused count must then be a real number above
// zero: the test refuses both a plain 0 and the words for an unknown count.
TEST_F(ReportCommand, ASelectionLeavesRecordingsUnusedAndSaysHowMany) {
  const auto r = runTool({"report", sample_, "--only", "streams", "--id", "S1", "--no-diagram"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("<span data-count=\"misses\">0</span>"));
  EXPECT_THAT(r.out, Not(HasSubstr("<span data-count=\"unused\">0</span>")));
  EXPECT_THAT(r.out, Not(HasSubstr("not counted")));
}

// The id stream-0 shows that S1 is the first column, and the row closing right after it shows that
// no other follows.
TEST_F(ReportCommand, OnlyTheSelectedObjects) {
  const auto r = runTool({"report", sample_, "--only", "streams", "--id", "S1", "--no-diagram"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("<th id=\"stream-0\" data-v=\"S1\">S1</th></tr>"));  // the only column
  EXPECT_THAT(r.out, HasSubstr("No blocks in this run."));
}

// Status 1 stands for a file that cannot be opened or written, status 2 for a command line that is
// refused.
TEST_F(ReportCommand, FailuresAreReported) {
  struct {
    std::vector<std::string> args;
    int code;
    const char* message;
  } const cases[] = {
      {{"report", "/nonexistent/run.xml"}, 1, "cannot open"},
      {{"report", sample_, "-o", "/nonexistent/dir/run.html"}, 1, "cannot write /nonexistent/dir/run.html"},
      {{"report"}, 2, "FILE is required"},
      {{"report", sample_, "--only", "pumps"}, 2, "pumps"},
  };
  for (const auto& c : cases) {
    const auto r = runTool(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.back() << "\n" << r.err;
    // Both streams are joined, so the test does not fix which of them carries the message.
    EXPECT_THAT(r.err + r.out, HasSubstr(c.message)) << c.args.back();
  }
}

// Calls the renderer directly, with counts chosen by hand. The empty optional is the unused count
// and must show as words, since a 0 there would claim that every recording was used.
TEST_F(ReportCommand, ReplayCheckCountsAreShownAndUnknownOnesSaySo) {
  ReportInput in;
  in.replayed = true;
  in.simVersion = "DEBUG0";
  in.level = 0;
  in.traceCheck = TraceCheckCounts{5, std::nullopt, 2, "counted by the reader"};
  const std::string page = renderReport(in);
  EXPECT_THAT(page, HasSubstr("<span data-count=\"misses\">5</span>"));
  EXPECT_THAT(page, HasSubstr("<span data-count=\"unused\"><span class=\"muted\">not counted</span></span>"));
  EXPECT_THAT(page, HasSubstr("<span data-count=\"unconverted\">2</span>"));
  EXPECT_THAT(page, HasSubstr("DEBUG0 (replay of a recorded trace, compatibility level 0)"));
  // A results file read from the simulator has no replay check.
  in.replayed = false;
  // Cleared together with the replayed flag, so the input looks like a plain results file and the
  // whole section must disappear.
  in.traceCheck.reset();
  EXPECT_THAT(renderReport(in), Not(HasSubstr("Replay check")));
}

}  // namespace
}  // namespace qxsim::report
