// Phase pairs: mass-basis conversion with missing values and zero weights,
// the fraction attribute by compatibility level, and a conversion that
// fails part way.
#include "curves/CurveFixture.h"

namespace qxsim::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(CurveRun, MissingValuesAndWeightsStayMissingOnAMassBasis) {
  // Three points. Read literally, the missing enthalpy at index 1 would come
  // out as -2.5E+33, the missing fraction at index 1 as 2, and the values
  // whose weight is missing (index 4, and the partner of index 5) as tiny
  // numbers; none of them may reach the host.
  Open(CurveRunJson(R"j({"A1": {"StreamID": ["S1"]}})j", R"j({"A1.X(0)": {
      "NumberOfPoints": 3,
      "MWWetLV":    [20, 40, 0, 40, -1e35, 50],
      "EnthalpyLV": [500, -1e35, 300, -1200, 700, 100],
      "FractionLV": [0.5, -1e35, 0.5, 0.5, 0.5, 0.5]}})j"));
  EXPECT_THAT(Entries(*Curves("S1", "STREAM")),
              ElementsAre("ColdSideCurves(1).CURVENAME|A1.X(0)||",
                          // 0.5·20 / (0.5·20 + 0.5·40); a zero weight gives a
                          // zero mass fraction, a zero partner weight one of 1.
                          "ColdSideCurves(1).Fraction_VaporMassBasis(1)|0.333333333333333||",
                          "ColdSideCurves(1).Fraction_VaporMassBasis(2)|0||",
                          "ColdSideCurves(1).Fraction_LiquidMassBasis(2)|1||",
                          // A zero weight gives 0 per mass.
                          "ColdSideCurves(1).Enthalpy_VaporMassBasis(1)|25|ENTH|",
                          "ColdSideCurves(1).Enthalpy_VaporMassBasis(2)|0|ENTH|",
                          "ColdSideCurves(1).Enthalpy_LiquidMassBasis(2)|-30|ENTH|",
                          "ColdSideCurves(1).Enthalpy_LiquidMassBasis(3)|2|ENTH|",
                          "ColdSideCurves(1).MWWet_Vapor(1)|20|MOLW|",
                          "ColdSideCurves(1).MWWet_Liquid(1)|40|MOLW|",
                          "ColdSideCurves(1).MWWet_Vapor(2)|0|MOLW|",
                          "ColdSideCurves(1).MWWet_Liquid(2)|40|MOLW|",
                          "ColdSideCurves(1).MWWet_Liquid(3)|50|MOLW|"));
}

TEST_F(CurveRun, ADivisionByZeroEndsOnlyThatAttribute) {
  // Both weights of point 2 are zero: the fraction of its vapour cannot be
  // formed. The fractions of point 1 stay, the enthalpies are all written.
  Open(CurveRunJson(R"j({"A1": {"StreamID": ["S1"]}})j", R"j({"A1.X(0)": {
      "NumberOfPoints": 2, "MWWetLV": [20, 40, 0, 0],
      "FractionLV": [0.5, 0.5, 0.5, 0.5], "EnthalpyLV": [100, 200, 300, 400]}})j"));
  MarkLog();
  const auto entries = Entries(*Curves("S1", "STREAM"));
  EXPECT_THAT(std::vector<std::string>(entries.begin(), entries.begin() + 7),
              ElementsAre("ColdSideCurves(1).CURVENAME|A1.X(0)||",
                          "ColdSideCurves(1).Fraction_VaporMassBasis(1)|0.333333333333333||",
                          "ColdSideCurves(1).Fraction_LiquidMassBasis(1)|0.666666666666667||",
                          "ColdSideCurves(1).Enthalpy_VaporMassBasis(1)|5|ENTH|",
                          "ColdSideCurves(1).Enthalpy_LiquidMassBasis(1)|5|ENTH|",
                          "ColdSideCurves(1).Enthalpy_VaporMassBasis(2)|0|ENTH|",
                          "ColdSideCurves(1).Enthalpy_LiquidMassBasis(2)|0|ENTH|"));
  EXPECT_THAT(LogSinceMark(), HasSubstr("The attribute (FractionLV) for object A1.X(0) defined "
                                        "on HCURVECALC can not be accessed"));
}

TEST_F(CurveRun, FractionPairsAreReadByCompatibilityLevelAndNamedAlike) {
  struct Row {
    const char* version;
    const char* read;
    const char* unread;
    const char* vapourPoint1;
  };
  const Row rows[] = {
      {"10.2", "FractionLV", "FactionLV", "1"},
      {"8.3", "FractionLV", "FactionLV", "1"},
      {"8.2", "FactionLV", "FractionLV", "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    setVersion(row.version);
    Open(CurveRunJson(R"j({"A1": {"StreamID": ["S1"]}})j", R"j({"A1.X(0)": {
        "NumberOfPoints": 1, "MWWetLV": [10, 10],
        "FractionLV": [1, 0], "FactionLV": [0, 1]}})j"));
    MarkLog();
    const auto entries = Entries(*Curves("S1", "STREAM"));
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[1], std::string("ColdSideCurves(1).Fraction_VaporMassBasis(1)|") +
                              row.vapourPoint1 + "||");
    const std::string log = LogSinceMark();
    EXPECT_THAT(log, HasSubstr(std::string("PropName=\"") + row.read + "\""));
    EXPECT_THAT(log, Not(HasSubstr(std::string("PropName=\"") + row.unread + "\"")));
  }
}

TEST_F(CurveRun, PairsAsReadKeepTheirOwnTextAndSkipMissingValues) {
  // A single keeps its own digits; a missing element leaves a gap, not a
  // shifted point number.
  Open(CurveRunJson(R"j({"A1": {"StreamID": ["S1"]}})j", R"j({"A1.X(0)": {
      "NumberOfPoints": 2,
      "SpGrDryLV": {"type": "REAL", "value": [0.1, -1e35, 0.7, 0.8]},
      "UOPKLV": {"type": "DOUBLE", "uom": "", "value": [12.1, 11.9, null, 11.5]}}})j"));
  EXPECT_THAT(Entries(*Curves("S1", "STREAM")),
              ElementsAre("ColdSideCurves(1).CURVENAME|A1.X(0)||",
                          "ColdSideCurves(1).SpGrDry_Vapor(1)|0.1||",
                          "ColdSideCurves(1).SpGrDry_Vapor(2)|0.7||",
                          "ColdSideCurves(1).SpGrDry_Liquid(2)|0.8||",
                          "ColdSideCurves(1).UOPK_Vapor(1)|12.1||",
                          "ColdSideCurves(1).UOPK_Liquid(1)|11.9||",
                          "ColdSideCurves(1).UOPK_Liquid(2)|11.5||"));
}

}  // namespace
}  // namespace qxsim::testing

namespace qxsim::testing {
namespace {

// A weight the server keeps as a single divides at the digits its text
// shows, as the replay of its trace (which holds "28.286") does; widened to
// 28.2859993 it gave 35.3531791… recorded and 35.3531782… replayed.
TEST_F(CurveRun, ASingleWeightDividesAtItsShownDigits) {
  Json doc = Json::parse(CurveRunJson(R"j({"A1": {"StreamID": ["S1"]}})j", R"j({"A1.X(0)": {
      "NumberOfPoints": 1, "MWWetLV": [28.286, 28.286], "EnthalpyLV": [1000, 2000]}})j"));
  doc["schema"]["HcurveCalc"]["MWWetLV"] = Json::array({"REAL", "MOLW"});
  Open(doc.dump());
  EXPECT_THAT(Entries(*Curves("S1", "STREAM")),
              ::testing::IsSupersetOf(
                  {"ColdSideCurves(1).Enthalpy_VaporMassBasis(1)|35.3531782507247|ENTH|",
                   "ColdSideCurves(1).Enthalpy_LiquidMassBasis(1)|70.7063565014495|ENTH|"}));
}

}  // namespace
}  // namespace qxsim::testing
