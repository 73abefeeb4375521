// The edge cases of the unit transfers on the units run: missing values
// leave out only their own entries, vectors follow their own item counts
// (not each other's, not a count attribute), and an attribute or item that
// cannot be read costs only what it must.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "BlocksFixture.h"
#include "UnitsRun.h"

namespace qxsim::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The entry names of a golden block.
std::vector<std::string> goldenNames(const std::string& id) {
  for (const GoldenBlock& g : kGoldenBlocks) {
    if (id != g.id) continue;
    std::vector<std::string> names;
    for (const std::string& line : textLines(g.entries))
      names.push_back(line.substr(0, line.find('|')));
    return names;
  }
  ADD_FAILURE() << "no golden block " << id;
  return {};
}

std::vector<std::string> without(std::vector<std::string> names,
                                 const std::vector<std::string>& left) {
  std::erase_if(names, [&](const std::string& n) {
    return std::find(left.begin(), left.end(), n) != left.end();
  });
  return names;
}

size_t countWithPrefix(const std::vector<std::string>& names, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(names.begin(), names.end(), [&](const std::string& n) {
    return n.rfind(prefix, 0) == 0;
  }));
}

using UnitEdges = BlocksFixture;

TEST_F(UnitEdges, MissingValuesLeaveOutOnlyTheirOwnEntries) {
  struct Case {
    const char* id;
    const char* like;  // the golden block it matches otherwise
    const char* tag;
    std::vector<std::string> missing;
  };
  const Case cases[] = {
      {"P2", "P1", "Pump", {"HeadCalc"}},
      {"C2", "C1", "Compressor", {"AcDutyCalc", "AcTempCalc", "AcPressDropCalc"}},
      {"X2", "X1", "Hx",
       {"UtilityTempCalc", "UtilityTempOutletCalc", "UtilityPressCalc", "UtilityFlowRate",
        "UtilityHeatValue"}},
      {"PL2", "PL1", "Pipe",
       {"SlipDensInlet", "SlipDensOutlet", "SlipLiqHoldupInlet", "SlipLiqHoldupOutlet"}},
  };
  ASSERT_NO_FATAL_FAILURE(open(kUnitsRun));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_THAT(names(c.id), ElementsAreArray(without(goldenNames(c.like), c.missing)));
    const std::string log = requestLog();
    for (const std::string& m : c.missing) {
      EXPECT_THAT(log, HasSubstr("WriteScalarAttribute: " + std::string(c.tag) + "::" + m +
                                 " is EMPTY ("));
    }
  }
}

TEST_F(UnitEdges, FlashWithEmptyEntrainmentListsGivesOnlyItsConditions) {
  ASSERT_NO_FATAL_FAILURE(open(kUnitsRun));
  EXPECT_THAT(lines("F2"), ElementsAre("TempCalc|290|TEMP|", "PressCalc|1200|PRES|",
                                       "DutyCalc|0|DUTY|", "PressGainCalc|-35|PRES|"));
  // Each list is counted on its own, the empty and the never-held alike.
  const std::string log = requestLog();
  for (const char* list : {"EntrNames", "EntrMolarRates", "EntrWeightRates"}) {
    EXPECT_THAT(log, HasSubstr(R"(Function="UnitCount" ClassName="Flash" Name="F2" PropName=")" +
                               std::string(list) + "\""));
  }
}

TEST_F(UnitEdges, LngExchangerCellAndZoneVectorsTakeTheirOwnCounts) {
  ASSERT_NO_FATAL_FAILURE(open(kUnitsRun));
  const auto got = names("L2");
  struct Case {
    const char* base;
    size_t items;
  };
  for (const Case& c : {Case{"CellDutyCalc(", 4}, Case{"CellOutletTempCalc(", 4},
                        Case{"CellPressDropCalc(", 4}, Case{"ZoneDuty(", 10},
                        Case{"ZoneHotSideTemp(", 10}, Case{"ZoneColdSideTemp(", 10}}) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(countWithPrefix(got, c.base), c.items);
    EXPECT_NE(std::find(got.begin(), got.end(), c.base + std::to_string(c.items) + ")"), got.end());
  }
  EXPECT_EQ(got.size(), 10u + 3 * 4 + 3 * 10);
}

TEST_F(UnitEdges, RigorousExchangerZonesFollowEachVectorNotTheZoneCount) {
  ASSERT_NO_FATAL_FAILURE(open(kUnitsRun));
  const auto got = names("R2");
  const auto golden = goldenNames("R1");
  const std::vector<std::string> fins = {"FinArea", "FinsPerInch", "FinThck", "FinHgt",
                                         "FinRootDia"};
  // The scalar part: the golden's 60 less the five fin entries, in order.
  std::vector<std::string> scalars;
  for (const auto& n : got)
    if (n.find('(') == std::string::npos) scalars.push_back(n);
  std::vector<std::string> goldenScalars;
  for (const auto& n : without(golden, fins))
    if (n.find('(') == std::string::npos) goldenScalars.push_back(n);
  EXPECT_EQ(goldenScalars.size(), 55u);
  EXPECT_THAT(scalars, ElementsAreArray(goldenScalars));

  // "NumOfHtTrZones" says 3; the short "ZoneFT" holds one item and is not filled up.
  EXPECT_EQ(countWithPrefix(got, "ZoneFT("), 1u);
  for (const char* zone : {"ZoneHeatDuty(", "ZoneHotTemp(", "ZoneColdTemp(", "ZoneMeanTempDiff(",
                           "ZoneHotPress(", "ZoneColdPress(", "ZoneArea(", "ZoneUVal(",
                           "ZoneTubeFilmCoeff(", "ZoneShellFilmCoeff("}) {
    EXPECT_EQ(countWithPrefix(got, zone), 3u) << zone;
  }
}

TEST_F(UnitEdges, AttributeThatCannotBeReadIsLoggedOnceAndTheRestFollow) {
  ASSERT_NO_FATAL_FAILURE(open(kUnitsRun));
  EXPECT_THAT(names("PL3"), ElementsAreArray(without(goldenNames("PL1"), {"HeatDutyCalc"})));
  const std::string log = requestLog();
  EXPECT_EQ(occurrences(log, "can not be accessed"), 1u);
  EXPECT_THAT(log, HasSubstr("The attribute (HeatDutyCalc) for object PL3 defined on PIPE can not "
                             "be accessed"));
}

TEST_F(UnitEdges, VectorItemThatCannotBeReadIsLeftOutAlone) {
  ASSERT_NO_FATAL_FAILURE(open(kUnitsRun));
  // L3 is L1 with a third cell outlet temperature, of which item 2 cannot be
  // read: the object reports it and answers empty, so items 1 and 3 stay and
  // the following vectors are whole.
  auto expected = goldenNames("L1");
  expected = without(expected, {"CellOutletTempCalc(2)"});
  expected.insert(std::find(expected.begin(), expected.end(), "CellOutletTempCalc(1)") + 1,
                  "CellOutletTempCalc(3)");
  EXPECT_THAT(names("L3"), ElementsAreArray(expected));
  EXPECT_EQ(occurrences(requestLog(), "can not be accessed"), 1u);
}

TEST_F(UnitEdges, ExpanderAndCompressorKeepTheirSharedNamesInTheirOwnSets) {
  ASSERT_NO_FATAL_FAILURE(open(kUnitsRun));
  const auto expander = lines("E1");
  const auto compressor = lines("C1");
  for (const char* shared : {"EffAdiaCalc|", "HeadCalc|", "WorkTheoCalc|", "WorkActualCalc|"}) {
    SCOPED_TRACE(shared);
    EXPECT_EQ(countWithPrefix(expander, shared), 1u);
    EXPECT_EQ(countWithPrefix(compressor, shared), 1u);
  }
  // Each set holds its own block's values.
  EXPECT_THAT(expander, ::testing::Contains("HeadCalc|5200|LENG|"));
  EXPECT_THAT(compressor, ::testing::Contains("HeadCalc|12750||"));
}

}  // namespace
}  // namespace qxsim::testing
