// A stream whose properties the server calculates on request answers one
// attribute differently before and after the calculation. The elements
// recorded after it carry their own tag, so replay gives each read what the
// recording got; traces written without the tag still replay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SimAccessFixture.h"
#include "simaccess/SimDatabase.h"
#include "simaccess/SimMockApp.h"
#include "simserver/SimServer.h"

namespace qxsim::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kRun = R"({
  "schema": {"SrBulkProp": {"BulkDensityAct": ["DOUBLE", "DENS"]}},
  "classes": {"Stream": {"S6": {}, "S7": {}},
              "SrBulkProp": {"S6": {}, "S7": {"BulkDensityAct": 612.5}}},
  "calculated": {"S6": {"SrBulkProp": {"BulkDensityAct": 587.26}}}
})";

class CalculatedStream : public TraceFixture {
 protected:
  // What the stream transfer does: read, calculate when missing, read again
  // through a fresh activation; the other stream needs no calculation.
  std::vector<Variant> Script(ISimDatabase& db) {
    std::vector<Variant> seen;
    for (const char* id : {"S6", "S7"}) {
      auto before = db.ActivateObject("SrBulkProp", id);
      seen.push_back(before->GetAttribute("BulkDensityAct"));
      if (seen.back().toDouble() <= -1e35) db.CalculateStreamProps(id);
      seen.push_back(before->GetAttribute("BulkDensityAct"));
      seen.push_back(db.ActivateObject("SrBulkProp", id)->GetAttribute("BulkDensityAct"));
    }
    return seen;
  }

  std::vector<Variant> Record() {
    auto rec = std::make_shared<SimDatabase>();
    rec->SetDebug(false);
    rec->SetObject(simserver::StandInDatabase::fromJsonText(kRun), "run.prz");
    reader_.database = rec;
    auto seen = Script(*rec);
    reader_.database.reset();
    return seen;
  }

  std::vector<Variant> Replay(const std::string& trace) {
    WriteFile("$XSim.xml", trace);
    auto db = std::dynamic_pointer_cast<SimDatabase>(SimMockApp().OpenDatabase(Path("$XSim")));
    reader_.database = db;
    auto seen = Script(*db);
    reader_.database.reset();
    return seen;
  }
};

TEST_F(CalculatedStream, ReadsAfterTheCalculationReplayWhatTheRecordingGot) {
  const auto recorded = Record();
  ASSERT_EQ(recorded.size(), 6u);
  EXPECT_EQ(recorded[0], Variant(-1E+35));
  EXPECT_EQ(recorded[1], Variant(587.26));
  EXPECT_EQ(recorded[2], Variant(587.26));

  const std::string trace = LastOpening();
  EXPECT_THAT(trace, HasSubstr(R"(Name="S6" Column="" TrayNo="-1" PropName="BulkDensityAct")"));
  EXPECT_THAT(trace, HasSubstr(R"(Name="S6" PropName="BulkDensityAct" Index="-1" Return="-1E+35")"));
  EXPECT_THAT(trace, Not(HasSubstr(R"(Name="S7" Column=)")));  // never calculated: no tag

  EXPECT_EQ(Replay(trace), recorded);
}

TEST_F(CalculatedStream, TracesWithoutTheTagAnswerWithTheFirstElement) {
  const auto recorded = Record();
  std::string trace = LastOpening();
  for (size_t p; (p = trace.find(R"(Column="" TrayNo="-1" )")) != std::string::npos;)
    trace.erase(p, std::string(R"(Column="" TrayNo="-1" )").size());
  const auto replayed = Replay(trace);
  ASSERT_EQ(replayed.size(), recorded.size());
  // The first recorded answer, the one from before the calculation, for all
  // three reads of the calculated stream.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(replayed[i], Variant(-1E+35)) << i;
  for (size_t i = 3; i < 6; ++i) EXPECT_EQ(replayed[i], recorded[i]) << i;
}

}  // namespace
}  // namespace qxsim::testing
