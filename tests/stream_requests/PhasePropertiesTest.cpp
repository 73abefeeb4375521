// Stream conditions and bulk, vapour and liquid properties at their edges:
// how the phase fractions decide the phase mode and the names of the liquid
// results, the guards of the computed rows, the placeholders of a missing
// phase, and what a missing or single-precision input is worth in a formula.
#include <optional>

#include "StreamFixture.h"

namespace qxsim::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

class PhaseProperties : public StreamFixture {};

TEST_F(PhaseProperties, FractionsDecidePhaseModeAndLiquidNames) {
  struct Row {
    const char* name;
    std::optional<double> liquid, water;  // none: declared but not held
    int16_t mode;
    const char* prefix;
    bool firstLiquidRate;  // "L1MoleRate" from "LiqMoleRate"
  };
  const Row rows[] = {
      {"first liquid only", 0.4, 0.0, 1, "L1", true},
      {"water only", 0.0, 0.3, 2, "L2", false},
      {"both liquids", 0.4, 0.3, 3, "Liq", true},
      {"no liquid", 0.0, 0.0, 0, "Liq", false},
      {"missing fractions count as 0", std::nullopt, std::nullopt, 0, "Liq", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    json run = BaseRun();
    json& stream = run["classes"]["Stream"]["S1"];
    stream.erase("LiquidFraction");
    stream.erase("WaterFraction");
    if (row.liquid) stream["LiquidFraction"] = *row.liquid;
    if (row.water) stream["WaterFraction"] = *row.water;
    Open(run);

    const std::vector<Entry> got = Results("S1");
    EXPECT_EQ(Context().stream.phaseMode, row.mode);
    EXPECT_EQ(Context().stream.liquidPrefix, row.prefix);
    // A fraction is entered, without unit, only when above 0.
    EXPECT_EQ(HasEntry(got, "LiquidFraction"), row.mode & 1);
    EXPECT_EQ(HasEntry(got, "WaterFraction"), (row.mode & 2) != 0);
    if (row.mode & 1) {
      EXPECT_EQ(EntryNamed(got, "LiquidFraction"), (Entry{"LiquidFraction", " 0.4", "", ""}));
    }
    if (row.mode & 2) {
      EXPECT_EQ(EntryNamed(got, "WaterFraction"), (Entry{"WaterFraction", " 0.3", "", ""}));
    }

    EXPECT_EQ(HasEntry(got, "L1MoleRate"), row.firstLiquidRate);
    EXPECT_EQ(Context().stream.firstLiquidRate, row.firstLiquidRate ? 4 : 0);
    const std::string p = row.prefix;
    if (row.mode == 0) {
      EXPECT_EQ(EntryNamed(got, p + "Enthalpy").value, "0.0");
      EXPECT_EQ(EntryNamed(got, p + "MassRate").value, "0.0");
    } else {
      EXPECT_EQ(EntryNamed(got, p + "Enthalpy").value, "-5000");
      EXPECT_TRUE(HasEntry(got, p + "MassRate")) << "liquid totals";
    }
    // The computed mole rate only when both liquids are counted.
    EXPECT_EQ(HasEntry(got, "LiqMoleRate"), row.mode == 3);
    if (!row.liquid) {
      EXPECT_THAT(CommentsSinceMark(),
                  Contains(HasSubstr("The attribute (LiquidFraction) for object S1 defined on "
                                     "STREAM can not be accessed")));
    }
    reader_.CloseResultsFile();
  }
}

// Which computed rows a guard rules out, and which it does not.
TEST_F(PhaseProperties, ComputedRowsAndTheirGuards) {
  struct Row {
    const char* name;
    json stream, bulk;  // attributes changed for the case
    std::vector<Entry> present;
    std::vector<std::string> absent;
  };
  const Row rows[] = {
      {"bulk weight 0",
       json::object(),
       {{"BulkMwOfPhase", 0}},
       {{"TotalMassRate", " 0", "", ""}, {"TotalVolumeRate", " 0", "", ""}},
       {"TotalMassEnthalpy", "TotalMassEntropy", "BulkDensityMole", "BulkCPWt"}},
      {"bulk density 0 even after the calculation",
       json::object(),
       {{"BulkDensityAct", 0}},
       {{"BulkDensityMole", " 0", "", ""}},
       {"TotalVolumeRate"}},
      {"temperature 0: no compressibility factors",
       {{"Temperature", 0.0}},
       json::object(),
       {{"VapMassRate", " 96", "", ""}},
       {"VapCritZFactor", "L1CritZFactor"}},
      {"vapour weight below 0: its divisions stay, Z goes",
       json::object(),
       {{"VapMwOfPhase", -16}},
       {{"VapMassEnthalpy", "-62.5", "", ""}, {"VapDensityMole", "-0.03125", "", ""}},
       {"VapCritZFactor"}},
      {"vapour density 0",
       json::object(),
       {{"VapDensityAct", 0}},
       {{"VapDensityMole", " 0", "", ""}},
       {"VapVolumeRate", "VapCritZFactor"}},
      {"no simulator value for the factor itself",
       json::object(),
       {{"LiqCritZFactor", nullptr}},
       {{"L1DensityMole", " 10", "", ""}},
       {"L1CritZFactor"}},
      {"liquid weight 0",
       json::object(),
       {{"LiqMwOfPhase", 0}},
       {{"L1MwOfPhase", "0", "", ""}, {"L1MassRate", " 0", "", ""}},
       {"L1MassEnthalpy", "L1MassEntropy", "L1CPWt", "L1DensityMole", "L1CritZFactor"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    json run = BaseRun();
    for (const auto& [k, v] : row.stream.items()) run["classes"]["Stream"]["S1"][k] = v;
    for (const auto& [k, v] : row.bulk.items()) {
      if (v.is_null()) run["classes"]["SrBulkProp"]["S1"].erase(k);
      else run["classes"]["SrBulkProp"]["S1"][k] = v;
    }
    Open(run);
    const std::vector<Entry> got = Results("S1");
    for (const Entry& e : row.present) EXPECT_EQ(EntryNamed(got, e.name), e);
    for (const std::string& n : row.absent) EXPECT_FALSE(HasEntry(got, n)) << n;
    reader_.CloseResultsFile();
  }
}

// The factor is the computed number under the simulator's own name and unit.
TEST_F(PhaseProperties, CompressibilityFactorReplacesTheSimulatorsValue) {
  json run = BaseRun();
  run["schema"]["SrBulkProp"]["VapCritZFactor"] = json::array({"REAL", "ZFAC"});
  run["classes"]["SrBulkProp"]["S1"]["VapMwOfPhase"] = 18;
  run["classes"]["SrBulkProp"]["S1"]["VapDensityAct"] = 0.73;
  Open(run);
  // 100·18 / (300·8.314·0.73) to 15 digits; 0.73 is taken as the single shows it.
  EXPECT_EQ(EntryNamed(Results("S1"), "VapCritZFactor"),
            (Entry{"VapCritZFactor", " 0.98859491005434", "ZFAC", ""}));
}

TEST_F(PhaseProperties, NoVapourGivesZeroPlaceholdersAndKeepsTheRateRead) {
  struct Row {
    const char* name;
    std::optional<double> rate;  // none: declared but not held
    double stored;
  };
  const Row rows[] = {{"rate 0", 0.0, 0}, {"negative rate", -2.0, -2}, {"missing rate", std::nullopt, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    json run = BaseRun();
    if (row.rate) run["classes"]["SrBulkProp"]["S1"]["VapMoleRate"] = *row.rate;
    else run["classes"]["SrBulkProp"]["S1"].erase("VapMoleRate");
    Open(run);
    const std::vector<Entry> got = Results("S1");
    EXPECT_EQ(Context().stream.vapourMolarRate, row.stored);
    for (const BulkRow& r : kVapourRows)
      EXPECT_EQ(EntryNamed(got, std::string(r.name)), (Entry{std::string(r.name), "0.0", "", ""}));
    EXPECT_EQ(HasEntry(got, "VapMoleRate"), row.rate.has_value());
    reader_.CloseResultsFile();
  }
}

// A missing input counts as 0 in every formula and in the stream state,
// never as the simulator's marker: no "-2E+38" enthalpy rate, no negative
// mass rate of the size of the marker.
TEST_F(PhaseProperties, MissingInputsCountAsZero) {
  struct Row {
    const char* name;
    const char* cls;
    const char* attribute;
    std::vector<Entry> expected;
  };
  const Row rows[] = {
      {"total rate", "Stream", "TotalMolarRate",
       {{"TotalEnthalpyRate", " 0", "", ""}, {"TotalMassRate", " 0", "", ""},
        {"TotalVolumeRate", " 0", "", ""}}},
      {"molar enthalpy", "Stream", "TotalMolarEnthalpy",
       {{"TotalEnthalpyRate", " 0", "", ""}, {"TotalMassEnthalpy", " 0", "", ""}}},
      {"bulk weight", "SrBulkProp", "BulkMwOfPhase", {{"TotalMassRate", " 0", "", ""}}},
      {"liquid weight", "SrBulkProp", "LiqMwOfPhase", {{"L1MassRate", " 0", "", ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    json run = BaseRun();
    // Held as the simulator's marker, so the writer hands the marker back.
    run["classes"][row.cls]["S1"][row.attribute] = -1e35;
    Open(run);
    const std::vector<Entry> got = Results("S1");
    EXPECT_FALSE(HasEntry(got, row.attribute));
    for (const Entry& e : row.expected) EXPECT_EQ(EntryNamed(got, e.name), e);
    reader_.CloseResultsFile();
  }
}

// A single is worth what the simulator shows of it, so a recorded run and
// its replay, which hands singles back as doubles of their text, agree.
TEST_F(PhaseProperties, SinglesAreTakenAtTheDigitsTheyShow) {
  json run = BaseRun();
  run["classes"]["Stream"]["S1"]["TotalMolarRate"] = 1250.0;
  run["classes"]["SrBulkProp"]["S1"]["BulkMwOfPhase"] = 28.286;
  Open(run);
  const std::vector<Entry> got = Results("S1");
  EXPECT_EQ(EntryNamed(got, "BulkMwOfPhase").value, "28.286");
  EXPECT_EQ(EntryNamed(got, "TotalMassRate").value, " 35357.5");
}

TEST_F(PhaseProperties, EnthalpyRateIsWrittenWhateverItsInputs) {
  json run = BaseRun();
  run["classes"]["Stream"]["S1"].erase("TotalMolarEnthalpy");
  run["classes"]["Stream"]["S1"].erase("TotalMolarRate");
  Open(run);
  EXPECT_EQ(EntryNamed(Results("S1"), "TotalEnthalpyRate"),
            (Entry{"TotalEnthalpyRate", " 0", "", ""}));
}

}  // namespace
}  // namespace qxsim::testing
