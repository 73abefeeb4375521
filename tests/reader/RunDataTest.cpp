// Run data, identifier lists, dispatch, connectivity and component results,
// through the stand-in server (recording) from small database files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ReaderFixture.h"
#include "reader/Components.h"
#include "simserver/SimServer.h"

namespace qxsim::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Three components (one id padded with blanks), two sets, a title, curves,
// streams and blocks, one identifier under both column classes.
constexpr const char* kRun = R"({
  "classes": {
    "Title": {"T": {"InProject": "GASPLANT", "InDesc1": "Base case", "InDate": "14-MAR-2024"}},
    "HcurveIn": {"HC1": {"StreamID": "S1"}},
    "HcurveCalc": {"HC1": {"StreamID": "S1"}, "HC2": {"StreamID": "S2"}},
    "CompIn": {"1": {"ComponentNameIn": " METHANE ", "ComponentLibIdIn": " 1 "},
               "2": {"ComponentNameIn": "WATER", "ComponentLibIdIn": "62"},
               "3": {"ComponentNameIn": "NBUTANE", "ComponentLibIdIn": "5"}},
    "CompCalc": {"1": {"ComponentId": ["METHANE", " WATER ", "NBUTANE"],
                       "MolWeight": [16.043, 18.015, 58.123],
                       "CritTemp": [190.56, 647.14, 425.12]}},
    "ThermoSet": {"SRK1": {"KvalLLEDataFlg": 1}, "PR1": {"KvalLLEDataFlg": 2}, "NRTL ": {"KvalLLEDataFlg": 0}},
    "ThermoGlob": {"G": {"DfltMethCal": "SRK1"}},
    "Stream": {" S1 ": {}, "S2": {}, "S3": {}},
    "Flash": {"F1 ": {"CurrentFeeds": 2, "FeedData": [" S1 ", "GONE"],
                      "CurrentProducts": 2, "ProductData": ["S2", "S3"]}},
    "Mixer": {"M1": {"CurrentFeeds": 0, "CurrentProducts": 0}},
    "Column": {"T1": {"CurrentFeeds": 1, "FeedData": ["S2"], "CurrentProducts": 1, "ProductData": ["S3"]}},
    "SideColumn": {"T1": {}},
    "Furnace": {"H1": {}}
  }
})";

// Each test writes its run as JSON, opens it with a reader local to the test body, and compares
// what the reader answers with the objects in that JSON.
class RunData : public ReaderFixture {
 public:
  void SetUp() override {
    ReaderFixture::SetUp();
    simserver::registerSimServer();
  }
  // The path is the same for each call, so a second run overwrites the first. The settings under
  // kKeyPath must already be in place, which the base SetUp takes care of.
  bool openRun(SimReader& r, const std::string& json) {
    writeText(data_ + "run.prz", json);
    return r.OpenResultsFile(data_ + "run.prz", kKeyPath);
  }
  // Takes the members of the classes object without outer braces or a trailing comma: "CompIn": {}
  // becomes {"classes": {"CompIn": {}}}.
  static std::string withClasses(const std::string& classes) {
    return std::string(R"({"classes": {)") + classes + "}}";
  }
};

TEST_F(RunData, LoadsTitleCurvesComponentsAndSets) {
  SimReader r;
  ASSERT_TRUE(openRun(r, kRun)) << (messages_.empty() ? "" : messages_[0].text);
  EXPECT_EQ(r.RunName(), "GASPLANT");
  EXPECT_EQ(r.RunDescription(), "Base case");
  EXPECT_EQ(r.RunDate(), "14-MAR-2024");
  ASSERT_NE(r.InputCurves(), nullptr);
  EXPECT_THAT(r.InputCurves()->items(), ElementsAre("HC1"));
  ASSERT_NE(r.OutputCurves(), nullptr);
  EXPECT_THAT(r.OutputCurves()->items(), ElementsAre("HC1", "HC2"));
  // These identifiers come from the ComponentId array of CompCalc, trimmed, so " WATER " is listed
  // as WATER.
  EXPECT_THAT(r.ComponentIDsProperty()->items(), ElementsAre("METHANE", "WATER", "NBUTANE"));
  EXPECT_EQ(r.NumberOfComponents(), 3);
  // Opening does not load weights, although the run holds 16.043 for METHANE. -1.0 answers both
  // for a valid index with nothing stored (1 to 3) and for an index out of range (0, 4, -1).
  for (int16_t k : {0, 1, 2, 3, 4, -1}) EXPECT_EQ(r.GetMolWeight(k), -1.0) << k;
  EXPECT_THAT(r.ThermoSets()->items(), ElementsAre("SRK1", "PR1", "NRTL"));
  // Keys are looked up without regard to case, which is also why two keys that differ only in case
  // cannot both be added.
  EXPECT_TRUE(r.ThermoSets()->HasKey("srk1"));
  // The index counts from 1 in the order of ThermoSets: SRK1 holds flag 1, PR1 holds 2 and NRTL
  // holds 0. Indexes 0 and 4 lie outside the list and give false instead of an error.
  EXPECT_FALSE(r.GetLLEFlag(0));
  EXPECT_TRUE(r.GetLLEFlag(1));
  EXPECT_FALSE(r.GetLLEFlag(2));  // only exactly 1 counts
  EXPECT_FALSE(r.GetLLEFlag(3));
  EXPECT_FALSE(r.GetLLEFlag(4));
  EXPECT_EQ(r.DefaultThermoMethod(), "SRK1");
  ASSERT_NE(r.Catalogue(), nullptr);
  // This counts the block classes the catalogue knows, not the blocks of the run, which has far
  // fewer.
  EXPECT_EQ(r.Catalogue()->Blocks().Count(), 17);
  EXPECT_THAT(r.Catalogue()->Streams().items(), ElementsAre("Stream"));

  r.SetMolWeight(2, 18.015);
  // Writes outside 1 to NumberOfComponents are dropped without an error, so reading index 4 below
  // still gives -1.0.
  r.SetMolWeight(4, 99.0);
  r.SetMolWeight(0, 99.0);
  EXPECT_EQ(r.GetMolWeight(2), 18.015);
  EXPECT_EQ(r.GetMolWeight(4), -1.0);

  // Closed, the reader keeps its weights but has no component to answer for.
  r.CloseResultsFile();
  EXPECT_EQ(r.NumberOfComponents(), 0);
  EXPECT_EQ(r.GetMolWeight(2), -1.0);
  r.SetMolWeight(2, 1.0);
  EXPECT_EQ(r.GetMolWeight(2), -1.0);
}

TEST_F(RunData, MissingObjectsLeaveTheirDataEmpty) {
  SimReader r;
  ASSERT_TRUE(openRun(r, kRun));
  // Proves that the first run did set a method; without this, the empty value expected after the
  // second opening could pass on a reader that never loads one.
  ASSERT_EQ(r.DefaultThermoMethod(), "SRK1");
  r.CloseResultsFile();
  // No title, no input curves (so calculated ones are not looked at), no
  // components, no global thermo object: nothing of the run before is left.
  ASSERT_TRUE(openRun(r, withClasses(R"("HcurveCalc": {"HC1": {"StreamID": "S1"}},
                                        "ThermoSet": {"SRK": {"KvalLLEDataFlg": 1}})")))
      << (messages_.empty() ? "" : messages_[0].text);
  EXPECT_EQ(r.RunName(), "");
  EXPECT_EQ(r.RunDate(), "");
  EXPECT_EQ(r.InputCurves(), nullptr);
  EXPECT_EQ(r.OutputCurves(), nullptr);
  EXPECT_EQ(r.NumberOfComponents(), 0);
  EXPECT_EQ(r.GetMolWeight(1), -1.0);
  EXPECT_EQ(r.DefaultThermoMethod(), "");
  EXPECT_EQ(r.ComponentIDs()->Count(), 0);
}

TEST_F(RunData, DuplicateKeysEqualButForCaseFailTheOpen) {
  struct Row {
    const char* name;
    const char* classes;
  };
  // The component row needs both rules to collide: "WATER " first loses its blank, then equals
  // "Water" when case is ignored.
  const Row rows[] = {
      {"thermo sets", R"("ThermoSet": {"Srk": {"KvalLLEDataFlg": 0}, "SRK": {"KvalLLEDataFlg": 0}})"},
      {"components", R"("CompIn": {"1": {}, "2": {}},
                        "CompCalc": {"1": {"ComponentId": ["Water", "WATER "]}})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one fixture, so the messages of the row before must go for the count of
    // exactly one to hold.
    messages_.clear();
    SimReader r;
    EXPECT_FALSE(openRun(r, withClasses(row.classes)));
    EXPECT_FALSE(r.IsActive());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_THAT(messages_[0].text, HasSubstr("already associated"));
    EXPECT_EQ(messages_[0].icon, MessageIcon::Error);
    // The reader is still alive here, so the failed opening itself has to remove its staged files
    // and cannot leave that to the destructor.
    EXPECT_THAT(stagedFiles(), IsEmpty());
  }
}

TEST_F(RunData, IdentifierListsFollowTheCatalogue) {
  SimReader r;
  ASSERT_TRUE(openRun(r, kRun));
  auto streams = r.StreamIDS();
  ASSERT_EQ(streams->Count(), 3);
  EXPECT_EQ(streams->Item(1), "S1");  // trimmed

  auto blocks = r.BlockIDS();
  std::vector<std::string> listed;
  // The lists count from 1, so the last valid index is Count().
  for (int32_t i = 1; i <= blocks->Count(); ++i) {
    const auto e = blocks->Item(i);
    EXPECT_EQ(e.subId, "");
    EXPECT_EQ(e.blockId, e.name);
    listed.push_back(e.blockType + ":" + e.blockId);
  }
  // Catalogue order, blanks kept, one entry per class, unknown classes left out.
  EXPECT_THAT(listed, ElementsAre("Flash:F1 ", "Mixer:M1", "Column:T1", "SideColumn:T1"));

  // This list takes its library identifiers from the CompIn objects, trimmed, so " 1 " becomes 1;
  // ComponentIDsProperty is a separate list of names only.
  auto comps = r.ComponentIDs();
  ASSERT_EQ(comps->Count(), 3);
  EXPECT_EQ(comps->Item(1).componentName, "METHANE");
  EXPECT_EQ(comps->Item(1).libraryId, "1");
  EXPECT_EQ(comps->Item(2).libraryId, "62");
}

TEST_F(RunData, ConnectivityListsFeedsThenProductsAndSkipsMissingStreams) {
  SimReader r;
  ASSERT_TRUE(openRun(r, kRun));
  // The block is named with its trailing blank, just as BlockIDS returns it and the run stores it.
  auto c = r.Connectivity("F1 ", "Flash", "");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->BlockId(), "F1 ");
  std::vector<std::string> seen;
  for (int32_t i = 1; i <= c->Count(); ++i) {
    const auto s = c->Item(i);
    seen.push_back(s.kind + ":" + s.streamId + (s.isFeed ? ":in" : ":out"));
  }
  // GONE is named as a feed but has no Stream object, so two feeds give one entry. The identifier
  // " S1 " keeps its blanks here, while StreamIDS trims it.
  EXPECT_THAT(seen, ElementsAre("Feed: S1 :in", "Product:S2:out", "Product:S3:out"));

  // A block that exists but has no streams gives an empty list that still carries its identifier;
  // a block that does not exist throws.
  auto none = r.Connectivity("M1", "Mixer", "");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->BlockId(), "M1");
  EXPECT_EQ(none->Count(), 0);
  EXPECT_THROW(r.Connectivity("NOPE", "Flash", ""), AutomationError);
}

TEST_F(RunData, BlockResultsVisitEveryClassOfTheIdentifierInCatalogueOrder) {
  SimReader r;
  ASSERT_TRUE(openRun(r, kRun));
  auto rs = r.BlockResults("T1", "", "Column");
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(Context().currentObjectId, "T1");
  const std::string log = readText(logPath());
  // The search text stops before the Return attribute, so these positions compare only the order
  // of the two activations.
  const auto column = log.find("<Database Function=\"ActivateObject\" ClassName=\"Column\" Name=\"T1\"");
  const auto side = log.find("<Database Function=\"ActivateObject\" ClassName=\"SideColumn\" Name=\"T1\"");
  ASSERT_NE(column, std::string::npos);
  ASSERT_NE(side, std::string::npos);
  EXPECT_LT(column, side);
  // Each class was asked in order; the identifier exists under two of them.
  EXPECT_THAT(log, HasSubstr("<Database Function=\"ObjectExists\" ClassName=\"Gibbs\" Name=\"T1\" Return=\"False\"/>"));
  EXPECT_THAT(log, HasSubstr("<Database Function=\"ActivateObject\" ClassName=\"SideColumn\" Name=\"T1\" Return = \"True\"/>"));

  // H1 exists in the run, but Furnace is not a class of the catalogue, so the result is an empty
  // set and not null.
  auto unknown = r.BlockResults("H1", "", "Furnace");
  EXPECT_EQ(unknown->Count(), 0);
}

TEST_F(RunData, ComponentResultsWriteEveryPropertyAndStoreTheWeight) {
  // Every property present, so every row must reach the result set.
  std::string props;
  // Gives each property its own pair of values: the first holds [1, 2], the second [2, 3] and so
  // on, for METHANE and WATER in turn. A value read from the wrong row or position would therefore
  // show.
  double v = 1.0;
  for (auto p : kComponentProperties) {
    props += ", \"" + std::string(p) + "\": [" + std::to_string(v) + ", " + std::to_string(v + 1) + "]";
    v += 1.0;
  }
  // The literal stops inside object "1" because each entry of props brings its own leading comma;
  // the "}}" after it closes that object and CompCalc.
  const std::string run = withClasses(R"("CompIn": {"1": {}, "2": {}},
      "CompCalc": {"1": {"ComponentId": ["METHANE", "WATER"])" + props + "}}");
  SimReader r;
  ASSERT_TRUE(openRun(r, run)) << (messages_.empty() ? "" : messages_[0].text);

  auto first = r.ComponentResults("METHANE");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->Count(), static_cast<int32_t>(kComponentProperties.size()));
  std::vector<std::string> names;
  for (int32_t i = 1; i <= first->Count(); ++i) names.push_back(first->Item(i)->Name());
  EXPECT_THAT(names, ElementsAreArray(kComponentProperties));
  EXPECT_EQ(first->Item(1)->Value(), "1");
  EXPECT_EQ(r.GetMolWeight(1), 1.0);  // position 0 is stored at index 1
  // Only the component asked for has its weight stored; WATER stays at -1.0 until its own results
  // are read below.
  EXPECT_EQ(r.GetMolWeight(2), -1.0);
  EXPECT_EQ(Context().currentObjectId, "METHANE");

  auto again = r.ComponentResults("METHANE");
  // Results are not cached: each call builds a new set, and the one handed out before stays valid.
  EXPECT_NE(again, first);
  EXPECT_EQ(again->Count(), first->Count());

  auto water = r.ComponentResults("WATER");
  EXPECT_EQ(water->Item(1)->Value(), "2");
  EXPECT_EQ(r.GetMolWeight(2), 2.0);

  // Names must match exactly, unlike thermo set keys: another case, a leading blank or an unknown
  // name gives an empty set. Only the empty name gives null.
  for (const char* name : {"water", " WATER", "ARGON"}) {
    auto none = r.ComponentResults(name);
    ASSERT_NE(none, nullptr) << name;
    EXPECT_EQ(none->Count(), 0) << name;
  }
  EXPECT_EQ(r.ComponentResults(""), nullptr);
}

TEST_F(RunData, MolecularWeightThatIsMissingOrNotANumber) {
  const std::string run = withClasses(R"("CompIn": {"1": {}, "2": {}},
      "CompCalc": {"1": {"ComponentId": ["A", "B"],
                         "MolWeight": {"type": "REAL", "value": [-1e35, 18.015]},
                         "SpecGravity": [0.5, 0.6]}})");
  SimReader r;
  ASSERT_TRUE(openRun(r, run)) << (messages_.empty() ? "" : messages_[0].text);
  auto a = r.ComponentResults("A");
  ASSERT_EQ(a->Count(), 1);  // the missing weight adds nothing
  EXPECT_EQ(a->Item(1)->Name(), "SpecGravity");
  // A missing weight is stored as 0.0, which differs from the -1.0 of a weight that was never
  // stored.
  EXPECT_EQ(r.GetMolWeight(1), 0.0);
  r.ComponentResults("B");
  // A single is stored as its text shows it, as a replay hands it back.
  EXPECT_EQ(r.GetMolWeight(2), 18.015);

  const std::string textWeight = withClasses(R"("CompIn": {"1": {}},
      "CompCalc": {"1": {"ComponentId": ["A"], "MolWeight": ["heavy"], "SpecGravity": [0.5]}})");
  SimReader t;
  ASSERT_TRUE(openRun(t, textWeight));
  auto b = t.ComponentResults("A");
  ASSERT_EQ(b->Count(), 2);  // the weight that does not convert stops nothing
  EXPECT_EQ(b->Item(2)->Name(), "SpecGravity");
  // The text "heavy" still appears as a row of the result set, but no number can be stored, so the
  // weight stays at -1.0 and not at the 0.0 of a missing one.
  EXPECT_EQ(t.GetMolWeight(1), -1.0);
}

}  // namespace
}  // namespace qxsim::testing
