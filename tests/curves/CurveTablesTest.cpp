// The curve row tables: no name twice within a set, every row reaches the
// result set of a curve that holds every attribute, and every attribute is
// one the example database declares for its calculated curves.
#include <fstream>
#include <set>
#include <span>

#include "curves/CurveFixture.h"

namespace qxsim::testing {
namespace {

using ::testing::IsEmpty;

std::vector<CurvePointRow> AllPointRows() {
  std::vector<CurvePointRow> rows(kCurvePointRows.begin(), kCurvePointRows.end());
  rows.insert(rows.end(), kCurveSolidRows.begin(), kCurveSolidRows.end());
  rows.insert(rows.end(), kCurveClosingPointRows.begin(), kCurveClosingPointRows.end());
  return rows;
}

// The phase pairs one curve is written with, at either compatibility level.
std::vector<PhasePairRow> PairRowsAtLevel(int16_t level) {
  std::vector<PhasePairRow> rows{FractionPairRow(level)};
  rows.insert(rows.end(), kPhasePairRows.begin(), kPhasePairRows.end());
  return rows;
}

template <class Row>
std::vector<std::string> Repeated(const std::vector<Row>& rows, std::string_view Row::*field) {
  std::set<std::string_view> seen;
  std::vector<std::string> repeated;
  for (const Row& row : rows)
    if (!seen.insert(row.*field).second) repeated.emplace_back(row.*field);
  return repeated;
}

TEST(CurveTables, NoAttributeOrResultWordTwiceWithinASet) {
  const auto points = AllPointRows();
  EXPECT_THAT(Repeated(points, &CurvePointRow::attribute), IsEmpty());
  EXPECT_THAT(Repeated(points, &CurvePointRow::word), IsEmpty());
  for (int16_t level : {int16_t{0}, int16_t{1}}) {
    SCOPED_TRACE(level);
    const auto pairs = PairRowsAtLevel(level);
    EXPECT_THAT(Repeated(pairs, &PhasePairRow::attribute), IsEmpty());
    EXPECT_THAT(Repeated(pairs, &PhasePairRow::word), IsEmpty());
  }
  // The level changes the attribute read, never the name written.
  EXPECT_NE(FractionPairRow(0).attribute, FractionPairRow(1).attribute);
  EXPECT_EQ(FractionPairRow(0).word, FractionPairRow(1).word);
}

// A curve with two points that holds a value for every attribute (a solid
// fraction above zero, weights that are not zero).
std::string FullCurve() {
  Json curve{{"NumberOfPoints", 2}, {"EnthalpyTotal", {2.0, 1.0}}, {"FractionSolid", {0.0, 0.5}},
             {"MWWetLV", {10.0, 20.0, 10.0, 20.0}}};
  for (const CurvePointRow& row : AllPointRows())
    if (!curve.contains(std::string(row.attribute)))
      curve[std::string(row.attribute)] = {0.5, 0.25};
  for (const PhasePairRow& row : PairRowsAtLevel(1))
    if (!curve.contains(std::string(row.attribute)))
      curve[std::string(row.attribute)] = {0.5, 0.25, 0.5, 0.25};
  return Json{{"A1.X(0)", curve}}.dump();
}

using CurveTablesRun = CurveRun;

TEST_F(CurveTablesRun, EveryRowReachesTheResultSetOfAFullCurve) {
  Open(CurveRunJson(R"j({"A1": {"StreamID": ["S1"]}})j", FullCurve()));
  const auto results = Curves("S1", "STREAM");

  std::multiset<std::string> expected{"HotSideCurves(1).CURVENAME"};
  for (const CurvePointRow& row : AllPointRows())
    for (const char* point : {"(1)", "(2)"})
      expected.insert("HotSideCurves(1)." + std::string(row.word) + point);
  for (const PhasePairRow& row : PairRowsAtLevel(1)) {
    const bool mass = row.basis == PairBasis::MassBasis;
    for (const char* phase : {"_Vapor", "_Liquid"})
      for (const char* point : {"(1)", "(2)"})
        expected.insert("HotSideCurves(1)." + std::string(row.word) + phase +
                        (mass ? "MassBasis" : "") + point);
  }
  const auto names = EntryNames(*results);
  EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()), expected);
}

TEST(CurveTables, EveryAttributeIsDeclaredByTheExampleDatabase) {
  std::ifstream in(std::string(QXSIM_SOURCE_DIR) + "/examples/sample.prz");
  ASSERT_TRUE(in) << "examples/sample.prz is missing";
  const Json sample = Json::parse(in);
  const Json& declared = sample.at("schema").at("HcurveCalc");

  std::vector<std::string> undeclared;
  auto check = [&](std::string_view attribute) {
    if (!declared.contains(std::string(attribute))) undeclared.emplace_back(attribute);
  };
  check("NumberOfPoints");
  for (const CurvePointRow& row : AllPointRows()) check(row.attribute);
  for (int16_t level : {int16_t{0}, int16_t{1}}) check(FractionPairRow(level).attribute);
  for (const PhasePairRow& row : kPhasePairRows) check(row.attribute);
  check(kPairMolWeightAttribute);
  EXPECT_THAT(undeclared, IsEmpty());

  const Json& input = sample.at("schema").at("HcurveIn");
  EXPECT_TRUE(input.contains("StreamID"));
  EXPECT_TRUE(input.contains("UnitID"));
}

}  // namespace
}  // namespace qxsim::testing
