// The bundled example through the diagnostic commands: its recording and
// the replay of what it recorded are the same run, a change of one value is
// found as that one entry, and the summary of its log counts what the log
// holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "../tool/RunTool.h"
#include "../tool/TempDir.h"
#include "support/ScopedVariable.h"
#include "platform/Files.h"
#include "qxsimread/diag/TraceStats.h"

namespace qxsim::tool::diag {
namespace {

using ::testing::HasSubstr;
using testing::runTool;
using testing::TempDir;

const std::string kExample = std::string(QXSIM_SOURCE_DIR) + "/examples/sample.prz";
const std::string kExampleTrace = std::string(QXSIM_SAMPLE_TRACE);

// TEMP pointed at a private folder for as long as it lives, so neither the
// recording nor a replay touches the user's log.
class PrivateTemp {
 public:
  PrivateTemp() : temp_("TEMP", dir_.path()) {}
  PrivateTemp(const PrivateTemp&) = delete;
  PrivateTemp& operator=(const PrivateTemp&) = delete;
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  qxsim::testing::ScopedVariable temp_;
};

class ExampleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto rec = runTool({"dump", kExample, "--quiet", "-o", dump()});
    ASSERT_EQ(rec.code, 0) << rec.err;
    recordedLog_ = temp_.dir().read("sim-qx.log");
    ASSERT_FALSE(recordedLog_.empty());
    log_ = temp_.dir().write("recorded.log", recordedLog_);
    const auto cut = runTool({"trace", "extract", log_, "-o", temp_.dir().file("cut.xml")});
    ASSERT_EQ(cut.code, 0) << cut.err;
  }

  std::string dump() const { return temp_.dir().file("recorded.json"); }

  PrivateTemp temp_;
  std::string recordedLog_, log_;
};

TEST_F(ExampleRun, RecordingAndItsReplaysAreEqual) {
  for (const std::string& replayed : {temp_.dir().file("cut.xml"), log_, kExampleTrace}) {
    const auto run = runTool({"diff", dump(), replayed});
    EXPECT_EQ(run.code, 0) << replayed << "\n" << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("The runs are equal.")) << replayed;
  }
  // Two replays, neither of them a dump; then the results file read again.
  const auto both = runTool({"diff", temp_.dir().file("cut.xml"), log_});
  EXPECT_EQ(both.code, 0) << both.out << both.err;
  const auto again = runTool({"diff", log_, kExample});
  EXPECT_EQ(again.code, 0) << again.out << again.err;
}

// A run whose reading raised is never passed off as equal or merely
// different: the listed flash drum is said not to exist, so asking for its
// connectivity raises, and the status says trouble.
TEST_F(ExampleRun, ARunThatRaisedWhileReadIsTrouble) {
  std::string text;
  ASSERT_TRUE(readFile(kExample, text));
  auto db = nlohmann::ordered_json::parse(text);
  db["faults"] = {{"database", {{{"call", "ObjectExists"}, {"class", "Flash"}, {"id", "F1"}, {"result", false}}}}};
  const std::string faulty = temp_.dir().write("faulty.prz", db.dump());
  const auto run = runTool({"diff", dump(), faulty});
  EXPECT_EQ(run.code, 2) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr("raised while it was read"));
  EXPECT_THAT(run.out, HasSubstr("block  F1"));  // what was read is still compared
}

TEST_F(ExampleRun, OneChangedValueIsThatOneEntry) {
  auto j = nlohmann::ordered_json::parse(temp_.dir().read("recorded.json"));
  auto& entry = j["streams"][3]["results"][2];
  const std::string id = j["streams"][3]["id"], name = entry["name"], old = entry["value"];
  entry["value"] = old + "1";  // one more digit: another number, or other text
  const std::string changed = temp_.dir().write("changed.json", j.dump(2));

  const auto run = runTool({"diff", log_, changed, "--format", "json"});
  EXPECT_EQ(run.code, 1) << run.err;
  const auto report = nlohmann::json::parse(run.out);
  ASSERT_EQ(report["differences"].size(), 1u) << run.out;
  const auto& d = report["differences"][0];
  EXPECT_EQ(d["kind"], "stream");
  EXPECT_EQ(d["id"], id);
  EXPECT_EQ(d["name"], name);
  EXPECT_EQ(d["field"], "value");
  EXPECT_EQ(d["a"], old);
  EXPECT_EQ(d["b"], old + "1");
}

// Counted against the lines of the log themselves: every trace line begins
// a line, and so does every comment block.
TEST_F(ExampleRun, StatsCountWhatTheLogHolds) {
  uint64_t elements = 0, comments = 0, lines = 0;
  std::istringstream in(recordedLog_);
  for (std::string line; std::getline(in, line); ++lines) {
    if (line.rfind("<Database ", 0) == 0 || line.rfind("<Object ", 0) == 0) ++elements;
    if (line.rfind("<!--", 0) == 0) ++comments;
  }
  std::string error;
  const auto stats = scanFile(log_, error);
  ASSERT_TRUE(stats) << error;
  EXPECT_EQ(stats->lines, lines);
  EXPECT_EQ(stats->elements, elements);
  EXPECT_EQ(stats->comments, comments);
  EXPECT_EQ(stats->malformed, 0u);
  EXPECT_EQ(stats->errors, 0u);
  ASSERT_EQ(stats->openings.size(), 1u);
  EXPECT_TRUE(stats->openings[0].closed);
  EXPECT_EQ(stats->openings[0].lastLine, lines);
  uint64_t byFunction = 0;
  for (const auto& f : stats->byFunction) byFunction += f.count;
  EXPECT_EQ(byFunction, elements);
}

}  // namespace
}  // namespace qxsim::tool::diag
