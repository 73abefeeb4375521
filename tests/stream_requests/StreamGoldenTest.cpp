// One whole stream from a small stand-in database: every entry of the
// stream name, conditions, bulk, vapour and liquid properties and liquid
// totals, exactly (name, value, units, qualifier), in order, and the listing
// of the result set in the log.
#include <algorithm>

#include "StreamFixture.h"

namespace qxsim::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// Vapour and the first liquid only (water fraction 0: phase mode 1, prefix
// "L1"). Every attribute is declared here by hand, so a misspelt attribute in
// a transfer raises instead of reading as missing, and every one is held
// except BulkViscosity (declared, missing). Values are exact in a single, so
// the expected texts below are the plain arithmetic of the values shown.
constexpr const char* kGoldenRun = R"({
  "schema": {
    "StreamIn": {"StreamName": "STRING"},
    "Stream": {"Temperature": ["DOUBLE", "TEMP"], "Pressure": ["DOUBLE", "PRES"],
               "TotalMolarRate": ["DOUBLE", "MRAT"], "VaporFraction": "DOUBLE",
               "LiquidFraction": "DOUBLE", "WaterFraction": "DOUBLE",
               "InertWeightRate": ["DOUBLE", "WRAT"], "SolidFraction": "DOUBLE",
               "TotalMolarEnthalpy": ["DOUBLE", "ENTH"], "TotalMolarEntropy": ["DOUBLE", "ENTR"],
               "StreamThermoMethod": "STRING"},
    "SrBulkProp": {
      "BulkMwOfPhase": ["REAL", "MOLW"], "BulkAccenFactor": "REAL",
      "BulkCritTemp": ["REAL", "TEMP"], "BulkCritPres": ["REAL", "PRES"],
      "BulkCritVolume": ["REAL", "MVOL"], "BulkDensityAct": ["REAL", "DENS"],
      "BulkDensityStd": ["REAL", "DENS"], "BulkThermalCond": ["REAL", "COND"],
      "BulkNBPMole": ["REAL", "TEMP"], "BulkNBPWt": ["REAL", "TEMP"], "BulkNBPVol": ["REAL", "TEMP"],
      "BulkUOPKvalue": "REAL", "BulkTrueVapPres": ["REAL", "PRES"],
      "BulkReidVapPresN": ["REAL", "PRES"], "BulkReidVapPresC": ["REAL", "PRES"],
      "BulkReidVapPres3": ["REAL", "PRES"], "BulkReidVapPres4": ["REAL", "PRES"],
      "BulkReidVapPres5": ["REAL", "PRES"], "BulkReidVapPres6": ["REAL", "PRES"],
      "BulkReidVapPres7": ["REAL", "PRES"], "BulkGrossHeatValue": ["REAL", "ENTH"],
      "BulkLowerHeatValue": ["REAL", "ENTH"], "BulkWobbeIndex": ["REAL", "ENTH"],
      "BulkC2Plus": "REAL", "BulkC3Plus": "REAL", "BulkCV": ["REAL", "HCAP"],
      "BulkCP": ["REAL", "HCAP"], "BulkCPCVRatio": "REAL", "BulkPH": "REAL",
      "BulkViscosity": ["REAL", "VISC"], "BulkSurfTension": ["REAL", "SURF"],
      "VapMoleRate": "REAL", "VapEnthalpy": ["REAL", "ENTH"], "VapEntropy": ["REAL", "ENTR"],
      "VapMwOfPhase": ["REAL", "MOLW"], "VapAccenFactor": "REAL", "VapCritTemp": ["REAL", "TEMP"],
      "VapCritPres": ["REAL", "PRES"], "VapCritVolume": ["REAL", "MVOL"],
      "VapDensityAct": ["REAL", "DENS"], "VapCritZFactor": "REAL",
      "VapDensityStd": ["REAL", "DENS"], "VapNBPMole": ["REAL", "TEMP"],
      "VapNBPWt": ["REAL", "TEMP"], "VapNBPVol": ["REAL", "TEMP"], "VapCV": ["REAL", "HCAP"],
      "VapCP": ["REAL", "HCAP"], "VapCPCVRatio": "REAL", "VapViscosity": ["REAL", "VISC"],
      "VapThermalCond": ["REAL", "COND"], "VapTemp": ["REAL", "TEMP"],
      "VapPres": ["REAL", "PRES"], "VapSurfTension": ["REAL", "SURF"],
      "LiqMoleRate": ["REAL", "MRAT"], "LiqEnthalpy": ["REAL", "ENTH"],
      "LiqEntropy": ["REAL", "ENTR"], "LiqMwOfPhase": ["REAL", "MOLW"], "LiqAccenFactor": "REAL",
      "LiqCritTemp": ["REAL", "TEMP"], "LiqCritPres": ["REAL", "PRES"],
      "LiqCritVolume": ["REAL", "MVOL"], "LiqCP": ["REAL", "HCAP"],
      "LiqDensityAct": ["REAL", "DENS"], "LiqCritZFactor": "REAL",
      "LiqDensityStd": ["REAL", "DENS"], "LiqNBPMole": ["REAL", "TEMP"],
      "LiqNBPWt": ["REAL", "TEMP"], "LiqNBPVol": ["REAL", "TEMP"],
      "LiqThermalCond": ["REAL", "COND"], "LiqViscosity": ["REAL", "VISC"],
      "LiqSurfTension": ["REAL", "SURF"], "LiqTemp": ["REAL", "TEMP"], "LiqPres": ["REAL", "PRES"]}
  },
  "classes": {
    "StreamIn": {"S1": {"StreamName": "FEED"}},
    "Stream": {"S1": {"Temperature": 300.0, "Pressure": 100.0, "TotalMolarRate": 10.0,
                      "VaporFraction": 0.6, "LiquidFraction": 0.4, "WaterFraction": 0.0,
                      "InertWeightRate": 0.0, "SolidFraction": 0.0,
                      "TotalMolarEnthalpy": -2000.0, "TotalMolarEntropy": -20.0,
                      "StreamThermoMethod": ""}},
    "SrBulkProp": {"S1": {
      "BulkMwOfPhase": 20, "BulkAccenFactor": 0.125, "BulkCritTemp": 190.5,
      "BulkCritPres": 4600, "BulkCritVolume": 0.0625, "BulkDensityAct": 50,
      "BulkDensityStd": 300, "BulkThermalCond": 0.03125, "BulkNBPMole": 111.5,
      "BulkNBPWt": 112.5, "BulkNBPVol": 113.5, "BulkUOPKvalue": 19.5, "BulkTrueVapPres": 3500,
      "BulkReidVapPresN": 800, "BulkReidVapPresC": 801, "BulkReidVapPres3": 803,
      "BulkReidVapPres4": 804, "BulkReidVapPres5": 805, "BulkReidVapPres6": 806,
      "BulkReidVapPres7": 807, "BulkGrossHeatValue": 890000, "BulkLowerHeatValue": 802000,
      "BulkWobbeIndex": 53000, "BulkC2Plus": 0.25, "BulkC3Plus": 0.125, "BulkCV": 32,
      "BulkCP": 40, "BulkCPCVRatio": 1.25, "BulkPH": 7, "BulkSurfTension": 0.015625,
      "VapMoleRate": 6, "VapEnthalpy": 1000, "VapEntropy": -5, "VapMwOfPhase": 16,
      "VapAccenFactor": 0.0078125, "VapCritTemp": 191.5, "VapCritPres": 4601,
      "VapCritVolume": 0.09375, "VapDensityAct": 0.5, "VapCritZFactor": 0.875,
      "VapDensityStd": 0.6875, "VapNBPMole": 110.5, "VapNBPWt": 110.25, "VapNBPVol": 110.75,
      "VapCV": 24, "VapCP": 32, "VapCPCVRatio": 1.3125, "VapViscosity": 0.01171875,
      "VapThermalCond": 0.03125, "VapTemp": 300, "VapPres": 100, "VapSurfTension": 0,
      "LiqMoleRate": 4, "LiqEnthalpy": -5000, "LiqEntropy": -40, "LiqMwOfPhase": 50,
      "LiqAccenFactor": 0.25, "LiqCritTemp": 370.5, "LiqCritPres": 4250,
      "LiqCritVolume": 0.1875, "LiqCP": 100, "LiqDensityAct": 500, "LiqCritZFactor": 0.015625,
      "LiqDensityStd": 400, "LiqNBPMole": 230.5, "LiqNBPWt": 231.5, "LiqNBPVol": 232.5,
      "LiqThermalCond": 0.09375, "LiqViscosity": 0.25, "LiqSurfTension": 0.0078125,
      "LiqTemp": 300, "LiqPres": 100}},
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
    // whole stream
    {"BulkMwOfPhase", "20", "MOLW", ""},
    {"TotalMassRate", " 200", "", ""},
    {"TotalMassEnthalpy", "-100", "", ""},
    {"TotalMassEntropy", "-1", "", ""},
    {"BulkAccenFactor", "0.125", "", ""},
    {"BulkCritTemp", "190.5", "TEMP", ""},
    {"BulkCritPres", "4600", "PRES", ""},
    {"BulkCritVolume", "0.0625", "MVOL", ""},
    {"BulkDensityAct", "50", "DENS", ""},
    {"BulkDensityMole", " 2.5", "", ""},
    {"TotalVolumeRate", " 4", "", ""},
    {"BulkDensityStd", "300", "DENS", ""},
    {"BulkThermalCond", "0.03125", "COND", ""},
    {"BulkNBPMole", "111.5", "TEMP", ""},
    {"BulkNBPWt", "112.5", "TEMP", ""},
    {"BulkNBPVol", "113.5", "TEMP", ""},
    {"BulkUOPKvalue", "19.5", "", ""},
    {"BulkTrueVapPres", "3500", "PRES", ""},
    {"BulkReidVapPresN", "800", "PRES", ""},
    {"BulkReidVapPresC", "801", "PRES", ""},
    {"BulkReidVapPres3", "803", "PRES", ""},
    {"BulkReidVapPres4", "804", "PRES", ""},
    {"BulkReidVapPres5", "805", "PRES", ""},
    {"BulkReidVapPres6", "806", "PRES", ""},
    {"BulkReidVapPres7", "807", "PRES", ""},
    {"BulkGrossHeatValue", "890000", "ENTH", ""},
    {"BulkLowerHeatValue", "802000", "ENTH", ""},
    {"BulkWobbeIndex", "53000", "ENTH", ""},
    {"BulkC2Plus", "0.25", "", ""},
    {"BulkC3Plus", "0.125", "", ""},
    {"BulkCV", "32", "HCAP", ""},
    {"BulkCP", "40", "HCAP", ""},
    {"BulkCPWt", " 2", "", ""},
    {"BulkCPCVRatio", "1.25", "", ""},
    {"BulkPH", "7", "", ""},
    {"BulkSurfTension", "0.015625", "SURF", ""},
    // vapour
    {"VapMoleRate", "6", "MRAT", ""},
    {"VapEnthalpy", "1000", "ENTH", ""},
    {"VapEntropy", "-5", "ENTR", ""},
    {"VapMwOfPhase", "16", "MOLW", ""},
    {"VapMassRate", " 96", "", ""},
    {"VapMassEnthalpy", " 62.5", "", ""},
    {"VapMassEntropy", "-0.3125", "", ""},
    {"VapAccenFactor", "0.0078125", "", ""},
    {"VapCritTemp", "191.5", "TEMP", ""},
    {"VapCritPres", "4601", "PRES", ""},
    {"VapCritVolume", "0.09375", "MVOL", ""},
    {"VapDensityAct", "0.5", "DENS", ""},
    {"VapDensityMole", " 0.03125", "", ""},
    {"VapVolumeRate", " 192", "", ""},
    {"VapCritZFactor", " 1.28297650549274", "", ""},
    {"VapDensityStd", "0.6875", "DENS", ""},
    {"VapStdVolRate", " 142.1448", "", ""},
    {"VapNBPMole", "110.5", "TEMP", ""},
    {"VapNBPWt", "110.25", "TEMP", ""},
    {"VapNBPVol", "110.75", "TEMP", ""},
    {"VapCV", "24", "HCAP", ""},
    {"VapCP", "32", "HCAP", ""},
    {"VapCPWt", " 2", "", ""},
    {"VapCPCVRatio", "1.3125", "", ""},
    {"VapViscosity", "0.01171875", "VISC", ""},
    {"VapThermalCond", "0.03125", "COND", ""},
    {"VapTemp", "300", "TEMP", ""},
    {"VapPres", "100", "PRES", ""},
    {"VapSurfTension", "0", "SURF", ""},
    // first liquid
    {"L1MoleRate", "4", "MRAT", ""},
    {"L1Enthalpy", "-5000", "ENTH", ""},
    {"L1Entropy", "-40", "ENTR", ""},
    {"L1MwOfPhase", "50", "MOLW", ""},
    {"L1MassEnthalpy", "-100", "", ""},
    {"L1MassEntropy", "-0.8", "", ""},
    {"L1AccenFactor", "0.25", "", ""},
    {"L1CritTemp", "370.5", "TEMP", ""},
    {"L1CritPres", "4250", "PRES", ""},
    {"L1CritVolume", "0.1875", "MVOL", ""},
    {"L1CP", "100", "HCAP", ""},
    {"L1CPWt", " 2", "", ""},
    {"L1DensityAct", "500", "DENS", ""},
    {"L1DensityMole", " 10", "", ""},
    {"L1CritZFactor", " 0.00400930157966482", "", ""},
    {"L1DensityStd", "400", "DENS", ""},
    {"L1NBPMole", "230.5", "TEMP", ""},
    {"L1NBPWt", "231.5", "TEMP", ""},
    {"L1NBPVol", "232.5", "TEMP", ""},
    {"L1ThermalCond", "0.09375", "COND", ""},
    {"L1Viscosity", "0.25", "VISC", ""},
    {"L1SurfTension", "0.0078125", "SURF", ""},
    {"L1Temp", "300", "TEMP", ""},
    {"L1Pres", "100", "PRES", ""},
    // liquid totals, at the end of the request
    {"L1MassRate", " 200", "", ""},
    {"L1VolumeRate", " 0.4", "", ""},
    {"L1StdVolRate", " 0.5", "", ""},
};

// Each test gets a fresh fixture from GoogleTest, so the golden database is opened anew every time
// and no test sees the stream state or log of another. The tests look at the same request from
// three sides: its entries, the state it leaves behind, and its log. A change to the JSON
// therefore has to be carried into kGolden and into the numbers written out in the two tests
// below.
class GoldenStream : public StreamFixture {
 public:
  void SetUp() override {
    // This override replaces the base version, so the base set-up runs only because it is called
    // here, and it comes before Open, which is a fixture member.
    StreamFixture::SetUp();
    Open(std::string(kGoldenRun));
  }
};

// The computed entries can be checked by hand. Whole stream: mass rate 10·20 = 200, mass enthalpy
// -2000/20 = -100, volume rate 200/50 = 4, molar density 50/20 = 2.5. Vapour: mass rate 6·16 = 96,
// volume rate 96/0.5 = 192, mass entropy -5/16 = -0.3125. The two CritZFactor entries are computed
// as well: the database holds 0.875 and 0.015625 for them, but the expected texts are the
// formula's results. Changing a held weight, rate or density moves several entries at once.
TEST_F(GoldenStream, EveryEntryInOrder) {
  // The matcher compares length, order and each entry's text, so spacing counts. Values passed on
  // as read have no leading blank ("300"), while computed ones that are not negative have one ("
  // 200"); a minus sign takes that place ("-100"). A missing or additional entry fails too:
  // BulkViscosity has no value and WaterFraction is held as 0, and neither may appear, although
  // InertWeightRate and SolidFraction, also 0, must.
  EXPECT_THAT(Results("S1"), ElementsAreArray(kGolden));
  // A failed read could leave the entries intact and show only in the log, so the absence of error
  // lines is checked separately.
  EXPECT_THAT(CommentsSinceMark(), Not(Contains(HasSubstr("Error:"))));
  // BulkDensityAct is held as 50, so the request must not ask the simulator to calculate the
  // stream's properties. Taking that value out of the database would break this expectation as
  // well as the density entries.
  EXPECT_EQ(Calls("CalculateStreamProps"), 0) << "the bulk density was there";
}

// The request is run for its side effect here and the returned entries are dropped. What counts is
// the stream state in the context, which other transfers take as their input.
TEST_F(GoldenStream, TheStateKeepsWhatLaterTransfersNeed) {
  Results("S1");
  const StreamState& s = Context().stream;
  EXPECT_EQ(s.temperature, 300);
  EXPECT_EQ(s.pressure, 100);
  // The rates balance, 6 + 4 = 10, and agree with the held fractions, 10·0.6 and 10·0.4. Keep them
  // consistent when changing the database.
  EXPECT_EQ(s.totalMolarRate, 10);
  EXPECT_EQ(s.vapourMolarRate, 6);
  EXPECT_EQ(s.firstLiquidRate, 4);
  // The database has no decanted water for this stream, so the second-liquid rate must be a plain
  // 0.
  EXPECT_EQ(s.secondLiquidRate, 0);
  EXPECT_EQ(s.totalMolarEnthalpy, -2000);
  EXPECT_EQ(s.totalMolarEntropy, -20);
  // These three values, with the first-liquid rate of 4, are enough for the liquid totals that
  // close the entry list: mass rate 4·50 = 200, volume rate 200/500 = 0.4 and standard volume rate
  // 200/400 = 0.5.
  EXPECT_EQ(s.liquidMolWeight, 50);
  EXPECT_EQ(s.liquidActualDensity, 500);
  EXPECT_EQ(s.liquidStandardDensity, 400);
  // Mode and prefix belong together: mode 1 is the first liquid without free water, and "L1"
  // begins the names of its entries, as in L1MoleRate.
  EXPECT_EQ(s.phaseMode, 1);
  EXPECT_EQ(s.liquidPrefix, "L1");
}

// The request ends by listing every entry, in order, after its heading.
TEST_F(GoldenStream, TheLogListsTheResultSetLast) {
  Results("S1");
  const std::vector<std::string> log = CommentsSinceMark();
  // The request's own heading has to be the first comment after the mark, so nothing logged while
  // the database was opened may count as part of it.
  EXPECT_EQ(log.front(), " GetStreamResults for S1");
  const auto heading = std::find(log.begin(), log.end(), " Results for Stream S1 <<<");
  // An assertion that stops the test, because the lines below step forward from this iterator and
  // must not do so from end().
  ASSERT_NE(heading, log.end());
  // The heading and one line per entry must fill the log to its end, so a comment written after
  // the listing fails here. The check also makes the fixed offsets below valid. The cast avoids
  // comparing a signed distance with an unsigned size.
  ASSERT_EQ(static_cast<size_t>(log.end() - heading), kGolden.size() + 1);
  EXPECT_EQ(*(heading + 1), "    StreamName = FEED()");
  EXPECT_EQ(*(heading + 2), "    Temperature = 300(TEMP)");
  // Entry six is a value with a leading blank, hence two blanks after the equals sign. The listing
  // copies the entry's text unchanged and puts the unit in brackets, which stay empty when there
  // is none.
  EXPECT_EQ(*(heading + 6), "    LiquidFraction =  0.4()");
  EXPECT_EQ(log.back(), "    L1StdVolRate =  0.5()");
}

}  // namespace
}  // namespace qxsim::testing
