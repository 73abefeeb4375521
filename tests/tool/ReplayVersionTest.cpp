// Every command that replays takes the reader's own decision on a version
// text: replay or not, and at which level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool/RunTool.h"
#include "tool/TempDir.h"
#include "tool/TempVariable.h"

namespace qxsim::tool {
namespace {

using ::testing::HasSubstr;
using testing::runTool;
using testing::TempDir;
using testing::TempVariable;
using testing::ToolRun;

const std::string kSampleTrace = std::string(QXSIM_SAMPLE_TRACE);

// `level` picks the baseline run to compare with and is read only when `replays` is true, so the 0
// in the tab row has no effect.
struct VersionCase {
  const char* version;
  bool replays;
  int level;
  const char* why;
};

// The example was recorded at level 1: replayed at level 0 it misses the
// calls level 0 makes instead (exit 3).
const VersionCase kVersions[] = {
    {"DEBUG1", true, 1, "the word and the level"},
    {"DEBUG0", true, 0, "level 0"},
    {" DEBUG1", true, 0, "the level is read after the first five characters as typed: \"G1\""},
    {"debug1 ", true, 1, "any case, blanks after"},
    {"\tDEBUG1", false, 0, "a tab is no blank: a server's version"},
};

struct Command {
  const char* name;
  std::vector<std::string> args;
  const char* refusal;  // said when the version does not replay
};

// Each command first runs with the plain texts DEBUG0 and DEBUG1, and these two results serve as
// the yardstick for every row of kVersions. No expected output is written out here, except the
// refusal and the report's level.
TEST(ReplayVersion, EveryCommandTakesTheReadersDecisionAndLevel) {
  TempDir temp;
  TempVariable env(temp.path());
  const Command commands[] = {
      {"dump", {"dump", kSampleTrace}, "reads a results file"},
      {"trace check", {"trace", "check", kSampleTrace}, "reads through a server"},
      {"report", {"report", kSampleTrace, "--no-diagram"}, "reads a results file"},
  };
  for (const Command& command : commands) {
    auto run = [&](const std::string& version) {
      std::vector<std::string> args = command.args;
      args.insert(args.end(), {"--sim-version", version});
      return runTool(args);
    };
    // The baselines must end differently, 3 at level 0 and 0 at level 1. Were both codes equal, a
    // version read at the wrong level could pass the exit code check below.
    const ToolRun atLevel[] = {run("DEBUG0"), run("DEBUG1")};
    ASSERT_EQ(atLevel[0].code, 3) << command.name << ": level 0 must miss calls\n" << atLevel[0].err;
    ASSERT_EQ(atLevel[1].code, 0) << command.name << '\n' << atLevel[1].err;
    for (const VersionCase& c : kVersions) {
      SCOPED_TRACE(std::string(command.name) + " --sim-version \"" + c.version + "\": " + c.why);
      const ToolRun r = run(c.version);
      if (!c.replays) {
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_THAT(r.err, HasSubstr(command.refusal));
        continue;
      }
      // For " DEBUG1" the row says level 0, so exit 3 is expected although the text ends in 1.
      EXPECT_EQ(r.code, atLevel[c.level].code) << r.err;
      // The std::string makes this a comparison of text, not of two pointers. A report is checked
      // for the level it states, the other commands for their whole output.
      if (command.name == std::string("report"))
        EXPECT_THAT(r.out, HasSubstr("(replay of a recorded trace, compatibility level " +
                                     std::to_string(c.level) + ")"));
      else
        EXPECT_EQ(r.out, atLevel[c.level].out);
    }
  }
}

}  // namespace
}  // namespace qxsim::tool
