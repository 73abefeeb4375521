// One whole stream from a small stand-in database: every entry of the
// stream name, conditions, bulk, vapour and liquid properties and liquid
// totals, exactly (name, value, units, qualifier), in order, and the listing
// of the result set in the log.
#include <algorithm>

#include "StreamFixture.h"

namespace qxsim::testing {
namespace {

using ::testing::ElementsAreArray;

// Vapour and the first liquid only (water fraction 0: phase mode 1, prefix
// "L1"). Values are exact in a single, so the expected texts below are the
// plain arithmetic of the values shown. BulkViscosity is declared but not
// held (missing); every attribute not written here is declared the same way.
constexpr const char* kGoldenRun = R"({
  "schema": {
    "Stream": {"Temperature": ["DOUBLE", "TEMP"], "Pressure": ["DOUBLE", "PRES"],
               "TotalMolarRate": ["DOUBLE", "MRAT"], "InertWeightRate": ["DOUBLE", "WRAT"],
               "TotalMolarEnthalpy": ["DOUBLE", "ENTH"], "TotalMolarEntropy": ["DOUBLE", "ENTR"]},
    "SrBulkProp": {"BulkMwOfPhase": ["REAL", "MOLW"], "BulkCritTemp": ["REAL", "TEMP"],
                   "BulkDensityAct": ["REAL", "DENS"], "BulkCP": ["REAL", "HCAP"],
                   "BulkViscosity": ["REAL", "VISC"], "VapMoleRate": "REAL",
                   "VapEnthalpy": ["REAL", "ENTH"], "VapEntropy": ["REAL", "ENTR"],
                   "VapMwOfPhase": ["REAL", "MOLW"], "VapDensityAct": ["REAL", "DENS"],
                   "VapCP": ["REAL", "HCAP"], "LiqMoleRate": ["REAL", "MRAT"],
                   "LiqEnthalpy": ["REAL", "ENTH"], "LiqEntropy": ["REAL", "ENTR"],
                   "LiqMwOfPhase": ["REAL", "MOLW"], "LiqCP": ["REAL", "HCAP"],
                   "LiqDensityAct": ["REAL", "DENS"], "LiqDensityStd": ["REAL", "DENS"],
                   "LiqViscosity": ["REAL", "VISC"]}
  },
  "classes": {
    "StreamIn": {"S1": {"StreamName": "FEED"}},
    "Stream": {"S1": {"Temperature": 300.0, "Pressure": 100.0, "TotalMolarRate": 10.0,
                      "VaporFraction": 0.6, "LiquidFraction": 0.4, "WaterFraction": 0.0,
                      "InertWeightRate": 0.0, "SolidFraction": 0.0,
                      "TotalMolarEnthalpy": -2000.0, "TotalMolarEntropy": -20.0,
                      "StreamThermoMethod": ""}},
    "SrBulkProp": {"S1": {"BulkMwOfPhase": 20, "BulkCritTemp": 190.5, "BulkDensityAct": 50,
                          "BulkCP": 40,
                          "VapMoleRate": 6, "VapEnthalpy": 1000, "VapEntropy": -5,
                          "VapMwOfPhase": 16, "VapDensityAct": 0.5, "VapCritZFactor": 0.9,
                          "VapCP": 32,
                          "LiqMoleRate": 4, "LiqEnthalpy": -5000, "LiqEntropy": -40,
                          "LiqMwOfPhase": 50, "LiqCP": 100, "LiqDensityAct": 500,
                          "LiqCritZFactor": 0.01, "LiqDensityStd": 400, "LiqViscosity": 0.25}},
    "StreamCalc": {"S1": {}}
  }
})";

// Z = M·P / (T·8.314·D): vapour 16·100/(300·8.314·0.5), liquid
// 50·100/(300·8.314·500), to 15 significant digits.
const std::vector<Entry> kGolden = {
    {"StreamName", "FEED", "", ""},
    {"Temperature", "300", "TEMP", ""},
    {"Pressure", "100", "PRES", ""},
    {"TotalMolarRate", "10", "MRAT", ""},
    {"VaporFraction", "0.6", "", ""},
    {"LiquidFraction", " 0.4", "", ""},
    {"InertWeightRate", "0", "WRAT", ""},
    {"SolidFraction", "0", "", ""},
    {"TotalMolarEnthalpy", "-2000", "ENTH", ""},
    {"TotalMolarEntropy", "-20", "ENTR", ""},
    {"TotalEnthalpyRate", "-20000", "", ""},
    {"BulkMwOfPhase", "20", "MOLW", ""},
    {"TotalMassRate", " 200", "", ""},
    {"TotalMassEnthalpy", "-100", "", ""},
    {"TotalMassEntropy", "-1", "", ""},
    {"BulkCritTemp", "190.5", "TEMP", ""},
    {"BulkDensityAct", "50", "DENS", ""},
    {"BulkDensityMole", " 2.5", "", ""},
    {"TotalVolumeRate", " 4", "", ""},
    {"BulkCP", "40", "HCAP", ""},
    {"BulkCPWt", " 2", "", ""},
    {"VapMoleRate", "6", "MRAT", ""},
    {"VapEnthalpy", "1000", "ENTH", ""},
    {"VapEntropy", "-5", "ENTR", ""},
    {"VapMwOfPhase", "16", "MOLW", ""},
    {"VapMassRate", " 96", "", ""},
    {"VapMassEnthalpy", " 62.5", "", ""},
    {"VapMassEntropy", "-0.3125", "", ""},
    {"VapDensityAct", "0.5", "DENS", ""},
    {"VapDensityMole", " 0.03125", "", ""},
    {"VapVolumeRate", " 192", "", ""},
    {"VapCritZFactor", " 1.28297650549274", "", ""},
    {"VapStdVolRate", " 142.1448", "", ""},
    {"VapCP", "32", "HCAP", ""},
    {"VapCPWt", " 2", "", ""},
    {"L1MoleRate", "4", "MRAT", ""},
    {"L1Enthalpy", "-5000", "ENTH", ""},
    {"L1Entropy", "-40", "ENTR", ""},
    {"L1MwOfPhase", "50", "MOLW", ""},
    {"L1MassEnthalpy", "-100", "", ""},
    {"L1MassEntropy", "-0.8", "", ""},
    {"L1CP", "100", "HCAP", ""},
    {"L1CPWt", " 2", "", ""},
    {"L1DensityAct", "500", "DENS", ""},
    {"L1DensityMole", " 10", "", ""},
    {"L1CritZFactor", " 0.00400930157966482", "", ""},
    {"L1DensityStd", "400", "DENS", ""},
    {"L1Viscosity", "0.25", "VISC", ""},
    {"L1MassRate", " 200", "", ""},
    {"L1VolumeRate", " 0.4", "", ""},
    {"L1StdVolRate", " 0.5", "", ""},
};

// Opens the golden run afresh for each test, since gtest builds a new fixture object per TEST_F,
// so no test sees the entries or log of another.
class GoldenStream : public StreamFixture {
 public:
  void SetUp() override {
    // The base set-up comes first because it registers the simulated server and prepares the
    // reader fixture that open() relies on.
    StreamFixture::SetUp();
    json run = json::parse(kGoldenRun);
    // Adds only attributes the schema lacks, so the entries written with units, such as
    // Temperature as ["DOUBLE", "TEMP"], stay as they are. It must run before open(), which writes
    // the JSON out as text.
    declareAll(run);
    open(run);
  }
};

TEST_F(GoldenStream, EveryEntryInOrder) {
  // Entries compare as exact text, so the leading blank in " 200" counts. The derived rows can be
  // checked by hand: mass rate 10·20 = 200, mass enthalpy -2000/20 = -100, molar density 50/20 =
  // 2.5, volume rate 200/50 = 4. The held VapCritZFactor of 0.9 must not appear; the calculated
  // 1.28297650549274 stands in its place. A null result set yields an empty list and fails here
  // too.
  EXPECT_THAT(results("S1"), ElementsAreArray(kGolden));
  // calls() gives -1 when there is no application or database, so 0 also shows that a database was
  // reached.
  EXPECT_EQ(calls("CalculateStreamProps"), 0) << "the bulk density was there";
}

TEST_F(GoldenStream, TheStateKeepsWhatLaterTransfersNeed) {
  // Called for its effect on Context().stream; the returned entries are not needed.
  results("S1");
  const StreamState& s = Context().stream;
  // Plain equality needs no tolerance, as the numbers compared here are whole and held exactly in
  // floating point.
  EXPECT_EQ(s.temperature, 300);
  EXPECT_EQ(s.pressure, 100);
  EXPECT_EQ(s.totalMolarRate, 10);
  // The phase rates come from VapMoleRate and LiqMoleRate, and 6 + 4 gives the total of 10.
  EXPECT_EQ(s.vapourMolarRate, 6);
  EXPECT_EQ(s.firstLiquidRate, 4);
  // The run has no second liquid, so its rate must read zero.
  EXPECT_EQ(s.secondLiquidRate, 0);
  EXPECT_EQ(s.totalMolarEnthalpy, -2000);
  EXPECT_EQ(s.totalMolarEntropy, -20);
  // The liquid totals rest on these three values: 4·50 = 200 for mass, then 200/500 = 0.4 and
  // 200/400 = 0.5 for the actual and standard volumes.
  EXPECT_EQ(s.liquidMolWeight, 50);
  EXPECT_EQ(s.liquidActualDensity, 500);
  EXPECT_EQ(s.liquidStandardDensity, 400);
  EXPECT_EQ(s.phaseMode, 1);
  // The prefix replaces "Liq" in entry names, so LiqEnthalpy is listed as L1Enthalpy.
  EXPECT_EQ(s.liquidPrefix, "L1");
}

// The request ends by listing every entry, in order, after its heading.
TEST_F(GoldenStream, TheLogListsTheResultSetLast) {
  results("S1");
  const std::vector<std::string> log = commentsSinceMark();
  // open() marks the log after the run is opened, so the request's own heading is the first
  // comment line.
  EXPECT_EQ(log.front(), " GetStreamResults for S1");
  const auto heading = std::find(log.begin(), log.end(), " Results for Stream S1 <<<");
  // Stops the test before the iterator is dereferenced below.
  ASSERT_NE(heading, log.end());
  // The distance counts the heading itself, so 51 entries make 52 lines. Equality also proves that
  // no comment follows the list, and keeps the offsets below in range.
  ASSERT_EQ(static_cast<size_t>(log.end() - heading), kGolden.size() + 1);
  // Each line reads name = value(units), with empty brackets when there are no units.
  EXPECT_EQ(*(heading + 1), "    StreamName = FEED()");
  EXPECT_EQ(*(heading + 2), "    Temperature = 300(TEMP)");
  // The second blank after the equals sign belongs to the value " 0.4".
  EXPECT_EQ(*(heading + 6), "    LiquidFraction =  0.4()");
  EXPECT_EQ(log.back(), "    L1StdVolRate =  0.5()");
}

}  // namespace
}  // namespace qxsim::testing
