// Whole-stream compositions: the four passes, the component rates and mass
// fractions computed from them, and how the liquid pass follows the phase
// mode; missing elements and values that are no numbers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stream_requests/StreamFixture.h"

namespace qxsim::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Two components with weights 2 and 18; compositions with a unit class, so
// the composition entries show it and the computed ones do not.
std::string Database(const std::string& stream, const std::string& faults = "") {
  // The stream argument is pasted in as JSON, so it must be a complete object. The faults section,
  // with the comma before it, is added only when faults are given, since a comma with nothing
  // after it would make the text invalid. CompIn has two entries, matching the two components
  // listed in CompCalc.
  return R"({
  "schema": {"Stream": {"TotalComposition": ["DOUBLE", "FRAC"], "VaporComposition": ["DOUBLE", "FRAC"],
                        "LiquidComposition": ["DOUBLE", "FRAC"], "SolidComposition": "DOUBLE"},
             "CompCalc": {"MolWeight": ["DOUBLE", "MOLW"]}},
  "classes": {
    "CompIn": {"1": {}, "2": {}},
    "CompCalc": {"1": {"ComponentId": ["H2", "WATER"], "MolWeight": [2.0, 18.0]}},
    "Stream": {"S1": )" +
         stream + R"(}
  })" + (faults.empty() ? "" : ", \"faults\": " + faults) +
         "}";
}

// The solid composition is held as 1 and 0 on purpose: the solid entries are expected to be zeros,
// so a transfer that read this attribute would give itself away.
constexpr const char* kStream =
    R"({"TotalComposition": [0.25, 0.75], "VaporComposition": [0.5, 0.5],
                                    "LiquidComposition": [0.1, 0.9], "SolidComposition": [1.0, 0.0]})";

class Compositions : public StreamFixture {
 public:
  // The weights are given to the reader by hand because these tests call the transfer directly
  // rather than through a whole stream request. Component numbers start at 1 here. Tests that
  // reopen the database for each row go through this method again, so the weights are set after
  // every Open.
  void OpenWithWeights(const std::string& run) {
    Open(run);
    reader_.SetMolWeight(1, 2.0);
    reader_.SetMolWeight(2, 18.0);
  }
  // Begin has to come first with the same stream id, since this passes on the object, the result
  // set and the context's stream state that the test prepared.
  void Write(const std::string& streamId = "S1") {
    WriteStreamCompositions(streamId, object_, *results_, Context().stream);
  }
};

// A pass with a rate writes composition, RefName and DbName for each component, then mole and mass
// rate for each, and the mass fractions last, because they need the sum over both components.
// Liquid, with rate 2: mole rates 0.2 and 1.8, mass rates 0.4 and 32.4, sum 32.8, fractions
// 0.4/32.8 = 0.0122 and 32.4/32.8 = 0.9878. That makes 12 entries, against 8 for a pass without a
// rate.
TEST_F(Compositions, GoldenFirstLiquidWithoutVapour) {
  OpenWithWeights(Database(kStream));
  StreamState s = MakeState(1, "L1");
  s.totalMolarRate = 4;
  // With no vapour rate, the held vapour composition of 0.5 and 0.5 is not reported. The pass
  // writes the fixed text "0.0" four times per component, without a unit, RefName or DbName.
  s.vapourMolarRate = 0;
  s.firstLiquidRate = 2;
  Begin("S1", s);
  Write();
  const std::vector<Entry> expected = {
      {"TotalComposition", "0.25", "FRAC", "H2"},
      {"CompBulkRefName", "H2", "!RefName", "H2"},
      {"CompBulkDbName", "", "!DbName", "H2"},
      {"TotalComposition", "0.75", "FRAC", "WATER"},
      {"CompBulkRefName", "WATER", "!RefName", "WATER"},
      {"CompBulkDbName", "", "!DbName", "WATER"},
      {"BulkCompMoleRate", " 1", "", "H2"},
      {"BulkCompMassRate", " 2", "", "H2"},
      {"BulkCompMoleRate", " 3", "", "WATER"},
      {"BulkCompMassRate", " 54", "", "WATER"},
      {"BulkMassComposition", " 0.0357142857142857", "", "H2"},
      {"BulkMassComposition", " 0.964285714285714", "", "WATER"},
      {"VaporComposition", "0.0", "", "H2"},
      {"VaporCompMoleRate", "0.0", "", "H2"},
      {"VaporCompMassRate", "0.0", "", "H2"},
      {"VaporMassComposition", "0.0", "", "H2"},
      {"VaporComposition", "0.0", "", "WATER"},
      {"VaporCompMoleRate", "0.0", "", "WATER"},
      {"VaporCompMassRate", "0.0", "", "WATER"},
      {"VaporMassComposition", "0.0", "", "WATER"},
      {"L1Composition", "0.1", "FRAC", "H2"},
      {"CompL1RefName", "H2", "!RefName", "H2"},
      {"CompL1DbName", "", "!DbName", "H2"},
      {"L1Composition", "0.9", "FRAC", "WATER"},
      {"CompL1RefName", "WATER", "!RefName", "WATER"},
      {"CompL1DbName", "", "!DbName", "WATER"},
      {"L1CompMoleRate", " 0.2", "", "H2"},
      {"L1CompMassRate", " 0.4", "", "H2"},
      {"L1CompMoleRate", " 1.8", "", "WATER"},
      {"L1CompMassRate", " 32.4", "", "WATER"},
      {"L1MassComposition", " 0.0121951219512195", "", "H2"},
      {"L1MassComposition", " 0.98780487804878", "", "WATER"},
      {"SolidComposition", "0.0", "", "H2"},
      {"SolidCompMoleRate", "0.0", "", "H2"},
      {"SolidCompMassRate", "0.0", "", "H2"},
      {"SolidMassComposition", "0.0", "", "H2"},
      {"SolidComposition", "0.0", "", "WATER"},
      {"SolidCompMoleRate", "0.0", "", "WATER"},
      {"SolidCompMassRate", "0.0", "", "WATER"},
      {"SolidMassComposition", "0.0", "", "WATER"},
  };
  EXPECT_EQ(Entries(), expected);
  // The simulator's solid composition is never asked for; the transfer ends
  // with the object's Status.
  const auto lines = LogLines();
  for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("SolidComposition")));
  // Calling back() on an empty vector is undefined, so the test stops here if nothing was logged.
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), HasSubstr(R"(Function="Status" ClassName="Stream" Name="S1")"));
  // The log line carries the simulator's attribute name, LiquidComposition, while the entry made
  // from it is called L1Composition.
  EXPECT_THAT(lines, Contains("WriteCompAttribute: Stream::LiquidComposition(WATER) = 0.9 (FRAC)"));
}

// The liquid pass, by phase mode and liquid rates: the names of its entries
// (those of the first component) and the first component's mole rate.
TEST_F(Compositions, LiquidPassFollowsThePhaseMode) {
  struct Row {
    const char* name;
    int16_t mode;
    const char* prefix;
    double first, second;
    std::vector<std::string> names;  // of the liquid pass, first component
    const char* moleRate;            // its first component's, "" when none
  };
  const std::vector<std::string> l1 = {"L1Composition",  "CompL1RefName",  "CompL1DbName",
                                       "L1CompMoleRate", "L1CompMassRate", "L1MassComposition"};
  const std::vector<std::string> l2 = {"L2Composition",  "CompL2RefName",  "CompL2DbName",
                                       "L2CompMoleRate", "L2CompMassRate", "L2MassComposition"};
  const std::vector<std::string> both = {"LiquidComposition",  "CompLiquidRefName",
                                         "CompLiquidDbName",   "LiquidCompMoleRate",
                                         "LiquidCompMassRate", "LiquidMassComposition"};
  // The first component's liquid fraction is 0.1, so its mole rate shows which rate was used:
  // 2·0.1 = 0.2 for mode 1, 1.5·0.1 = 0.15 from the second liquid for mode 2, and (1 + 1)·0.1 =
  // 0.2 for mode 3. Without a rate, modes 1 and 3 write zeros but mode 2 writes nothing. In mode 1
  // the zero composition is named LiquidComposition, not L1Composition, while the other three
  // names keep the prefix.
  const std::vector<Row> rows = {
      {"no liquid", 0, "Liq", 0, 0, {}, ""},
      {"no liquid, rates ignored", 0, "Liq", 1, 1, {}, ""},
      {"first liquid", 1, "L1", 2, 0, l1, " 0.2"},
      {"first liquid without rate",
       1,
       "L1",
       0,
       0,
       {"LiquidComposition", "L1CompMoleRate", "L1CompMassRate", "L1MassComposition"},
       "0.0"},
      {"water from the decanted rate", 2, "L2", 0, 1.5, l2, " 0.15"},
      {"water without rate", 2, "L2", 0, 0, {}, ""},
      {"both liquids, rates added", 3, "Liq", 1, 1, both, " 0.2"},
      {"both liquids without rate",
       3,
       "Liq",
       0,
       0,
       {"LiquidComposition", "LiquidCompMoleRate", "LiquidCompMassRate", "LiquidMassComposition"},
       "0.0"},
      {"two-liquid method", 4, "Liq", 1, 1, {}, ""},
  };
  OpenWithWeights(Database(kStream));
  // The database stays open for all rows and only Begin is repeated, so the comparison also relies
  // on each row starting with an empty result set.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StreamState s = MakeState(row.mode, row.prefix);
    s.totalMolarRate = 1;
    s.firstLiquidRate = row.first;
    s.secondLiquidRate = row.second;
    Begin("S1", s);
    Write();
    std::vector<std::string> liquid;
    std::string moleRate;
    for (const Entry& e : Entries()) {
      // Entries of the other passes are dropped by name. CompVapor is not in the list because the
      // rows set no vapour rate, and a vapour pass without one writes no RefName or DbName. If a
      // vapour rate were set here, those names would end up among the liquid ones.
      const bool other = e.name.starts_with("Total") || e.name.starts_with("Bulk") ||
                         e.name.starts_with("CompBulk") || e.name.starts_with("Vapor") ||
                         e.name.starts_with("Solid");
      if (other || e.qualifier != "H2") continue;
      liquid.push_back(e.name);
      // The text stays empty when the liquid pass writes no mole rate, which is what the rows with
      // no names expect.
      if (e.name.ends_with("CompMoleRate")) moleRate = e.value;
    }
    EXPECT_EQ(liquid, row.names);
    EXPECT_EQ(moleRate, row.moleRate);
  }
}

TEST_F(Compositions, WorkedExampleOfTheRates) {
  // Compositions 0.25 and 0.75, weights 2 and 18, a phase rate of 4: mole
  // rates 1 and 3, mass rates 2 and 54, mass fractions 2/56 and 54/56.
  OpenWithWeights(
      Database(R"({"TotalComposition": [0.3, 0.7], "VaporComposition": [0.25, 0.75]})"));
  // Mode 0 keeps the liquid pass out, and the total rate is left unset, so only the vapour pass
  // has a rate to work with.
  StreamState s = MakeState(0, "Liq");
  s.vapourMolarRate = 4;
  Begin("S1", s);
  Write();
  auto values = [&](const char* name) {
    std::vector<std::string> out;
    for (const Entry& e : EntriesNamed(name)) out.push_back(e.value);
    return out;
  };
  EXPECT_THAT(values("TotalComposition"), ElementsAre("0.0", "0.0"));  // no total rate
  EXPECT_THAT(values("BulkCompMoleRate"), ElementsAre("0.0", "0.0"));
  EXPECT_THAT(values("VaporCompMoleRate"), ElementsAre(" 1", " 3"));
  EXPECT_THAT(values("VaporCompMassRate"), ElementsAre(" 2", " 54"));
  double a = 0, b = 0;
  // The fractions are compared as numbers because 2/56 and 54/56 have no finite decimal text. The
  // entry keeps 15 significant digits, so parsing it back lands a few units in the last place
  // away, and EXPECT_DOUBLE_EQ allows four. The parser also has to accept the leading blank.
  ASSERT_TRUE(parseNumber(values("VaporMassComposition")[0], a));
  ASSERT_TRUE(parseNumber(values("VaporMassComposition")[1], b));
  EXPECT_DOUBLE_EQ(a, 2.0 / 56.0);
  EXPECT_DOUBLE_EQ(b, 54.0 / 56.0);
}

// The total rate is 5, so the pass does run, but both mass rates are 0 and a plain division would
// be 0/0. The expected text is the computed " 0", not the "0.0" of a pass without a rate.
TEST_F(Compositions, MassFractionsAreZeroWhenTheMassRatesAddUpToZero) {
  OpenWithWeights(Database(R"({"TotalComposition": [0.0, 0.0]})"));
  StreamState s = MakeState(0, "Liq");
  s.totalMolarRate = 5;
  Begin("S1", s);
  Write();
  std::vector<std::string> fractions;
  for (const Entry& e : EntriesNamed("BulkMassComposition")) fractions.push_back(e.value);
  EXPECT_THAT(fractions, ElementsAre(" 0", " 0"));
}

// An element the simulator does not have, or whose reading fails, gives no
// composition entry; the component's rates are 0 and the transfer goes on.
TEST_F(Compositions, MissingElementCountsAsZeroAndTheTransferGoesOn) {
  struct Row {
    const char* name;
    const char* total;   // the "TotalComposition" attribute
    const char* faults;  // "" for none
    bool errorBlock;     // the failure is reported in the log
  };
  // The first three rows are values that count as missing and leave no error in the log; the last
  // two are failing calls that are reported. The index in the fault counts from 0, so it hits H2.
  // The data type fault happens once only, so the second component can still be read.
  const Row rows[] = {
      {"REAL marker", R"({"type": "REAL", "value": [-1e35, 0.75]})", "", false},
      {"DOUBLE marker", "[-1e35, 0.75]", "", false},
      {"empty element", "[null, 0.75]", "", false},
      {"element that cannot be read", "[0.25, 0.75]",
       R"({"object": [{"call": "GetAttribute", "attribute": "TotalComposition", "index": 0}]})",
       true},
      {"data type that cannot be read", "[0.25, 0.75]",
       R"({"object": [{"call": "GetAttributeDataType", "attribute": "TotalComposition", "times": 1}]})",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenWithWeights(Database(std::string(R"({"TotalComposition": )") + row.total +
                                 R"(, "VaporComposition": [0.5, 0.5]})",
                             row.faults));
    StreamState s = MakeState(0, "Liq");
    // Water alone carries the stream: mole rate 4·0.75 = 3, mass rate 3·18 = 54, and mass fraction
    // 54/54 = 1, which is the " 1" expected below.
    s.totalMolarRate = 4;
    s.vapourMolarRate = 2;
    Begin("S1", s);
    Write();
    std::vector<Entry> h2Bulk;
    // Only vapour and solid names are filtered out, so a TotalComposition, CompBulkRefName or
    // CompBulkDbName entry for H2 would stay in the list and fail the comparison.
    for (const Entry& e : Entries())
      if (e.qualifier == "H2" && !e.name.starts_with("Vapor") && !e.name.starts_with("Solid") &&
          !e.name.starts_with("CompVapor"))
        h2Bulk.push_back(e);
    EXPECT_EQ(h2Bulk, (std::vector<Entry>{{"BulkCompMoleRate", " 0", "", "H2"},
                                          {"BulkCompMassRate", " 0", "", "H2"},
                                          {"BulkMassComposition", " 0", "", "H2"}}));
    EXPECT_EQ(EntriesNamed("BulkMassComposition").at(1).value, " 1");
    // Vapour and solid entries for both components show that the later passes still ran after the
    // missing element.
    EXPECT_EQ(EntriesNamed("VaporComposition").size(), 2u);
    EXPECT_EQ(EntriesNamed("SolidComposition").size(), 2u);
    const auto comments = CommentLines();
    const bool reported =
        std::find(comments.begin(), comments.end(),
                  "Error: The attribute (TotalComposition) for object S1 defined on STREAM can "
                  "not be accessed") != comments.end();
    EXPECT_EQ(reported, row.errorBlock);
    // The object is let go before its results file is closed, and the next row opens a database of
    // its own.
    object_.reset();
    reader_.CloseResultsFile();
  }
}

// A composition that is text but no number ends the transfer: the error is
// reported under the attribute in hand, the object is activated again and
// asked for its Status, and what was added stays.
TEST_F(Compositions, TextThatIsNoNumberEndsTheTransfer) {
  struct Row {
    const char* name;
    const char* stream;
    const char* attribute;  // named in the error block
    size_t entries;         // added before the transfer ended
  };
  // The text is added as an entry before it is turned into a number. In the first row "lots" is
  // the second element, so both components have their three entries, 6 in all, and no rates
  // follow. In the second row it is the first element: 12 whole-stream entries, 8 vapour zeros and
  // 3 for H2 make 23, and neither water nor the solid pass is reached.
  const Row rows[] = {
      {"whole stream", R"({"TotalComposition": {"type": "STRING", "value": ["0.5", "lots"]}})",
       "TotalComposition", 6},
      {"liquid, after the other passes",
       R"({"TotalComposition": [0.5, 0.5],
           "LiquidComposition": {"type": "STRING", "value": ["lots", "0.5"]}})",
       "LiquidComposition", 12 + 8 + 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenWithWeights(Database(row.stream));
    StreamState s = MakeState(1, "L1");
    s.totalMolarRate = 1;
    s.firstLiquidRate = 1;
    Begin("S1", s);
    EXPECT_NO_THROW(Write());
    const auto entries = Entries();
    // The exact count also guards the next line, where subtracting 3 from a smaller size would
    // wrap round. The third entry from the end is the composition itself, followed by its RefName
    // and DbName.
    ASSERT_EQ(entries.size(), row.entries);
    EXPECT_EQ(entries[entries.size() - 3].value, "lots");
    const auto lines = LogLines();
    const std::string error = std::string("Error: The attribute (") + row.attribute +
                              ") for object S1 defined on STREAM can not be accessed";
    const auto at = std::find(lines.begin(), lines.end(), error);
    ASSERT_NE(at, lines.end());
    // Exactly three lines remain: the error, the activation and the Status call. Stopping on any
    // other count keeps at[1] and at[2] inside the log.
    ASSERT_EQ(lines.end() - at, 3);
    EXPECT_THAT(at[1], HasSubstr(R"(Function="ActivateObject" ClassName="Stream" Name="S1")"));
    EXPECT_THAT(at[2], HasSubstr(R"(Function="Status" ClassName="Stream" Name="S1")"));
    object_.reset();
    reader_.CloseResultsFile();
  }
}

// S9 has no Stream object, so not even the zero entries of a pass without a rate are written. The
// total rate is set to 4 so that the empty result cannot come from a zero rate.
TEST_F(Compositions, StreamWithoutStreamObjectGetsNothing) {
  OpenWithWeights(Database(kStream));
  StreamState s = MakeState(1, "L1");
  s.totalMolarRate = 4;
  Begin("S9", s);
  Write("S9");
  EXPECT_THAT(Entries(), IsEmpty());
  EXPECT_THAT(CommentLines(), ElementsAre("ClassHasResults: Stream(S9) = False"));
}

}  // namespace
}  // namespace qxsim::testing
