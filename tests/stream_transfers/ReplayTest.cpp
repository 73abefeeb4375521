// Each transfer, recorded over the stand-in server and then replayed from
// its own trace, gives the same entries and the same second-liquid rate:
// singles and long doubles are computed with as the trace keeps them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "stream_requests/StreamFixture.h"

namespace qxsim::testing {
namespace {

// Singles and doubles are mixed, so that products are formed from both kinds. Some values have 18
// decimals, more than a double can keep, so the replay has to arrive at the same rounded number as
// the recording did.
constexpr const char* kRun = R"({
  "schema": {"Stream": {"TotalComposition": "REAL", "VaporComposition": "DOUBLE",
                        "LiquidComposition": "REAL"},
             "CompCalc": {"MolWeight": ["REAL", "MOLW"]},
             "SrDecProp": {"HCTotMoleRate": "REAL", "DecWatMoleRate": "REAL"},
             "StreamLLE": {"L1Fraction": "REAL", "L2Fraction": "REAL", "L1Enthalpy": "REAL",
                           "L2Enthalpy": "REAL", "L1Composition": "REAL", "L2Composition": "DOUBLE"},
             "SrLLEProp": {"L1MoleRate": "REAL", "L1MwOfPhase": "REAL", "L1DensityAct": "REAL",
                           "L2MoleRate": "DOUBLE", "L2MwOfPhase": "DOUBLE"},
             "SrRefProp": {"BulkPourPoint": "REAL"}},
  "classes": {
    "CompIn": {"1": {}, "2": {}},
    "CompCalc": {"1": {"ComponentId": ["PROPANE", "NBUTANE"], "MolWeight": [44.097, 58.123]}},
    "Stream": {"S1": {"TotalComposition": [0.137, 0.863],
                      "VaporComposition": [0.123456789012345678, 0.876543210987654321],
                      "LiquidComposition": [0.071, 0.929]}},
    "SrDecProp": {"S1": {"HCTotMoleRate": 12.7, "DecWatMoleRate": 3.3}},
    "StreamLLE": {"S1": {"L1Fraction": 0.37, "L2Fraction": 0.63, "L1Enthalpy": 1234.567,
                         "L2Enthalpy": 987.6543, "L1Composition": [0.29, 0.71],
                         "L2Composition": [0.333333333333333333, 0.666666666666666667]}},
    "SrLLEProp": {"S1": {"L1MoleRate": 7.3, "L1MwOfPhase": 28.286, "L1DensityAct": 611.7,
                         "L2MoleRate": 2.718281828459045, "L2MwOfPhase": 18.0152}},
    "SrRefProp": {"S1": {"BulkPourPoint": 233.15}}
  }})";

// The name is more than a label: RunAll compares it to choose the phase mode.
struct Step {
  const char* name;
  std::function<void(SimObjectRef&, IStreamResultSet&)> run;
};

// The stream's transfers in their order, under phase mode 3 except the
// two-liquid one, which needs mode 4 of its own request.
const std::vector<Step>& Steps() {
  // The order counts twice. Each step starts with the second-liquid rate left by the one before,
  // and the test reads the two-liquid entries at index 2.
  static const std::vector<Step> steps = {
      {"hydrocarbon and water",
       [](SimObjectRef& o, IStreamResultSet& r) {
         WriteHydrocarbonWaterProperties("S1", o, r, Context().stream);
       }},
      {"compositions",
       [](SimObjectRef& o, IStreamResultSet& r) {
         WriteStreamCompositions("S1", o, r, Context().stream);
       }},
      {"two liquids",
       [](SimObjectRef& o, IStreamResultSet& r) { WriteTwoLiquidProperties("S1", o, r); }},
      {"refinery",
       [](SimObjectRef& o, IStreamResultSet& r) {
         // The look-up also points the object at "SrRefProp"; without it the transfer would read
         // from the object of the previous step.
         if (ClassHasResults("S1", "SrRefProp", o)) WriteRefineryProperties(o, r);
       }},
  };
  return steps;
}

class RecordAndReplay : public StreamFixture {
 public:
  // Both lists run parallel to Steps(): element i is what step i wrote and the second-liquid rate
  // it left behind.
  struct Outcome {
    std::vector<std::vector<Entry>> entries;
    std::vector<double> secondLiquidRates;
  };

  Outcome RunAll() {
    Outcome out;
    for (const Step& step : Steps()) {
      // The name is turned into a std::string so that the text is compared and not two pointers.
      StreamState s = MakeState(step.name == std::string("two liquids") ? 4 : 3, "Liq");
      s.totalMolarRate = 10.1;
      s.vapourMolarRate = 4.4;
      s.firstLiquidRate = 2.2;
      // MakeState gives a new state for every step, so the rate left by the previous step is
      // carried over by hand, before Begin puts the new state in place. A difference in one step
      // can thus show up in later ones too.
      s.secondLiquidRate = Context().stream.secondLiquidRate;
      Begin("S1", s);
      step.run(object_, *results_);
      out.entries.push_back(Entries());
      out.secondLiquidRates.push_back(Context().stream.secondLiquidRate);
    }
    return out;
  }
};

TEST_F(RecordAndReplay, ReplayedTransfersGiveTheRecordedEntries) {
  Open(kRun);
  const Outcome recorded = RunAll();
  const std::string trace = CloseAndCutTrace();
  ASSERT_FALSE(trace.empty());
  // Two empty lists would compare equal further down, so each step must have written something in
  // the recording.
  for (const auto& entries : recorded.entries) ASSERT_FALSE(entries.empty());
  // The single nearest to 0.37 is about 0.370000005 when widened to a double. The short text shows
  // that the decimal was used and not that neighbour.
  EXPECT_EQ(recorded.entries[2].at(0).value, " 0.37");  // a single's fraction, as written

  setVersion("DEBUG");
  Open(trace, "run.xml");
  // Without replay mode the second pass would not test the trace at all.
  ASSERT_TRUE(reader_.DebugMode());
  const Outcome replayed = RunAll();
  for (size_t i = 0; i < Steps().size(); ++i) {
    SCOPED_TRACE(Steps()[i].name);
    EXPECT_EQ(replayed.entries[i], recorded.entries[i]);
    // Compared exactly and without a tolerance, because the replay has to compute with the very
    // same numbers.
    EXPECT_EQ(replayed.secondLiquidRates[i], recorded.secondLiquidRates[i]);
  }
  // The singles' decimals, not their binary neighbours: 7.3 × 28.286.
  bool found = false;
  for (const Entry& e : recorded.entries[2])
    if (e.name == "L1MassRate") {
      found = true;
      EXPECT_EQ(e.value, " 206.4878");
    }
  // The loop checks nothing when no entry has the name, so its absence has to fail here.
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace qxsim::testing
