// Reading the report's shapes out of flat result entries: indexed groups and
// heating and cooling curves, with absent values kept absent.
#include "qxsimread/report/RunModel.h"

#include <gtest/gtest.h>

namespace qxsim::report {
namespace {

TEST(RunModel, SplitsIndexedNames) {
  // A name splits when it reads as the prefix, digits in parentheses, a dot and a non-empty rest:
  // Stage(12).VaporMolarCp gives 12 and VaporMolarCp. Only the first index is taken off, so the
  // one in Temperature(4) stays in the rest. Each refused row breaks one part of that form.
  struct {
    const char* name;
    const char* prefix;
    bool ok;
    int index;
    const char* rest;
  } const cases[] = {
      {"Stage(3).Pressure", "Stage", true, 3, "Pressure"},
      {"Stage(12).VaporMolarCp", "Stage", true, 12, "VaporMolarCp"},
      {"PumpAround(1).TrayFrom", "PumpAround", true, 1, "TrayFrom"},
      {"HotSideCurves(2).Temperature(4)", "HotSideCurves", true, 2, "Temperature(4)"},
      {"Stage3.Pressure", "Stage", false, 0, ""},
      {"Stage().Pressure", "Stage", false, 0, ""},
      {"Stage(x).Pressure", "Stage", false, 0, ""},
      {"Stage(-1).Pressure", "Stage", false, 0, ""},
      {"Stage(3)Pressure", "Stage", false, 0, ""},
      {"Stage(3).", "Stage", false, 0, ""},
      {"SideStripper(2).TopTray", "Stage", false, 0, ""},
  };
  for (const auto& c : cases) {
    int i = 0;
    // A string_view owns no text, so what it points to must outlive the comparison; the literals
    // in the table do.
    std::string_view rest;
    EXPECT_EQ(splitIndexed(c.name, c.prefix, i, rest), c.ok) << c.name;
    // For a refused name only the return value counts. The 0 and the empty rest in those rows are
    // fillers, and what the call leaves in its outputs is not laid down.
    if (c.ok) {
      EXPECT_EQ(i, c.index) << c.name;
      EXPECT_EQ(rest, c.rest) << c.name;
    }
  }
}

TEST(RunModel, StageTableKeepsGapsAndLeavesCompositionsOut) {
  const std::vector<Entry> entries = {
      {"NumberOfTrays", "3", "", ""},
      {"Stage(1).Temperature", "318.45", "TEMP", ""},
      {"Stage(3).Temperature", " 340.5", "TEMP", ""},
      {"Stage(1).Pressure", "1600", "PRES", ""},
      {"Stage(2).Pressure", "1610", "PRES", ""},
      {"Stage(3).Pressure", "1620", "PRES", ""},
      {"Stage(1).VaporMoleFrac", "0.18", "", "METHANE"},  // per component: not a profile
      {"Stage(1).CompRefName", "METHANE", "!RefName", "METHANE"},
  };
  const IndexedTable t = indexedTable(entries, "Stage");
  // The words come in the order of their first entry, not by alphabet: Temperature is met before
  // Pressure. NumberOfTrays has no index and gives no word.
  EXPECT_EQ(t.words, (std::vector<std::string>{"Temperature", "Pressure"}));
  EXPECT_EQ(t.units.at("Temperature"), "TEMP");
  // Stage 2 is named only by its pressure and still gets a row, so a row needs just one word.
  ASSERT_EQ(t.rows.size(), 3u);
  // A profile has one point per row, with the stage number as x and an optional y. Because the gap
  // keeps its place, temps[2] is stage 3 and not the second temperature found.
  const auto temps = t.profile("Temperature");
  ASSERT_EQ(temps.size(), 3u);
  EXPECT_EQ(temps[0].y, 318.45);
  EXPECT_FALSE(temps[1].y.has_value());  // stage 2 has no temperature: none, not zero
  EXPECT_EQ(temps[1].x, 2.0);
  EXPECT_EQ(temps[2].y, 340.5);          // the writers' leading blank is no obstacle
}

TEST(RunModel, ColumnSectionsByTheirTrays) {
  const std::vector<Entry> entries = {
      {"NumberOfUnits", "3", "", ""},
      {"TopTray", " 1", "", ""},
      {"BtmTray", " 8", "", ""},
      {"SideStripper(2).TopTray", " 9", "", ""},
      {"SideStripper(2).BtmTray", " 10", "", ""},
      {"SideRectifier(3).BtmTray", " 12", "", ""},  // its top tray is missing: no section
      {"SideColumn(4).TopTray", " 15", "", ""},      // numbered bottom up
      {"SideColumn(4).BtmTray", " 13", "", ""},
      {"Stage(1).TopTray", "1", "", ""},             // not a section's
  };
  const std::vector<ColumnSection> s = columnSections(entries);
  ASSERT_EQ(s.size(), 3u);
  // A TopTray and BtmTray without an index make the main column, which comes first. The label of a
  // side section joins its kind and the index in its name, so SideStripper(2) becomes Side
  // stripper 2.
  EXPECT_EQ(s[0].label, "Main column");
  EXPECT_EQ(std::make_pair(s[0].top, s[0].bottom), std::make_pair(1, 8));
  EXPECT_EQ(s[1].label, "Side stripper 2");
  EXPECT_EQ(std::make_pair(s[1].top, s[1].bottom), std::make_pair(9, 10));
  EXPECT_EQ(s[2].label, "Side column 4");
  // The smaller tray number becomes the top whichever entry held it: TopTray 15 and BtmTray 13
  // give 13 to 15.
  EXPECT_EQ(std::make_pair(s[2].top, s[2].bottom), std::make_pair(13, 15));
  // The main column needs both of its trays too; a top tray alone gives no section.
  EXPECT_TRUE(columnSections({{"TopTray", "1", "", ""}}).empty());
}

TEST(RunModel, HeatCurvesBySideWithDutyFromTheFirstEnthalpy) {
  const std::vector<Entry> entries = {
      {"Temperature", "305", "TEMP", ""},
      {"ColdSideCurves(1).CURVENAME", "HC1.S7(0)", "", ""},
      {"ColdSideCurves(1).Temperature(1)", "250", "TEMP", ""},
      {"ColdSideCurves(1).Temperature(2)", "260", "TEMP", ""},
      {"ColdSideCurves(1).EnthalpyTotal(1)", "-5000", "ENTH", ""},
      {"ColdSideCurves(1).EnthalpyTotal(2)", "-4000", "ENTH", ""},
      {"HotSideCurves(1).CURVENAME", "HC3.S1(0)", "", ""},
      {"HotSideCurves(1).Temperature(1)", "305.15", "TEMP", ""},
      {"HotSideCurves(1).Temperature(2)", "295.15", "TEMP", ""},
      {"HotSideCurves(1).Temperature(3)", "285.15", "TEMP", ""},
      {"HotSideCurves(1).EnthalpyTotal(1)", "-3000", "ENTH", ""},
      {"HotSideCurves(1).EnthalpyTotal(3)", "-5500", "ENTH", ""},
      {"HotSideCurves(1).Fraction_VaporMassBasis(1)", "0.6", "", ""},
  };
  const auto curves = heatCurvesOf(entries);
  ASSERT_EQ(curves.size(), 2u);
  // The cold entries stand first in the input, yet the hot curve is expected first: the result is
  // ordered by side. The bare Temperature entry has no curve index and makes no curve.
  const HeatCurve& hot = curves[0];
  const HeatCurve& cold = curves[1];
  EXPECT_TRUE(hot.hot);
  EXPECT_EQ(hot.name, "HC3.S1(0)");
  // The temperatures reach point 3, so the curve has three points, although only two enthalpies
  // and one fraction are given.
  EXPECT_EQ(hot.points, 3);
  EXPECT_EQ(hot.units.at("Temperature"), "TEMP");
  EXPECT_FALSE(cold.hot);
  EXPECT_EQ(cold.label(), "Cold side 1 (HC1.S7(0))");

  // Hot: enthalpy given off from point 1; point 2 has no enthalpy, so no duty.
  const auto hotDuty = cumulativeDuty(hot);
  ASSERT_EQ(hotDuty.size(), 3u);
  // Duty is counted from the enthalpy of point 1, with the sign turned on the hot side so that it
  // grows: from -3000 to -5500 gives 2500. On the cold side -5000 to -4000 gives 1000.
  EXPECT_EQ(hotDuty[0], 0.0);
  EXPECT_FALSE(hotDuty[1].has_value());
  EXPECT_EQ(hotDuty[2], 2500.0);
  // Cold: enthalpy taken up, also counted upwards.
  EXPECT_EQ(cumulativeDuty(cold)[1], 1000.0);

  const auto points = againstDuty(hot, "Temperature");
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[2].x, 2500.0);
  EXPECT_EQ(points[2].y, 285.15);
  // Point 2 has a temperature but no duty. It keeps its place with an empty x, so the positions
  // still match the point numbers.
  EXPECT_FALSE(points[1].x.has_value());
  // A word the curve lacks beyond its first point is missing there.
  const auto fraction = againstDuty(hot, "Fraction_VaporMassBasis");
  EXPECT_EQ(fraction[0].y, 0.6);
  EXPECT_FALSE(fraction[2].y.has_value());
}

TEST(RunModel, CurveWithoutEnthalpyHasNoDuty) {
  const std::vector<Entry> entries = {{"HotSideCurves(1).Temperature(1)", "300", "TEMP", ""},
                                      {"HotSideCurves(1).Temperature(2)", "290", "TEMP", ""}};
  const auto curves = heatCurvesOf(entries);
  ASSERT_EQ(curves.size(), 1u);
  // Without an enthalpy there is nothing to count from, so not even the first point gets the 0.0
  // it has on a curve with enthalpies.
  for (const auto& d : cumulativeDuty(curves[0])) EXPECT_FALSE(d.has_value());
}

}  // namespace
}  // namespace qxsim::report
