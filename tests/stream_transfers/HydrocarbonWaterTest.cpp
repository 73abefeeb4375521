// Hydrocarbon and decanted-water properties: which blocks each phase mode
// writes, how the hydrocarbon liquid is named, and the decanted water's
// rate kept as the stream's second-liquid rate.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stream_requests/StreamFixture.h"
#include "streams/HydrocarbonWaterRows.h"

namespace qxsim::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The attribute names come from the row tables in HydrocarbonWaterRows.h, so a row added there is
// declared here without further work. Liquid rows are structures, and only their attribute name is
// needed.
std::string Schema() {
  std::vector<std::string_view> names(kHydrocarbonTotalRows.begin(), kHydrocarbonTotalRows.end());
  names.insert(names.end(), kHydrocarbonVapourRows.begin(), kHydrocarbonVapourRows.end());
  for (const HydrocarbonLiquidRow& row : kHydrocarbonLiquidRows) names.push_back(row.attribute);
  names.insert(names.end(), kDecantedWaterRows.begin(), kDecantedWaterRows.end());
  return DeclareDoubles({""}, names);
}

// Every attribute declared; the object holds a few of each block.
std::string Database(const std::string& decProp) {
  return R"({"schema": {"SrDecProp": {)" + Schema() + R"(}},
             "classes": {"SrDecProp": {"S1": )" +
         decProp + "}}}";
}

constexpr const char* kDecProp = R"({
    "HCTotMoleRate": 100.0, "HCTotEnthalpy": {"type": "DOUBLE", "uom": "ENTH", "value": -1500.5},
    "HCVapMoleRate": 60.0,
    "HCLiqMoleFracOfTot": 0.3, "HCLiqMoleRate": 30.0,
    "HCLiqViscosity": {"type": "DOUBLE", "uom": "VISC", "value": 0.4},
    "DecWatMoleFracOfTot": 0.1, "DecWatMoleRate": 10.0,
    "DecWatEnthalpy": {"type": "DOUBLE", "uom": "ENTH", "value": -2800.0}})";

// A second-liquid rate the transfer must leave alone unless it writes one.
constexpr double kUntouched = -7.0;

class HydrocarbonWater : public StreamFixture {
 public:
  // The prefix is derived from the mode so that the two cannot disagree. The second-liquid rate is
  // set before Begin hands the state to the context; -7 cannot be mistaken for a rate or for the 0
  // stored when the rate is missing.
  void Write(int16_t mode, const std::string& streamId = "S1") {
    StreamState s = MakeState(mode, mode == 1 ? "L1" : mode == 2 ? "L2" : "Liq");
    s.secondLiquidRate = kUntouched;
    Begin(streamId, s);
    WriteHydrocarbonWaterProperties(streamId, object_, *results_, Context().stream);
  }
};

// Beside free water the hydrocarbon liquid gets names of its own: HCLiqMoleRate is read but
// reported as HCTotLiqMoleRate. The decanted-water rate of 10 also replaces the -7 in the state.
TEST_F(HydrocarbonWater, GoldenHydrocarbonLiquidBesideFreeWater) {
  Open(Database(kDecProp));
  Write(3);
  const std::vector<Entry> expected = {
      {"HCTotMoleRate", "100", "MRAT", ""},    {"HCTotEnthalpy", "-1500.5", "ENTH", ""},
      {"HCVapMoleRate", "60", "MRAT", ""},     {"HCTotLiqFracOfTot", "0.3", "", ""},
      {"HCTotLiqMoleRate", "30", "MRAT", ""},  {"HCTotLiqViscosity", "0.4", "VISC", ""},
      {"DecWatMoleFracOfTot", "0.1", "", ""},  {"DecWatMoleRate", "10", "MRAT", ""},
      {"DecWatEnthalpy", "-2800", "ENTH", ""},
  };
  EXPECT_EQ(Entries(), expected);
  EXPECT_EQ(Context().stream.secondLiquidRate, 10.0);
}

TEST_F(HydrocarbonWater, BlocksFollowThePhaseMode) {
  struct Row {
    int16_t mode;
    std::vector<std::string> extra;  // after the hydrocarbon and vapour entries
    double secondLiquidRate;
  };
  // Modes 1 and 3 read the same liquid attributes but name the entries differently. Mode 2 reports
  // only the water rate, although the fraction and enthalpy are held too. Modes 0, 1 and 4 must
  // leave the second-liquid rate as it was.
  const std::vector<Row> rows = {
      {0, {}, kUntouched},
      {1, {"HCLiqFracOfTot", "HCLiqMoleRate", "HCLiqViscosity"}, kUntouched},
      {2, {"DecWatMoleRate"}, 10.0},
      {3,
       {"HCTotLiqFracOfTot", "HCTotLiqMoleRate", "HCTotLiqViscosity", "DecWatMoleFracOfTot",
        "DecWatMoleRate", "DecWatEnthalpy"},
       10.0},
      {4, {}, kUntouched},
  };
  Open(Database(kDecProp));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    Write(row.mode);
    std::vector<std::string> expected = {"HCTotMoleRate", "HCTotEnthalpy", "HCVapMoleRate"};
    expected.insert(expected.end(), row.extra.begin(), row.extra.end());
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(Context().stream.secondLiquidRate, row.secondLiquidRate);
  }
}

// A decanted-water rate the simulator does not have adds no entry and
// leaves a rate of 0, not the missing marker.
TEST_F(HydrocarbonWater, MissingDecantedWaterRateIsStoredAsZero) {
  struct Row {
    const char* name;
    const char* decProp;
  };
  const Row rows[] = {
      {"declared, not held", "{}"},
      {"REAL marker", R"({"DecWatMoleRate": {"type": "REAL", "value": -1e35}})"},
      {"empty", R"({"DecWatMoleRate": null})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Open(Database(row.decProp));
    // Modes 2 and 3 are the ones that write the decanted-water rate. The state starts at -7 for
    // each, so a 0 proves that the transfer stored it.
    for (int16_t mode : {int16_t{2}, int16_t{3}}) {
      Write(mode);
      EXPECT_THAT(EntriesNamed("DecWatMoleRate"), IsEmpty());
      EXPECT_EQ(Context().stream.secondLiquidRate, 0.0) << mode;
    }
    object_.reset();
    reader_.CloseResultsFile();
  }
}

// Free water alone: its rate, kept by this transfer, is the water rate of
// the compositions that follow.
TEST_F(HydrocarbonWater, DecantedWaterRateFeedsTheWaterCompositions) {
  Open(R"({"schema": {"SrDecProp": {)" + Schema() + R"(}},
           "classes": {"CompIn": {"1": {}, "2": {}},
                       "CompCalc": {"1": {"ComponentId": ["H2", "WATER"], "MolWeight": [2.0, 18.0]}},
                       "Stream": {"S1": {"LiquidComposition": [0.25, 0.75]}},
                       "SrDecProp": {"S1": {"DecWatMoleRate": 2.0}}}})");
  Write(2);
  // Begin is not called again, because the second transfer must work from the state the first one
  // left. The stored rate of 2 gives 2·0.25 = 0.5 and 2·0.75 = 1.5. No molecular weights are set,
  // as only mole rates are checked.
  WriteStreamCompositions("S1", object_, *results_, Context().stream);
  std::vector<std::string> rates;
  for (const Entry& e : EntriesNamed("L2CompMoleRate")) rates.push_back(e.value);
  EXPECT_THAT(rates, ElementsAre(" 0.5", " 1.5"));
}

// An absent object differs from an absent rate: the transfer ends after the ClassHasResults check
// and the state keeps its -7 instead of becoming 0.
TEST_F(HydrocarbonWater, StreamWithoutTheObjectGetsNothing) {
  Open(Database(kDecProp));
  Write(3, "S2");
  EXPECT_THAT(Entries(), IsEmpty());
  EXPECT_EQ(Context().stream.secondLiquidRate, kUntouched);
  EXPECT_THAT(CommentLines(), ElementsAre("ClassHasResults: SrDecProp(S2) = False"));
}

}  // namespace
}  // namespace qxsim::testing
