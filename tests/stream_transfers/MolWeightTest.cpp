// Component weights the reader does not hold yet: the composition transfers
// look each one up once in "CompCalc", store a present one and compute with
// it; a missing one stays -1.0 and gives negative mass rates, in recording
// and in a replayed trace that lacks the look-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "stream_requests/StreamFixture.h"

namespace qxsim::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// H2's weight is there, WATER's is the simulator's missing marker.
constexpr const char* kRun = R"({
  "schema": {"CompCalc": {"MolWeight": ["DOUBLE", "MOLW"]},
             "SrLLEProp": {"L1Entropy": "DOUBLE", "L1MwOfPhase": "DOUBLE", "L1CP": "DOUBLE",
                           "L1DensityStd": "DOUBLE", "L1DensityAct": "DOUBLE", "L1AccenFactor": "DOUBLE",
                           "L1CritTemp": "DOUBLE", "L1CritPres": "DOUBLE", "L1CritVolume": "DOUBLE",
                           "L1CritZFactor": "DOUBLE", "L1CV": "DOUBLE", "L1CPCVRatio": "DOUBLE",
                           "L1UOPKvalue": "DOUBLE", "L1ThermalCond": "DOUBLE", "L1SurfTension": "DOUBLE",
                           "L1Viscosity": "DOUBLE", "L1Pres": "DOUBLE", "L1Temp": "DOUBLE",
                           "L1NBPMole": "DOUBLE", "L1NBPWt": "DOUBLE", "L1NBPVol": "DOUBLE"}},
  "classes": {
    "CompIn": {"1": {}, "2": {}},
    "CompCalc": {"1": {"ComponentId": ["H2", "WATER"], "MolWeight": [2.0, -1e35]}},
    "Stream": {"S1": {"TotalComposition": [0.5, 0.5]}},
    "StreamLLE": {"S1": {"L1Fraction": 1.0, "L2Fraction": 0.0, "L1Enthalpy": 10.0,
                         "L1Composition": [0.5, 0.5]}},
    "SrLLEProp": {"S1": {"L1MoleRate": 4.0}}
  }
})";

// One transfer that works out component masses, with what it takes to run and check it. The two
// name fields pick out its mass entries afterwards, since the transfers name them differently.
struct Transfer {
  const char* name;
  int16_t phaseMode;
  std::function<void(SimObjectRef&, IStreamResultSet&)> run;
  const char* massRate;  // the component mass-rate entries
  const char* fraction;  // the mass-fraction entries
};

// The list is built on the first call and kept. The functions in it ask for Context() only when
// they run, so each one sees the stream begun just before. The replay test takes the first element
// by index, so "compositions" has to stay first.
const std::vector<Transfer>& Transfers() {
  static const std::vector<Transfer> transfers = {
      {"compositions", 0,
       [](SimObjectRef& o, IStreamResultSet& r) {
         WriteStreamCompositions("S1", o, r, Context().stream);
       },
       "BulkCompMassRate", "BulkMassComposition"},
      {"two liquids", 4,
       [](SimObjectRef& o, IStreamResultSet& r) { WriteTwoLiquidProperties("S1", o, r); },
       "L1CompMassRate", "L1MassComposition"},
  };
  return transfers;
}

class MolWeights : public StreamFixture {
 public:
  // A run must already be open. The stream is begun before the transfer is called, because the
  // transfer reads the context and fills the result set belonging to that stream.
  void RunTransfer(const Transfer& t) {
    StreamState s = MakeState(t.phaseMode, "Liq");
    // The same number as "L1MoleRate" in kRun. One transfer takes its rate from the stream state
    // and the other from the phase properties, so both come to 4 × 0.5 = 2 per component and can
    // share their expected values.
    s.totalMolarRate = 4;
    Begin("S1", s);
    t.run(object_, *results_);
  }
  // Values come back in the order they were written, which is component order here: H2 first, then
  // WATER.
  std::vector<std::string> Values(const char* name) const {
    std::vector<std::string> out;
    for (const Entry& e : EntriesNamed(name)) out.push_back(e.value);
    return out;
  }
  // Matches the class as it stands in a traced call, so activations, type queries and reads of
  // "CompCalc" all count, whatever their result.
  std::vector<std::string> CompCalcLines() const {
    std::vector<std::string> out;
    for (const std::string& line : LogLines())
      if (line.find(R"(ClassName="CompCalc")") != std::string::npos) out.push_back(line);
    return out;
  }
};

TEST_F(MolWeights, UnknownWeightIsLookedUpOnceAndAPresentOneStored) {
  for (const Transfer& t : Transfers()) {
    SCOPED_TRACE(t.name);
    // Opened afresh for each transfer. A weight stored by the first one would otherwise be found
    // by the second, which would then make fewer than the six calls expected below.
    Open(kRun);
    RunTransfer(t);
    // Rate 4 × 0.5 each: H2 2 × 2; WATER keeps -1.0, so -1 × 2, and the
    // fractions are taken over that sum (4 - 2).
    EXPECT_THAT(Values(t.massRate), ElementsAre(" 4", "-2"));
    // H2 gives 4 / 2 = 2 and WATER gives -2 / 2 = -1. The two still add up to 1, so the sum alone
    // would not reveal the unknown weight.
    EXPECT_THAT(Values(t.fraction), ElementsAre(" 2", "-1"));
    EXPECT_EQ(reader_.GetMolWeight(1), 2.0);
    // The missing marker -1e35 must not be stored as a weight; the component keeps the -1.0 that
    // stands for unknown.
    EXPECT_EQ(reader_.GetMolWeight(2), -1.0);
    // Ordinary calls in the trace, each weight asked once although both
    // loops of the phase use it; nothing of it in the diagnostic lines.
    const auto calls = CompCalcLines();
    // Two components with three calls each. This has to stop the test on failure, because the loop
    // below indexes up to calls[5].
    ASSERT_EQ(calls.size(), 6u);
    // Component k owns calls 3k to 3k + 2: activate, ask the type, read. Both components use the
    // object "1" and differ only in the index, which counts from 0 while GetMolWeight counts from
    // 1.
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_THAT(
          calls[3 * k],
          HasSubstr(R"(<Database Function="ActivateObject" ClassName="CompCalc" Name="1")"));
      EXPECT_THAT(
          calls[3 * k + 1],
          HasSubstr(
              R"(Function="GetAttributeDataType" ClassName="CompCalc" Name="1" PropName="MolWeight")"));
      EXPECT_THAT(
          calls[3 * k + 2],
          HasSubstr(
              std::string(
                  R"(Function="GetAttribute" ClassName="CompCalc" Name="1" PropName="MolWeight" Index=")") +
              std::to_string(k) + "\""));
    }
    for (const std::string& line : CommentLines()) {
      EXPECT_THAT(line, ::testing::Not(HasSubstr("MolWeight")));
      EXPECT_THAT(line, ::testing::Not(HasSubstr("CompCalc")));
    }
    // The object belongs to the run about to be closed, so it is let go first; the next pass opens
    // a new run.
    object_.reset();
    reader_.CloseResultsFile();
  }
}

TEST_F(MolWeights, StoredWeightIsUsedWithoutLookUp) {
  for (const Transfer& t : Transfers()) {
    SCOPED_TRACE(t.name);
    Open(kRun);
    // Deliberately different from the 2.0 in kRun and set after opening. The rates 2 × 3 = 6 and 2
    // × 5 = 10 can then come only from the stored weights.
    reader_.SetMolWeight(1, 3.0);
    reader_.SetMolWeight(2, 5.0);
    RunTransfer(t);
    EXPECT_THAT(Values(t.massRate), ElementsAre(" 6", " 10"));
    EXPECT_THAT(CompCalcLines(), IsEmpty());
    object_.reset();
    reader_.CloseResultsFile();
  }
}

TEST_F(MolWeights, ReplayAnswersTheLookUpFromTheTraceOrLeavesTheWeightUnknown) {
  Open(kRun);
  RunTransfer(Transfers()[0]);
  ASSERT_THAT(Values("BulkCompMassRate"), ElementsAre(" 4", "-2"));
  // The recording has to be finished before its text can serve as the input of the replays below.
  const std::string trace = CloseAndCutTrace();
  ASSERT_FALSE(trace.empty());

  // The same trace without the weight's calls: an older recording.
  std::string lacking;
  // Works line by line, as each traced call names its class and property on one line. The
  // activation of "CompCalc" has no PropName and therefore stays; only the type query and the read
  // are dropped.
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const bool lookUp = line.find(R"(ClassName="CompCalc")") != std::string::npos &&
                        line.find(R"(PropName="MolWeight")") != std::string::npos;
    if (!lookUp) lacking += line + "\n";
  }
  // Guards the filter: if it matched nothing, the second row would replay the full trace.
  ASSERT_LT(lacking.size(), trace.size());

  struct Row {
    const char* name;
    // A reference to one of the two local strings above, which outlive the loop over the rows.
    const std::string& trace;
    std::vector<std::string> massRates;
    double h2Weight;
  };
  // With the look-up, H2 gives 2 × 2 = 4. Without it both weights stay -1.0, so each component
  // gives 2 × -1 = -2.
  const Row rows[] = {
      {"recorded look-up", trace, {" 4", "-2"}, 2.0},
      {"trace without it", lacking, {"-2", "-2"}, -1.0},
  };
  setVersion("DEBUG");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Open(row.trace, "run.xml");
    // Makes sure the trace is really being replayed; otherwise the results below would say nothing
    // about replay.
    ASSERT_TRUE(reader_.DebugMode());
    RunTransfer(Transfers()[0]);
    EXPECT_EQ(Values("BulkCompMassRate"), row.massRates);
    EXPECT_EQ(reader_.GetMolWeight(1), row.h2Weight);
    EXPECT_EQ(reader_.GetMolWeight(2), -1.0);
    object_.reset();
    reader_.CloseResultsFile();
  }
}

}  // namespace
}  // namespace qxsim::testing
