// The whole column result of a small two-component column through the
// reader: sections, profiles, a pumparound, compositions, the stages read
// through the temporary stream and tray sizing; the same result from a side
// column; and the same result again when its recorded trace is replayed.
#include "ColumnFixture.h"

namespace qxsim::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Two sections, two trays with their own bulk properties, one pumparound,
// two of the fourteen profiles (one with a missing stage), compositions with
// one missing value, and two tray sizing vectors.
Json goldenColumn(const std::string& cls) {
  Json doc = Json::parse(R"({
    "schema": {"SrBulkProp": {"VapMwOfPhase": ["REAL", "MOLW"], "LiqDensityAct": ["REAL", "DENS"]}},
    "classes": {
      "TraySizRat": {"C1": {"DumSR13": {"type": "DOUBLE", "uom": "LENG", "value": [1.25, 1.5]},
                            "DummyR49": [0.7]}}
    },
    "trays": {"C1": [
      {"tray": 1, "calculated": {"SrBulkProp": {"VapMwOfPhase": 44.1, "LiqDensityAct": 512.5}}},
      {"tray": 2, "calculated": {"SrBulkProp": {"VapMwOfPhase": 47.25, "LiqDensityAct": 498.75}}}
    ]}
  })");
  doc["classes"][cls]["C1"] = Json::parse(R"({
    "NumberOfUnits": 2, "ColumnType": [0, 2], "TopTray": [1, 4], "BtmTray": [3, 5],
    "NumberOfTrays": 2,
    "TrayEffFact": {"type": "REAL", "value": 0.85},
    "TrayPressures": {"type": "DOUBLE", "uom": "PRES", "value": [1600.0, 1610.5]},
    "TrayTemperatures": {"type": "DOUBLE", "uom": "TEMP", "value": [320.15, -1e35]},
    "TrayVaporMolarCP": {"type": "DOUBLE", "uom": "HCAP", "value": [79.4, 83.1]},
    "NumberOfPumparounds": 1,
    "PumpAroundTrayFrom": [2], "PumpAroundTrayTo": [1],
    "PumpAroundMolRate": {"type": "DOUBLE", "uom": "MRAT", "value": [55.5]},
    "TrayVaporMoleFracs": [0.6, 0.4, 0.25, 0.75],
    "TrayLiquidMoleFracs": [0.3, -1e35, 0.1, 0.9]
  })");
  return doc;
}

std::vector<Entry> composition(const char* stage, const char* base, const char* value,
                               const char* component) {
  const std::string s = std::string("Stage(") + stage + ").";
  return {{s + base, value, "", component},
          {s + "CompRefName", component, "!RefName", component},
          {s + "CompDbName", "", "!DbName", component}};
}

std::vector<Entry> goldenEntries() {
  std::vector<Entry> e = {
      {"NumberOfUnits", "2", "", ""},
      {"TopTray", " 1", "", ""},
      {"BtmTray", " 3", "", ""},
      {"SideStripper(2).TopTray", " 4", "", ""},
      {"SideStripper(2).BtmTray", " 5", "", ""},
      {"NumberOfTrays", "2", "", ""},
      {"TrayEffFact", "0.85", "", ""},
      {"Stage(1).Pressure", "1600", "PRES", ""},
      {"Stage(2).Pressure", "1610.5", "PRES", ""},
      {"Stage(1).Temperature", "320.15", "TEMP", ""},
      {"Stage(1).VaporMolarCp", "79.4", "HCAP", ""},
      {"Stage(2).VaporMolarCp", "83.1", "HCAP", ""},
      {"NumberOfPumparounds", "1", "", ""},
      {"PumpAround(1).TrayFrom", "2", "", ""},
      {"PumpAround(1).TrayTo", "1", "", ""},
      {"PumpAround(1).MolRate", "55.5", "MRAT", ""},
  };
  for (auto part : {composition("1", "VaporMoleFrac", "0.6", "PROPANE"),
                    composition("1", "VaporMoleFrac", "0.4", "NBUTANE"),
                    composition("2", "VaporMoleFrac", "0.25", "PROPANE"),
                    composition("2", "VaporMoleFrac", "0.75", "NBUTANE"),
                    composition("1", "LiquidMoleFrac", "0.3", "PROPANE"),
                    composition("2", "LiquidMoleFrac", "0.1", "PROPANE"),
                    composition("2", "LiquidMoleFrac", "0.9", "NBUTANE")})
    e.insert(e.end(), part.begin(), part.end());
  const std::vector<Entry> tail = {
      // Stage values keep the blank of their number text, and a single its
      // own seven digits (44.1, not the double nearest to the single).
      {"Stage(1).VapMwOfPhase", " 44.1", "MOLW", ""},
      {"Stage(1).LiqDensityAct", " 512.5", "DENS", ""},
      {"Stage(2).VapMwOfPhase", " 47.25", "MOLW", ""},
      {"Stage(2).LiqDensityAct", " 498.75", "DENS", ""},
      {"TraySizRat(1).DumSR13", "1.25", "LENG", ""},
      {"TraySizRat(2).DumSR13", "1.5", "LENG", ""},
      {"TraySizRat(1).DummyR49", "0.7", "", ""},
  };
  e.insert(e.end(), tail.begin(), tail.end());
  return e;
}

TEST_F(ColumnTest, GoldenColumnResult) {
  open(goldenColumn("Column"));
  EXPECT_THAT(blockResults("C1"), ElementsAreArray(goldenEntries()));
  EXPECT_THAT(messageTexts(), IsEmpty());
  EXPECT_THAT(readText(logPath()), Not(HasSubstr("can not be accessed")));
  // Every stage went through the temporary stream: created, copied, calculated.
  EXPECT_EQ(serverCalls("CreateObject"), 2);
  EXPECT_EQ(serverCalls("CopyTrayToStream"), 2);
  EXPECT_EQ(serverCalls("CalculateStreamProps"), 2);
}

TEST_F(ColumnTest, SideColumnGivesTheSameResult) {
  open(goldenColumn("SideColumn"));
  EXPECT_THAT(blockResults("C1"), ElementsAreArray(goldenEntries()));
}

TEST_F(ColumnTest, ReplayGivesEachTrayItsOwnStage) {
  open(goldenColumn("Column"));
  const std::vector<Entry> recorded = blockResults("C1");
  ASSERT_THAT(recorded, ElementsAreArray(goldenEntries()));
  ASSERT_TRUE(reader_.CloseResultsFile());
  // Each tray's elements of the temporary stream carry their tray.
  EXPECT_THAT(lastOpening(), HasSubstr("Name=\"TMPSTRM\" Column=\"C1\" TrayNo=\"2\" "));

  EXPECT_THAT(replayedBlockResults("C1"), ElementsAreArray(recorded));
  EXPECT_THAT(messageTexts(), IsEmpty());
}

}  // namespace
}  // namespace qxsim::testing
