// Which calculated curves a stream or block gets, how they are numbered and
// sided, and what survives a failing curve.
#include "curves/CurveFixture.h"

namespace qxsim::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Block E1 is member 0 and 2 of A1 and member 0 of B2; the calculated curves
// are listed out of member order, with a curve of E2 among them.
constexpr const char* kGoldenInputs = R"j({
  "A1": {"StreamID": ["S1", " S2 "], "UnitID": ["E1", "E2", "E1"]},
  "B2": {"StreamID": ["S2"], "UnitID": ["E1"]}
})j";
constexpr const char* kGoldenCurves = R"j({
  "A1.E1(2)": {"NumberOfPoints": 2, "EnthalpyTotal": [10, 5]},
  "B2.E1(0)": {"NumberOfPoints": 2, "EnthalpyTotal": [5, 5]},
  "A1.E2(1)": {"NumberOfPoints": 2, "EnthalpyTotal": [0, 1]},
  "A1.E1(0)": {"NumberOfPoints": 2, "Temperatures": [400, 350],
               "EnthalpyTotal": [-1000, -3000], "FractionSolid": [0, 0],
               "FractionLV": [0.25, 0.75, 0, 1], "MWWetLV": [20, 40, 20, 40],
               "EnthalpyLV": [500, -800, 300, -1200]}
})j";

TEST_F(CurveRun, GoldenBlockCurves) {
  Open(CurveRunJson(kGoldenInputs, kGoldenCurves));
  const auto results = reader_->BlockResults("E1", "", "");
  ASSERT_NE(results, nullptr);
  // Mass fractions: 0.25·20 / (0.25·20 + 0.75·40) = 1/7 and 0.75·40 /
  // (0.75·40 + 0.25·20) = 6/7; per-mass enthalpies divide by 20 or 40.
  EXPECT_THAT(Entries(*results),
              ElementsAre("HotSideCurves(1).CURVENAME|A1.E1(0)||",
                          "HotSideCurves(1).Temperature(1)|400|TEMP|",
                          "HotSideCurves(1).Temperature(2)|350|TEMP|",
                          "HotSideCurves(1).EnthalpyTotal(1)|-1000|ENTH|",
                          "HotSideCurves(1).EnthalpyTotal(2)|-3000|ENTH|",
                          "HotSideCurves(1).Fraction_VaporMassBasis(1)|0.142857142857143||",
                          "HotSideCurves(1).Fraction_LiquidMassBasis(1)|0.857142857142857||",
                          "HotSideCurves(1).Fraction_VaporMassBasis(2)|0||",
                          "HotSideCurves(1).Fraction_LiquidMassBasis(2)|1||",
                          "HotSideCurves(1).Enthalpy_VaporMassBasis(1)|25|ENTH|",
                          "HotSideCurves(1).Enthalpy_LiquidMassBasis(1)|-20|ENTH|",
                          "HotSideCurves(1).Enthalpy_VaporMassBasis(2)|15|ENTH|",
                          "HotSideCurves(1).Enthalpy_LiquidMassBasis(2)|-30|ENTH|",
                          "HotSideCurves(1).MWWet_Vapor(1)|20|MOLW|",
                          "HotSideCurves(1).MWWet_Liquid(1)|40|MOLW|",
                          "HotSideCurves(1).MWWet_Vapor(2)|20|MOLW|",
                          "HotSideCurves(1).MWWet_Liquid(2)|40|MOLW|",
                          "HotSideCurves(2).CURVENAME|A1.E1(2)||",
                          "HotSideCurves(2).EnthalpyTotal(1)|10|ENTH|",
                          "HotSideCurves(2).EnthalpyTotal(2)|5|ENTH|",
                          "ColdSideCurves(1).CURVENAME|B2.E1(0)||",
                          "ColdSideCurves(1).EnthalpyTotal(1)|5|ENTH|",
                          "ColdSideCurves(1).EnthalpyTotal(2)|5|ENTH|"));
  // Attribute errors of a curve would name the last curve examined.
  EXPECT_EQ(Context().currentObjectId, "A1.E1(0)");
}

TEST_F(CurveRun, ReplayOfARecordedRunGivesTheSameCurves) {
  Open(CurveRunJson(kGoldenInputs, kGoldenCurves));
  const auto recorded = Entries(*reader_->BlockResults("E1", "", ""));
  reader_->CloseResultsFile();
  const std::string trace = readText(logPath());

  setVersion("DEBUG1");  // the level the recording ran at
  Open(trace, "run.xml");
  ASSERT_TRUE(reader_->DebugMode());
  EXPECT_THAT(Entries(*reader_->BlockResults("E1", "", "")), ElementsAreArray(recorded));
}

// Each row is a request on the same open run, in order, so a row also shows
// that the numbering starts again with every call.
TEST_F(CurveRun, MembersAreFoundByKindExactIdentifierAndPosition) {
  Open(CurveRunJson(R"j({
      "A1": {"StreamID": ["S1", " S2 ", "s3"], "UnitID": ["E9", "S1"]},
      "A10": {"StreamID": ["S1"]},
      "B2": {"StreamID": ["S2", "S1"]}})j",
                    R"j({"A1.S1(0)": {}, "A1.S2(1)": {}, "A1.s3(2)": {}, "A10.S1(0)": {},
                        "B2.S2(0)": {}, "B2.S1(1)": {}})j"));
  struct Row {
    const char* id;
    const char* kind;
    std::vector<std::string> curveNames;
  };
  const Row rows[] = {
      // A1.S1(0) is not taken for A10, nor A10.S1(0) for A1.
      {"S1", "STREAM", {"A1.S1(0)", "A10.S1(0)", "B2.S1(1)"}},
      {"S2", "STREAM", {"A1.S2(1)", "B2.S2(0)"}},  // blanks around the item
      {"S3", "STREAM", {}},                        // case counts
      {"S1", "BLOCK", {"A1.S2(1)"}},               // UnitID member 1
      {"S1", "Stream", {"A1.S1(0)", "A10.S1(0)", "B2.S1(1)"}},  // any kind but BLOCK
      {"E9", "STREAM", {}},
      {"E9", "BLOCK", {"A1.S1(0)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.id) + " " + row.kind);
    std::vector<std::string> expected;
    for (size_t i = 0; i < row.curveNames.size(); ++i)
      expected.push_back("ColdSideCurves(" + std::to_string(i + 1) + ").CURVENAME|" +
                         row.curveNames[i] + "||");
    EXPECT_THAT(Entries(*Curves(row.id, row.kind)), ElementsAreArray(expected));
  }
}

TEST(CurveNames, HeadBeforeFirstDotAndNumberInLastParentheses) {
  struct Row {
    const char* name;
    int32_t k;
    bool belongs;
  };
  const Row rows[] = {
      {"A1.X(0)", 0, true},      {"A1.X(0)", 1, false},    {"A10.X(0)", 0, false},
      {"A.X(0)", 0, false},      {"a1.X(0)", 0, false},    {"A1.X(10)", 10, true},
      {"A1.X(10)", 1, false},    {"A1.X(00)", 0, false},   {"A1.X( 0)", 0, false},
      {"A1.B.C(2)", 2, true},    {"A1.X(1)(2)", 2, true},  {"A1.X(1)(2)", 1, false},
      {"A1.X(3)tail", 3, true},  {"A1X(0)", 0, false},     {"A1.X", 0, false},
      {"A1.X(0", 0, false},      {"", 0, false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(CurveBelongsTo(row.name, "A1", row.k), row.belongs) << row.name << " k=" << row.k;
}

TEST_F(CurveRun, SideIsHotOnlyWhenTheTotalEnthalpyFalls) {
  struct Row {
    const char* name;
    const char* curve;
    const char* faults;
    const char* side;
  };
  const Row rows[] = {
      {"falling", R"j({"NumberOfPoints": 2, "EnthalpyTotal": [5, 1]})j", "", "HotSideCurves"},
      {"rising", R"j({"NumberOfPoints": 2, "EnthalpyTotal": [1, 5]})j", "", "ColdSideCurves"},
      {"equal", R"j({"NumberOfPoints": 2, "EnthalpyTotal": [5, 5]})j", "", "ColdSideCurves"},
      {"equal ends, peak between", R"j({"NumberOfPoints": 3, "EnthalpyTotal": [5, 9, 5]})j", "",
       "ColdSideCurves"},
      {"last point decides, not the vector's end",
       R"j({"NumberOfPoints": 2, "EnthalpyTotal": [5, 1, 9]})j", "", "HotSideCurves"},
      {"one point", R"j({"NumberOfPoints": 1, "EnthalpyTotal": [5]})j", "", "ColdSideCurves"},
      {"no points", R"j({"NumberOfPoints": 0, "EnthalpyTotal": [5, 1]})j", "", "ColdSideCurves"},
      // A missing last enthalpy would otherwise make any curve hot.
      {"last enthalpy missing", R"j({"NumberOfPoints": 2, "EnthalpyTotal": [-500, -1e35]})j", "",
       "ColdSideCurves"},
      // The wrapper hands back an empty value for a failed read; taken as 0
      // it would make this rising curve hot.
      {"first enthalpy unreadable", R"j({"NumberOfPoints": 2, "EnthalpyTotal": [-900, -500]})j",
       R"j({"object": [{"call": "GetAttribute", "attribute": "EnthalpyTotal", "index": 0}]})j",
       "ColdSideCurves"},
      {"point count unreadable", R"j({"NumberOfPoints": 2, "EnthalpyTotal": [5, 1]})j",
       R"j({"object": [{"call": "GetAttribute", "attribute": "NumberOfPoints", "result": "x"}]})j",
       "ColdSideCurves"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Open(CurveRunJson(R"j({"A1": {"StreamID": ["S1"]}})j",
                      std::string(R"j({"A1.X(0)": )j") + row.curve + "}", row.faults));
    const auto names = EntryNames(*Curves("S1", "STREAM"));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], std::string(row.side) + "(1).CURVENAME");
  }
}

TEST_F(CurveRun, SolidRowsOnlyForACurveWithSolidsBetweenTheOtherPointRows) {
  struct Row {
    const char* fractionSolid;
    bool solids;
  };
  const Row rows[] = {
      {"[0, 0]", false}, {"[0, 0.01]", true}, {"[-1e35, -1e35]", false}, {"null", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fractionSolid);
    Json curve{{"NumberOfPoints", 2}, {"MWDissolvedLiquid", {30, 31}}, {"LatentHeat", {9, 8}}};
    for (const CurvePointRow& solid : kCurveSolidRows) curve[std::string(solid.attribute)] = {1, 2};
    curve["FractionSolid"] = Json::parse(row.fractionSolid);
    if (curve["FractionSolid"].is_null()) curve.erase("FractionSolid");
    Open(CurveRunJson(R"j({"A1": {"StreamID": ["S1"]}})j", Json{{"A1.X(0)", curve}}.dump()));

    const auto names = EntryNames(*Curves("S1", "STREAM"));
    const size_t solidEntries = row.solids ? 2 * kCurveSolidRows.size() : 0;
    ASSERT_EQ(names.size(), 1 + 2 + solidEntries + 2);
    EXPECT_EQ(names[2], "ColdSideCurves(1).MWDissolvedLiquid(2)");
    EXPECT_EQ(names[3 + solidEntries], "ColdSideCurves(1).LatentHeat(1)");
    for (size_t i = 3; i < 3 + solidEntries; ++i) EXPECT_THAT(names[i], HasSubstr("Solid"));
  }
}

TEST_F(CurveRun, NothingIsReadWithoutInputOrCalculatedCurves) {
  struct Row {
    const char* name;
    const char* inputs;
    const char* calculated;
    const char* untouchedClass;
  };
  const Row rows[] = {
      {"no input curves", "{}", R"j({"A1.X(0)": {"NumberOfPoints": 1}})j", "Hcurve"},
      {"no calculated curves", R"j({"A1": {"StreamID": ["S1"]}})j", "{}", "HcurveCalc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Open(CurveRunJson(row.inputs, row.calculated));
    MarkLog();
    EXPECT_EQ(Curves("S1", "STREAM")->Count(), 0);
    EXPECT_THAT(LogSinceMark(), Not(HasSubstr(row.untouchedClass)));
  }
}

// Two curves of member 0 of A1 and one of B2; each row breaks something on
// the way and names the curves that are still written, in order.
TEST_F(CurveRun, AFailingCurveIsSkippedAndTheOthersAreStillWritten) {
  constexpr const char* kInputs =
      R"j({"A1": {"StreamID": ["S1"]}, "B2": {"StreamID": ["S1"]}})j";
  constexpr const char* kCurves = R"j({
      "A1.X(0)": {"NumberOfPoints": 1, "EnthalpyTotal": [2], "LatentHeat": [7]},
      "A1.Y(0)": {"NumberOfPoints": 1, "EnthalpyTotal": [2], "LatentHeat": [7]},
      "B2.Z(0)": {"NumberOfPoints": 1, "EnthalpyTotal": [2], "LatentHeat": [7]}})j";
  struct Row {
    const char* name;
    const char* faults;
    std::vector<std::string> curveNames;
  };
  const Row rows[] = {
      {"calculated curve gives no object",
       R"j({"database": [{"call": "ActivateObject", "class": "HcurveCalc", "id": "A1.X(0)",
                         "result": null}]})j",
       {"A1.Y(0)", "B2.Z(0)"}},
      {"calculated curve activation raises",
       R"j({"database": [{"call": "ActivateObject", "class": "HcurveCalc", "id": "A1.X(0)"}]})j",
       {"A1.Y(0)", "B2.Z(0)"}},
      {"input curve gives no object",
       R"j({"database": [{"call": "ActivateObject", "class": "HcurveIn", "id": "A1",
                         "result": null}]})j",
       {"B2.Z(0)"}},
      {"member count fails",
       R"j({"object": [{"call": "UnitCount", "class": "HcurveIn", "id": "A1"}]})j", {"B2.Z(0)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Open(CurveRunJson(kInputs, kCurves, row.faults));
    std::vector<std::string> curveNames;
    for (const std::string& e : Entries(*Curves("S1", "STREAM")))
      if (e.find(".CURVENAME|") != std::string::npos) curveNames.push_back(e);
    std::vector<std::string> expected;
    for (size_t i = 0; i < row.curveNames.size(); ++i)
      expected.push_back("ColdSideCurves(" + std::to_string(i + 1) + ").CURVENAME|" +
                         row.curveNames[i] + "||");
    EXPECT_THAT(curveNames, ElementsAreArray(expected));
  }
}

TEST_F(CurveRun, AnErrorEscapingAWriterEndsOnlyThatCurve) {
  // A solid fraction that is no number cannot be compared: curve X keeps its
  // first point rows and loses the rest; Y is whole.
  Open(CurveRunJson(R"j({"A1": {"StreamID": ["S1"]}})j", R"j({
      "A1.X(0)": {"NumberOfPoints": 1, "Temperatures": [300], "LatentHeat": [7]},
      "A1.Y(0)": {"NumberOfPoints": 1, "Temperatures": [301], "LatentHeat": [8]}})j",
                    R"j({"object": [{"call": "GetAttribute", "id": "A1.X(0)",
                                    "attribute": "FractionSolid", "result": "x"}]})j"));
  EXPECT_THAT(Entries(*Curves("S1", "STREAM")),
              ElementsAre("ColdSideCurves(1).CURVENAME|A1.X(0)||",
                          "ColdSideCurves(1).Temperature(1)|300|TEMP|",
                          "ColdSideCurves(2).CURVENAME|A1.Y(0)||",
                          "ColdSideCurves(2).Temperature(1)|301|TEMP|",
                          "ColdSideCurves(2).LatentHeat(1)|8||"));
}

// A result set that refuses the curve-name entries.
class NoCurveNames : public IBlockResultSet {
 public:
  void Add(std::string name, std::string value, std::string units,
           std::string qualifier) override {
    if (name.ends_with(".CURVENAME")) throw AutomationError(err::kServerError, "refused");
    inner_->Add(std::move(name), std::move(value), std::move(units), std::move(qualifier));
  }
  int32_t Count() const override { return inner_->Count(); }
  std::shared_ptr<IResultItem> Item(int32_t position) const override {
    return inner_->Item(position);
  }

 private:
  std::shared_ptr<IBlockResultSet> inner_ =
      createObjectAs<IBlockResultSet>(progid::kBlockResultSet);
};

TEST_F(CurveRun, AFailedCurveNameEntryStillWritesThePoints) {
  Open(CurveRunJson(R"j({"A1": {"StreamID": ["S1"]}})j",
                    R"j({"A1.X(0)": {"NumberOfPoints": 1, "Temperatures": [300]}})j"));
  NoCurveNames results;
  GetHeatCurves(results, "S1", "STREAM");
  EXPECT_THAT(Entries(results), ElementsAre("ColdSideCurves(1).Temperature(1)|300|TEMP|"));
}

// An item of "StreamID" that cannot be read must not stand in for the item
// before it.
TEST(CurveMembers, AnUnreadableItemMatchesNothing) {
  struct Row {
    const char* name;
    const char* id;
    const char* items;
    const char* faults;
    std::vector<int32_t> positions;
  };
  const Row rows[] = {
      {"all readable", "S1", R"j(["S1", "S1x", "S1"])j", "[]", {0, 2}},
      {"item after a match fails", "S1", R"j(["S1", "S1", "S1"])j",
       R"j([{"call": "GetAttribute", "attribute": "StreamID", "index": 1}])j", {0, 2}},
      {"first item fails", "S1", R"j(["S1", "S1"])j",
       R"j([{"call": "GetAttribute", "attribute": "StreamID", "index": 0}])j", {1}},
      {"count fails", "S1", R"j(["S1"])j",
       R"j([{"call": "UnitCount", "attribute": "StreamID"}])j", {}},
      {"empty item", "S1", R"j([null, "S1"])j", "[]", {1}},
      // What the reader's wrapper hands back for a failed read is empty.
      {"empty item, empty identifier", "", R"j([null])j", "[]", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The stand-in's own object, without the reader's wrapper: its failures
    // raise instead of coming back as empty values.
    auto db = simserver::StandInDatabase::fromJsonText(
        std::string(R"j({"schema": {"HcurveIn": {"StreamID": "STRING"}},
                        "classes": {"HcurveIn": {"A1": {"StreamID": )j") +
        row.items + R"j(}}}, "faults": {"object": )j" + row.faults + "}}");
    SimObjectRef input = db->ActivateObject("HcurveIn", "A1");
    EXPECT_EQ(FindCurveMembers(input, row.id, "STREAM"), row.positions);
  }
}

TEST_F(CurveRun, AnUnreadableMemberThroughTheReaderGetsNoCurve) {
  Open(CurveRunJson(R"j({"A1": {"StreamID": ["S1", "S1"]}})j",
                    R"j({"A1.X(0)": {}, "A1.X(1)": {}})j",
                    R"j({"object": [{"call": "GetAttribute", "class": "HcurveIn",
                                    "attribute": "StreamID", "index": 1}]})j"));
  MarkLog();
  EXPECT_THAT(Entries(*Curves("S1", "STREAM")),
              ElementsAre("ColdSideCurves(1).CURVENAME|A1.X(0)||"));
  EXPECT_THAT(LogSinceMark(), HasSubstr("The attribute (StreamID) for object A1 defined on "
                                        "HCURVEIN can not be accessed"));
}


// --- many input curves: each read once per opening ---------------------------

namespace many {

constexpr int kInputCurves = 9;
constexpr int kStreams = 12;
constexpr int kBlocks = 4;

std::string StreamId(int i) { return "S" + std::to_string(i % kStreams); }
std::string BlockId(int i) { return "B" + std::to_string(i % kBlocks); }

// Input curve Ci names streams i, i+1 and i+2 (the last with blanks, some
// twice over the curves) and blocks i and i+1; every member has a
// calculated curve, hot or cold by its enthalpies, and the list also holds
// names that belong to no member.
std::string Run() {
  Json inputs = Json::object();
  Json calculated = Json::object();
  for (int i = 0; i < kInputCurves; ++i) {
    const std::string c = "C" + std::to_string(i);
    inputs[c] = {{"StreamID", {StreamId(i), StreamId(i + 1), " " + StreamId(i + 2) + " "}},
                 {"UnitID", {BlockId(i), BlockId(i + 1)}}};
    for (int k = 0; k < 3; ++k)
      calculated[c + ".X(" + std::to_string(k) + ")"] = {
          {"NumberOfPoints", 2}, {"EnthalpyTotal", {i + k, (i * k) % 5}}};
  }
  calculated["C1.X(07)"] = Json::object();  // member text is not a number of k
  calculated["NoMember"] = Json::object();
  return CurveRunJson(inputs.dump(), calculated.dump());
}

std::vector<std::pair<std::string, std::string>> Requests() {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < kStreams; ++i) out.emplace_back(StreamId(i), "STREAM");
  for (int i = 0; i < kBlocks; ++i) out.emplace_back(BlockId(i), "BLOCK");
  out.emplace_back("S3", "STREAM");  // asked again
  out.emplace_back("S99", "STREAM");
  out.emplace_back("B99", "BLOCK");
  return out;
}

size_t Occurrences(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

}  // namespace many

class ManyCurves : public CurveRun {
 public:
  // The curves of a request as a full scan of every input curve finds them:
  // the reference the per-opening members must agree with.
  std::vector<std::string> ScannedCurves(const std::string& id, const std::string& kind) {
    auto results = createObjectAs<IBlockResultSet>(progid::kBlockResultSet);
    Context().curves = CurveCounters{};
    for (const std::string& name : reader_->InputCurves()->items()) {
      SimObjectRef input = reader_->Database()->ActivateObject("HcurveIn", name);
      if (!input) continue;
      for (int32_t k : FindCurveMembers(input, id, kind)) WriteCalculatedCurves(*results, name, k);
    }
    return Entries(*results);
  }
};

TEST_F(ManyCurves, EveryRequestGetsWhatAFullScanFindsAndEachCurveIsReadOncePerKind) {
  Open(many::Run());
  MarkLog();
  for (const auto& [id, kind] : many::Requests()) {
    SCOPED_TRACE(id + " " + kind);
    Context().currentObjectId = "before";
    const auto got = Entries(*Curves(id, kind));
    const std::string lastExamined = Context().currentObjectId;
    Context().currentObjectId = "before";
    EXPECT_THAT(got, ElementsAreArray(ScannedCurves(id, kind)));
    EXPECT_EQ(lastExamined, Context().currentObjectId);
  }
  // A stream in three curves, a block in two, each curve's own entries.
  EXPECT_EQ(Entries(*Curves("S5", "STREAM")).size(), Entries(*Curves("S6", "STREAM")).size());
  EXPECT_THAT(Entries(*Curves("S5", "STREAM")), Not(IsEmpty()));

  // The reference scans once per request; the transfer once per kind.
  const std::string log = LogSinceMark();
  EXPECT_EQ(many::Occurrences(log, "UnitCount"),
            (many::Requests().size() + 2) * many::kInputCurves);
}

TEST_F(ManyCurves, TheTraceHoldsOneScanPerKindAndReplaysToTheSameCurves) {
  Open(many::Run());
  MarkLog();
  std::vector<std::vector<std::string>> recorded;
  for (const auto& [id, kind] : many::Requests()) recorded.push_back(Entries(*Curves(id, kind)));
  const std::string log = LogSinceMark();
  EXPECT_EQ(many::Occurrences(log, "UnitCount"), 2u * many::kInputCurves);
  reader_->CloseResultsFile();
  const std::string trace = readText(logPath());

  // A trace recorded before the members were kept holds every request's
  // scan; it replays to the same curves as one that holds the first only.
  Open(many::Run());
  for (const auto& [id, kind] : many::Requests()) ScannedCurves(id, kind);
  reader_->CloseResultsFile();
  const std::string fullScans = readText(logPath());

  setVersion("DEBUG1");
  for (const std::string* t : {&trace, &fullScans}) {
    Open(*t, "run.xml");
    ASSERT_TRUE(reader_->DebugMode());
    size_t i = 0;
    for (const auto& [id, kind] : many::Requests()) {
      SCOPED_TRACE(id + " " + kind);
      EXPECT_THAT(Entries(*Curves(id, kind)), ElementsAreArray(recorded[i++]));
    }
  }
}

TEST_F(ManyCurves, AClosedOrReopenedRunKeepsNothingOfTheMembersBefore) {
  Open(CurveRunJson(R"j({"A1": {"StreamID": ["S1"]}})j", R"j({"A1.S1(0)": {}})j"), "one.prz");
  EXPECT_THAT(EntryNames(*Curves("S1", "STREAM")), ElementsAre("ColdSideCurves(1).CURVENAME"));
  ASSERT_NE(reader_->CurveMembers(), nullptr);
  reader_->CloseResultsFile();
  EXPECT_EQ(reader_->CurveMembers(), nullptr);

  // The same reader opens another run, where S1 is in no curve and S2 is;
  // then, without a close between, a run where the curve list is the same.
  writeText(data_ + "two.prz",
            CurveRunJson(R"j({"A1": {"StreamID": ["S2"]}})j", R"j({"A1.S2(0)": {}})j"));
  ASSERT_TRUE(reader_->OpenResultsFile(data_ + "two.prz", kKeyPath));
  EXPECT_THAT(Entries(*Curves("S1", "STREAM")), IsEmpty());
  EXPECT_THAT(EntryNames(*Curves("S2", "STREAM")), ElementsAre("ColdSideCurves(1).CURVENAME"));
  writeText(data_ + "three.prz",
            CurveRunJson(R"j({"A1": {"StreamID": ["S1"]}})j", R"j({"A1.S1(0)": {}})j"));
  ASSERT_TRUE(reader_->OpenResultsFile(data_ + "three.prz", kKeyPath));
  EXPECT_THAT(Entries(*Curves("S2", "STREAM")), IsEmpty());
  EXPECT_THAT(EntryNames(*Curves("S1", "STREAM")), ElementsAre("ColdSideCurves(1).CURVENAME"));

  // An open that fails leaves none either.
  writeText(data_ + "bad.prz", "not a database");
  EXPECT_FALSE(reader_->OpenResultsFile(data_ + "bad.prz", kKeyPath));
  EXPECT_EQ(reader_->CurveMembers(), nullptr);
}

}  // namespace
}  // namespace qxsim::testing
