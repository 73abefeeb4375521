// The two liquid phases under a two-liquid method: fractions, enthalpies
// and compositions from "StreamLLE", phase rows from "SrLLEProp", component
// rates and mass fractions per phase; what is left out and how an error
// ends the transfer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "stream_requests/StreamFixture.h"
#include "streams/TwoLiquidRows.h"

namespace qxsim::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The suffixes come from the row table itself, so a row added there is declared in the test
// database as well.
std::vector<std::string_view> PhaseSuffixes() {
  std::vector<std::string_view> out;
  for (const LiquidPhaseRow& row : kLiquidPhaseRows) out.push_back(row.suffix);
  return out;
}

// Every phase attribute declared, so those an object does not hold read as
// missing. No phase properties object when `props` is "".
std::string Database(const std::string& lle, const std::string& props) {
  // `lle` is the whole JSON object for "S1". With empty `props` the class "SrLLEProp" still exists
  // and is declared, but it has no object "S1", which is how the transfer comes to find no phase
  // properties.
  return R"({
  "schema": {"SrLLEProp": {)" +
         DeclareDoubles({"L1", "L2"}, PhaseSuffixes()) + R"(},
             "StreamLLE": {"L1Fraction": "DOUBLE", "L2Fraction": "DOUBLE", "L1Enthalpy": ["DOUBLE", "ENTH"], "L2Enthalpy": ["DOUBLE", "ENTH"],
                           "L1Composition": "DOUBLE", "L2Composition": "DOUBLE"}},
  "classes": {
    "CompIn": {"1": {}, "2": {}},
    "CompCalc": {"1": {"ComponentId": ["H2", "WATER"], "MolWeight": [2.0, 18.0]}},
    "StreamLLE": {"S1": )" +
         lle + R"(},
    "SrLLEProp": {)" +
         (props.empty() ? "" : "\"S1\": " + props) + R"(}
  }})";
}

constexpr const char* kBothPhases = R"({"L1Fraction": 0.6, "L2Fraction": 0.4,
    "L1Enthalpy": 1200.0, "L2Enthalpy": 900.0,
    "L1Composition": [0.25, 0.75], "L2Composition": [0.1, 0.9]})";

constexpr const char* kProperties = R"({
    "L1MoleRate": 4.0, "L1Entropy": {"type": "DOUBLE", "uom": "ENTR", "value": 30.0},
    "L1MwOfPhase": {"type": "DOUBLE", "uom": "MOLW", "value": 16.0},
    "L1CP": {"type": "DOUBLE", "uom": "HCAP", "value": 48.0},
    "L1DensityStd": {"type": "DOUBLE", "uom": "DENS", "value": 800.0},
    "L1DensityAct": {"type": "DOUBLE", "uom": "DENS", "value": 640.0},
    "L1Viscosity": {"type": "DOUBLE", "uom": "VISC", "value": 0.5},
    "L2MoleRate": 10.0, "L2Entropy": {"type": "DOUBLE", "uom": "ENTR", "value": 20.0},
    "L2MwOfPhase": {"type": "DOUBLE", "uom": "MOLW", "value": 18.0},
    "L2CP": {"type": "DOUBLE", "uom": "HCAP", "value": 72.0},
    "L2DensityStd": {"type": "DOUBLE", "uom": "DENS", "value": 1000.0},
    "L2DensityAct": {"type": "DOUBLE", "uom": "DENS", "value": 900.0},
    "L2Viscosity": {"type": "DOUBLE", "uom": "VISC", "value": 0.3}})";

class TwoLiquids : public StreamFixture {
 public:
  // The weights are stored after opening, so the component rates use them and the transfer has no
  // need to look them up.
  void OpenRun(const std::string& run) {
    Open(run);
    reader_.SetMolWeight(1, 2.0);
    reader_.SetMolWeight(2, 18.0);
  }
  // Unlike the refinery transfer, this one finds its objects by itself: it gets the stream name
  // and moves object_ from "StreamLLE" to "SrLLEProp".
  void Write(const std::string& streamId = "S1") {
    Begin(streamId, MakeState(4, "Liq"));
    WriteTwoLiquidProperties(streamId, object_, *results_);
  }
  // Gives the first entry's value. The marker "(none)" keeps a missing entry apart from one
  // written with an empty value, as the DbName entries are.
  std::string Value(const std::string& name) const {
    const auto found = EntriesNamed(name);
    return found.empty() ? "(none)" : found.front().value;
  }
};

TEST_F(TwoLiquids, GoldenBothLiquids) {
  OpenRun(Database(kBothPhases, kProperties));
  Write();
  // Compositions go component by component with both phases side by side, while rows and component
  // rates go phase by phase. Computed values start with a blank where a minus sign would stand;
  // values copied from the simulator do not. For L1 the mass rate is 4 × 16 = 64, the enthalpy
  // 1200 / 16 = 75, the molar density 640 / 16 = 40, and the volume rates 64 / 640 = 0.1 and 64 /
  // 800 = 0.08.
  const std::vector<Entry> expected = {
      {"L1Fraction", " 0.6", "", ""},
      {"L1Enthalpy", "1200", "ENTH", ""},
      {"L2Fraction", " 0.4", "", ""},
      {"L2Enthalpy", "900", "ENTH", ""},
      {"L1Composition", "0.25", "", "H2"},
      {"CompL1RefName", "H2", "!RefName", "H2"},
      {"CompL1DbName", "", "!DbName", "H2"},
      {"L2Composition", "0.1", "", "H2"},
      {"CompL2RefName", "H2", "!RefName", "H2"},
      {"CompL2DbName", "", "!DbName", "H2"},
      {"L1Composition", "0.75", "", "WATER"},
      {"CompL1RefName", "WATER", "!RefName", "WATER"},
      {"CompL1DbName", "", "!DbName", "WATER"},
      {"L2Composition", "0.9", "", "WATER"},
      {"CompL2RefName", "WATER", "!RefName", "WATER"},
      {"CompL2DbName", "", "!DbName", "WATER"},
      {"L1MoleRate", "4", "MRAT", ""},
      {"L1Entropy", "30", "ENTR", ""},
      {"L1MwOfPhase", "16", "MOLW", ""},
      {"L1MassRate", " 64", "", ""},
      {"L1MassEnthalpy", " 75", "", ""},
      {"L1MassEntropy", " 1.875", "", ""},
      {"L1CP", "48", "HCAP", ""},
      {"L1CPWt", " 3", "", ""},
      {"L1DensityStd", "800", "DENS", ""},
      {"L1DensityAct", "640", "DENS", ""},
      {"L1DensityMole", " 40", "", ""},
      {"L1VolumeRate", " 0.1", "", ""},
      {"L1StdVolRate", " 0.08", "", ""},
      {"L1Viscosity", "0.5", "VISC", ""},
      {"L2MoleRate", "10", "MRAT", ""},
      {"L2Entropy", "20", "ENTR", ""},
      {"L2MwOfPhase", "18", "MOLW", ""},
      {"L2MassRate", " 180", "", ""},
      {"L2MassEnthalpy", " 50", "", ""},
      {"L2MassEntropy", " 1.11111111111111", "", ""},
      {"L2CP", "72", "HCAP", ""},
      {"L2CPWt", " 4", "", ""},
      {"L2DensityStd", "1000", "DENS", ""},
      {"L2DensityAct", "900", "DENS", ""},
      {"L2DensityMole", " 50", "", ""},
      {"L2VolumeRate", " 0.2", "", ""},
      {"L2StdVolRate", " 0.18", "", ""},
      {"L2Viscosity", "0.3", "VISC", ""},
      {"L1CompMoleRate", " 1", "", "H2"},
      {"L1CompMassRate", " 2", "", "H2"},
      {"L1CompMoleRate", " 3", "", "WATER"},
      {"L1CompMassRate", " 54", "", "WATER"},
      {"L1MassComposition", " 0.0357142857142857", "", "H2"},
      {"L1MassComposition", " 0.964285714285714", "", "WATER"},
      {"L2CompMoleRate", " 1", "", "H2"},
      {"L2CompMassRate", " 2", "", "H2"},
      {"L2CompMoleRate", " 9", "", "WATER"},
      {"L2CompMassRate", " 162", "", "WATER"},
      {"L2MassComposition", " 0.0121951219512195", "", "H2"},
      {"L2MassComposition", " 0.98780487804878", "", "WATER"},
  };
  // For the components of L1 the mole rates are 4 × 0.25 = 1 and 4 × 0.75 = 3, and the mass rates
  // 1 × 2 = 2 and 3 × 18 = 54. The mass fractions divide by their sum, 2 / 56 and 54 / 56, and not
  // by L1MassRate, which is 64.
  EXPECT_EQ(Entries(), expected);
  const auto comments = CommentLines();
  EXPECT_THAT(comments, Contains("WriteCalcAttribute: StreamLLE::L1Fraction =  0.6"));
  EXPECT_THAT(comments, Contains("WriteCalcAttribute: SrLLEProp::L2MassRate =  180"));
}

TEST_F(TwoLiquids, PhasesWithoutFractionAreLeftOut) {
  struct Row {
    const char* name;
    // Left without its closing brace; the loop adds the compositions and closes it.
    const char* lle;
    bool first, second;
  };
  // Both compositions are there every time: only the fractions decide.
  const Row rows[] = {
      {"first only", R"({"L1Fraction": 0.6, "L2Fraction": 0.0)", true, false},
      {"second only", R"({"L1Fraction": 0.0, "L2Fraction": 0.4)", false, true},
      {"second fraction missing", R"({"L1Fraction": 0.6)", true, false},
      {"neither", R"({"L1Fraction": 0.0, "L2Fraction": -0.1)", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenRun(Database(
        std::string(row.lle) + R"(, "L1Composition": [0.5, 0.5], "L2Composition": [0.5, 0.5]})",
        kProperties));
    Write();
    bool anyFirst = false, anySecond = false;
    for (const std::string& name : Names()) {
      // The reference and database names start with "Comp", so they need a test of their own;
      // otherwise a leftover component name of an absent phase would go unnoticed.
      anyFirst |= name.starts_with("L1") || name.starts_with("CompL1");
      anySecond |= name.starts_with("L2") || name.starts_with("CompL2");
    }
    EXPECT_EQ(anyFirst, row.first);
    EXPECT_EQ(anySecond, row.second);
    // The phase properties are looked for either way; only a present phase
    // reads them.
    EXPECT_THAT(CommentLines(), Contains("ClassHasResults: SrLLEProp(S1) = True"));
    // The entries alone cannot show whether an absent phase was read and then dropped, so the
    // traced calls are searched for reads of the class.
    const auto lines = LogLines();
    const bool readProps = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find(R"(Function="GetAttribute" ClassName="SrLLEProp")") != std::string::npos;
    });
    EXPECT_EQ(readProps, row.first || row.second);
    object_.reset();
    reader_.CloseResultsFile();
  }
}

TEST_F(TwoLiquids, MissingObjectsEndTheTransfer) {
  // Without "StreamLLE" nothing is written; without "SrLLEProp" the
  // transfer ends after the compositions.
  OpenRun(Database(kBothPhases, kProperties));
  // The database has no stream "S2", so the first look-up already fails.
  Write("S2");
  EXPECT_THAT(Entries(), IsEmpty());
  // The only diagnostic line: "SrLLEProp" is not even looked for once "StreamLLE" is missing.
  EXPECT_THAT(CommentLines(), ElementsAre("ClassHasResults: StreamLLE(S2) = False"));

  object_.reset();
  reader_.CloseResultsFile();
  OpenRun(Database(kBothPhases, ""));
  Write();
  std::vector<std::string> names = Names();
  // Four are the fraction and enthalpy of each phase. Twelve are two components × two phases ×
  // three entries: composition, reference name and database name.
  EXPECT_EQ(names.size(), 4u + 12u);
  EXPECT_EQ(names.back(), "CompL2DbName");
  EXPECT_EQ(CommentLines().back(), "ClassHasResults: SrLLEProp(S1) = False");
}

TEST_F(TwoLiquids, ZeroMolecularWeightSuppressesTheDivisionsByIt) {
  OpenRun(Database(R"({"L1Fraction": 1.0, "L1Composition": [0.5, 0.5]})",
                   R"({"L1MoleRate": 4.0, "L1MwOfPhase": 0.0, "L1DensityAct": 640.0,
                  "L1DensityStd": 800.0, "L1CP": 48.0, "L1Entropy": 30.0})"));
  Write();
  // Each of these divides by the molecular weight and is left out entirely, not written as 0.
  for (const char* name : {"L1MassEnthalpy", "L1MassEntropy", "L1CPWt", "L1DensityMole"})
    EXPECT_EQ(Value(name), "(none)") << name;
  // The mass rate only multiplies: 4 × 0 = 0. The volume rates divide that 0 by densities of 640
  // and 800, so they are written as well.
  EXPECT_EQ(Value("L1MassRate"), " 0");
  EXPECT_EQ(Value("L1VolumeRate"), " 0");
  EXPECT_EQ(Value("L1StdVolRate"), " 0");
}

TEST_F(TwoLiquids, DensitiesOfZeroSuppressTheVolumeRates) {
  OpenRun(Database(R"({"L1Fraction": 1.0, "L1Composition": [0.5, 0.5]})",
                   R"({"L1MoleRate": 4.0, "L1MwOfPhase": 16.0, "L1DensityAct": 0.0})"));
  Write();
  // The mass rate is 4 × 16 = 64, but there is no density above 0 to divide it by.
  EXPECT_EQ(Value("L1VolumeRate"), "(none)");
  EXPECT_EQ(Value("L1StdVolRate"), "(none)");  // missing standard density counts as 0
  // Here the density is the dividend, 0 / 16 = 0, so the entry stays.
  EXPECT_EQ(Value("L1DensityMole"), " 0");
}

// A phase value the simulator does not have counts as 0 in what is computed
// from it, never as its missing marker.
TEST_F(TwoLiquids, MissingPhaseValuesCountAsZero) {
  OpenRun(Database(R"({"L1Fraction": 1.0, "L1Composition": [0.5, 0.5]})",
                   R"({"L1MwOfPhase": 16.0, "L1DensityAct": 640.0})"));
  Write();
  // The missing values themselves give no entry; they act as 0 only in the computed ones, such as
  // 0 × 16 for the mass rate and 0 / 16 for the mass enthalpy.
  EXPECT_EQ(Value("L1MoleRate"), "(none)");
  EXPECT_EQ(Value("L1Enthalpy"), "(none)");
  EXPECT_EQ(Value("L1MassRate"), " 0");
  EXPECT_EQ(Value("L1MassEnthalpy"), " 0");
  EXPECT_EQ(Value("L1VolumeRate"), " 0");
  std::vector<std::string> rates;
  for (const Entry& e : EntriesNamed("L1CompMassRate")) rates.push_back(e.value);
  EXPECT_THAT(rates, ElementsAre(" 0", " 0"));
  std::vector<std::string> fractions;
  for (const Entry& e : EntriesNamed("L1MassComposition")) fractions.push_back(e.value);
  // Dividing by that sum would give no number, so the fractions are written as 0.
  EXPECT_THAT(fractions, ElementsAre(" 0", " 0"));  // the mass rates add up to 0
}

TEST_F(TwoLiquids, MassFractionsOfAPhaseAddUpToOne) {
  OpenRun(
      Database(R"({"L1Fraction": 1.0, "L1Composition": [0.37, 0.63]})", R"({"L1MoleRate": 7.3})"));
  // Replaces the weights from OpenRun with uneven ones, so that the fractions do not come out as
  // short decimals.
  reader_.SetMolWeight(1, 44.097);
  reader_.SetMolWeight(2, 58.123);
  Write();
  double sum = 0;
  for (const Entry& e : EntriesNamed("L1MassComposition")) {
    double f = 0;
    // The sum is taken over the written text, blank in front included, so it tests what a consumer
    // of the entries gets.
    ASSERT_TRUE(parseNumber(e.value, f)) << e.value;
    sum += f;
  }
  // The entries carry about 15 digits, so each may be off by a little in the last one; an exact
  // comparison with 1 could fail for that alone.
  EXPECT_NEAR(sum, 1.0, 1e-14);
}

// An error after the object was found ends the transfer: the error block
// names no attribute and the class in use, the object is activated again
// under it, and what was added stays.
TEST_F(TwoLiquids, ErrorEndsTheTransferUnderTheClassInUse) {
  struct Row {
    const char* name;
    const char* lle;
    const char* props;
    const char* tag;        // class in use, as the error block shows it
    const char* lastEntry;  // the last entry added
  };
  // In the first row "0.5" is text but reads as a number, so H2 is written in full and the error
  // comes at WATER's "lots". In the second, "heavy" is copied out as an entry before it is needed
  // as a number, so L1MwOfPhase itself is the last one added.
  const Row rows[] = {
      {"composition that is no number",
       R"({"L1Fraction": 1.0, "L1Composition": {"type": "STRING", "value": ["0.5", "lots"]}})",
       kProperties, "StreamLLE", "CompL1DbName"},
      {"molecular weight that is no number", R"({"L1Fraction": 1.0, "L1Composition": [0.5, 0.5]})",
       R"({"L1MoleRate": 4.0, "L1MwOfPhase": {"type": "STRING", "value": "heavy"}})", "SrLLEProp",
       "L1MwOfPhase"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenRun(Database(row.lle, row.props));
    // The error is dealt with inside the transfer and must not reach the caller.
    EXPECT_NO_THROW(Write());
    ASSERT_FALSE(Names().empty());
    EXPECT_EQ(Names().back(), row.lastEntry);
    const auto lines = LogLines();
    // The brackets are empty because no attribute is named. The class is in capitals here only;
    // the activation that follows has it in its usual spelling.
    const std::string error = std::string("Error: The attribute () for object S1 defined on ") +
                              toUpperAscii(row.tag) + " can not be accessed";
    const auto at = std::find(lines.begin(), lines.end(), error);
    ASSERT_NE(at, lines.end());
    // The error line and the activation are the last two lines of the log, so nothing more was
    // read after the error. This also makes at[1] valid below.
    ASSERT_EQ(lines.end() - at, 2);
    EXPECT_THAT(at[1], HasSubstr(std::string(R"(Function="ActivateObject" ClassName=")") + row.tag +
                                 R"(" Name="S1")"));
    object_.reset();
    reader_.CloseResultsFile();
  }
}

}  // namespace
}  // namespace qxsim::testing
