// Whole runs through the reader and the stand-in server, recorded and then
// replayed from the trace alone: objects that appear only with a calculation
// or a tray copy, values of every recorded type, and traces written before
// trays were tagged.
#include <regex>
#include <utility>

#include "columns/ColumnFixture.h"
#include "stream_requests/StreamFixture.h"

namespace qxsim::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// One request of a run and its entries.
struct Request {
  // Selects the reader method in readAll: StreamResults for a stream, BlockResults with two empty
  // further arguments for a block.
  enum Kind { kStream, kBlock } kind;
  std::string id;
};
using RunResults = std::vector<std::pair<std::string, std::vector<Entry>>>;

// Gives one pair per request, in request order. The tests rely on this when they compare two runs
// by position or match result i with column i.
RunResults readAll(SimReader& reader, const std::vector<Request>& requests) {
  RunResults out;
  for (const Request& r : requests) {
    std::vector<Entry> entries;
    if (r.kind == Request::kStream) {
      // A null result set leaves the entries empty instead of stopping the run.
      if (auto set = reader.StreamResults(r.id)) entries = entriesOf(*set);
    } else if (auto set = reader.BlockResults(r.id, "", "")) {
      entries = entriesOf(*set);
    }
    // Added even when there are no entries, so a request without results still takes its place in
    // the list.
    out.emplace_back(r.id, std::move(entries));
  }
  return out;
}

class ReaderRoundTrip : public ColumnTest {
 protected:
  // Reads everything before closing, and closes before returning, because the callers take the
  // trace with lastOpening() straight afterwards.
  RunResults record(Json doc, const std::vector<Request>& requests) {
    open(std::move(doc));
    RunResults run = readAll(reader_, requests);
    EXPECT_TRUE(reader_.CloseResultsFile());
    return run;
  }

  // Replays `trace` at the level the recording ran at (10.2: level 1).
  RunResults replay(const std::string& trace, const std::vector<Request>& requests,
                    ReadLosses& losses) {
    writeText(data_ + "replay.xml", trace);
    setVersion("DEBUG1");
    // A reader of its own, so nothing held by the recording reader can supply an answer; what
    // comes back has to come from the trace text.
    SimReader r;
    EXPECT_TRUE(r.OpenResultsFile(data_ + "replay.xml", kKeyPath));
    RunResults run = readAll(r, requests);
    // Copied out while the file is still open and after the last request, so the counts cover the
    // whole replay.
    losses = r.Losses();
    r.CloseResultsFile();
    // Put back so that whatever the test opens next runs at the recording version again.
    setVersion("10.2");
    return run;
  }
};

void expectSameResults(const RunResults& recorded, const RunResults& replayed) {
  // An ASSERT in a helper leaves just the helper, which is enough here: it keeps the loop from
  // indexing past the shorter list.
  ASSERT_EQ(recorded.size(), replayed.size());
  for (size_t i = 0; i < recorded.size(); ++i) {
    SCOPED_TRACE(recorded[i].first);
    // Two empty lists would compare equal, so each recorded request must have produced something
    // for the next check to mean anything.
    EXPECT_FALSE(recorded[i].second.empty());
    EXPECT_EQ(replayed[i].second, recorded[i].second);
  }
}

// A stream whose bulk properties exist only after the calculation, and a
// column whose copy of its second tray fails.
TEST_F(ReaderRoundTrip, ObjectsThatAppearWithACalculationOrATrayCopyReplayAsRecorded) {
  Json doc = BaseRun();
  // A copy, taken before the class is erased; the same values then come back under "calculated",
  // where they exist only once S1 has been calculated.
  Json bulk = doc["classes"]["SrBulkProp"]["S1"];
  doc["classes"].erase("SrBulkProp");
  doc["calculated"]["S1"]["SrBulkProp"] = bulk;
  doc["classes"]["Column"]["C1"] = Json::parse(R"({
    "NumberOfUnits": 1, "ColumnType": [0], "TopTray": [1], "BtmTray": [3], "NumberOfTrays": 3,
    "TrayPressures": [1600.0, 1610.0, 1620.0]})");
  // Each tray gets values of its own, for example 43 and 530 for tray 3, so a stage that replays
  // another tray's numbers is noticed.
  doc["trays"]["C1"] = Json::array();
  for (int t = 1; t <= 3; ++t)
    doc["trays"]["C1"].push_back(
        {{"tray", t}, {"calculated", {{"SrBulkProp", {{"VapMwOfPhase", 40.0 + t},
                                                      {"LiqDensityAct", 500.0 + 10 * t}}}}}});
  // The copy of tray 2 answers False rather than raising an error, so the run is expected to carry
  // on to tray 3.
  doc["faults"]["database"] = Json::parse(R"([{"call": "CopyTrayToStream", "column": "C1",
                                                 "tray": 2, "result": false}])");
  DeclareAll(doc);
  const std::vector<Request> requests = {{Request::kStream, "S1"}, {Request::kBlock, "C1"}};
  const RunResults recorded = record(doc, requests);

  const std::string trace = lastOpening();
  // The same activation is recorded twice with opposite answers: untagged and False before the
  // calculation, then with the no-tray tag and True after it. The tag is what lets the replay tell
  // the two apart.
  EXPECT_THAT(trace, HasSubstr(R"(ClassName="SrBulkProp" Name="S1" Return = "False")"));
  EXPECT_THAT(trace,
              HasSubstr(R"(ClassName="SrBulkProp" Name="S1" Column="" TrayNo="-1" Return = "True")"));
  // Tray 3 comes after the failed tray 2, so this line shows that the failure did not end the tray
  // loop.
  EXPECT_THAT(trace, HasSubstr(R"(Name="TMPSTRM" Column="C1" TrayNo="3" Return = "True")"));
  EXPECT_NE(findEntry(recorded[0].second, "BulkDensityAct"), nullptr);
  EXPECT_NE(findEntry(recorded[1].second, "Stage(3).VapMwOfPhase"), nullptr);
  EXPECT_THAT(trace, HasSubstr(R"(Tray="2" Phase="0" SubPhase="0" Net="1" StreamName="TMPSTRM" Return="False")"));

  ReadLosses losses;
  expectSameResults(recorded, replay(trace, requests, losses));
  // The replay call is an argument of the line above, so the counts are filled in by the time they
  // are read here.
  EXPECT_EQ(losses.unconvertedValues, 0u);
}

// Values the server answers as 32-bit integers and Booleans are recorded in
// full and replay as they were.
TEST_F(ReaderRoundTrip, ThirtyTwoBitAndBooleanValuesReplay) {
  Json doc = BaseRun();
  Json& s1 = doc["classes"]["Stream"]["S1"];
  s1["Temperature"] = {{"type", "DOUBLE"}, {"value", 300}, {"automationType", "I4"}};
  // Too large for 16 bits: cut down to them, 100000 would come back as -31072, so a narrowed value
  // cannot pass unnoticed.
  s1["TotalMolarRate"] = {{"type", "DOUBLE"}, {"value", 100000}, {"automationType", "I4"}};
  s1["StreamThermoMethod"] = {{"type", "LOGICAL"}, {"value", true}};
  Json& b1 = doc["classes"]["SrBulkProp"]["S1"];
  // Declared REAL but answered as a 32-bit integer. 70000 is again beyond the 16-bit range and
  // would shrink to 4464.
  b1["BulkMwOfPhase"] = {{"type", "REAL"}, {"value", 70000}, {"automationType", "I4"}};
  // A Boolean where a real number is declared, so the declared type and the type of the answer
  // differ.
  b1["BulkCP"] = {{"type", "REAL"}, {"value", 1}, {"automationType", "Bool"}};
  doc["classes"]["Column"]["C1"] = Json::parse(R"({
    "NumberOfUnits": {"type": "INTEGER", "value": 1, "automationType": "I4"},
    "ColumnType": [0], "TopTray": [1], "BtmTray": [2],
    "NumberOfTrays": {"type": "INTEGER", "value": 2, "automationType": "I4"},
    "TrayEffFact": {"type": "LOGICAL", "value": true},
    "TrayPressures": [1600.0, 1610.0]})");
  DeclareAll(doc);
  const std::vector<Request> requests = {{Request::kStream, "S1"}, {Request::kBlock, "C1"}};
  const RunResults recorded = record(doc, requests);
  const std::string trace = lastOpening();
  // The type code goes beside the text because "100000" alone does not say whether it was an
  // integer or a floating-point value; 3 is the 32-bit integer and 11 the Boolean.
  EXPECT_THAT(trace, HasSubstr(R"(Return="100000" ReturnType="3")"));
  EXPECT_THAT(trace, HasSubstr(R"(Return="True" ReturnType="11")"));

  ReadLosses losses;
  expectSameResults(recorded, replay(trace, requests, losses));
  EXPECT_EQ(losses.unconvertedValues, 0u);
}

// A generated run of columns and side columns with trays of their own,
// recorded, then rewritten as traces were written before trays were tagged:
// every element of the temporary stream carries the no-tray tag and the
// database elements carry none. Every stage property still replays (with
// the values of the first tray recorded, of the first column: all such a
// trace can give), and nothing is left unanswered.
Json generatedColumn(int trays, double base) {
  // One unit spanning trays 1 to the given count, with one pressure per tray. For 6 trays and a
  // base of 40000 the pressures run from 40000 to 40005.
  Json c = {{"NumberOfUnits", 1}, {"ColumnType", {0}}, {"TopTray", {1}}, {"BtmTray", {trays}},
            {"NumberOfTrays", trays}};
  Json pressures = Json::array();
  for (int t = 0; t < trays; ++t) pressures.push_back(base + t);
  c["TrayPressures"] = pressures;
  return c;
}

// Trays count from 1. With base 40, tray 2 gets 42, 402 and 2.5; the first two depend on the base,
// so they differ between columns as well as between trays.
Json generatedTrays(int trays, double base) {
  Json list = Json::array();
  for (int t = 1; t <= trays; ++t)
    list.push_back({{"tray", t},
                    {"calculated", {{"SrBulkProp", {{"VapMwOfPhase", base + t},
                                                    {"LiqDensityAct", 10 * base + t},
                                                    {"VapDensityAct", 0.5 + t}}}}}});
  return list;
}

TEST_F(ReaderRoundTrip, TracesWrittenBeforeTraysWereTaggedReplayEveryStageProperty) {
  Json doc = Json::object();
  struct Col {
    const char* cls;
    const char* id;
    int trays;
    double base;
  };
  // The bases keep the VapMwOfPhase values of the columns apart: 41 to 46, 61 to 63 and 81 to 84.
  // A value thus identifies its column and tray.
  const Col cols[] = {{"Column", "C1", 6, 40}, {"Column", "C2", 3, 60}, {"SideColumn", "SC1", 4, 80}};
  std::vector<Request> requests;
  for (const Col& c : cols) {
    doc["classes"][c.cls][c.id] = generatedColumn(c.trays, 1000 * c.base);
    doc["trays"][c.id] = generatedTrays(c.trays, c.base);
    requests.push_back({Request::kBlock, c.id});
  }
  const RunResults recorded = record(doc, requests);

  std::string trace = lastOpening();
  // Proves that the recording did tag its trays. Without it the rewriting below could match
  // nothing and the test would replay a modern trace.
  ASSERT_THAT(trace, HasSubstr(R"(Name="TMPSTRM" Column="C1" TrayNo="6" )"));
  // The writer escapes a closing bracket inside values, so [^>]* cannot run over into the next
  // element. The group keeps everything up to the name, and just the tag behind it is replaced.
  static const std::regex objectTag(R"((<Object [^>]*Name="TMPSTRM") Column="[^"]*" TrayNo="[^"]*")");
  static const std::regex databaseTag(R"((<Database [^>]*Name="[^"]*") Column="[^"]*" TrayNo="[^"]*")");
  trace = std::regex_replace(trace, objectTag, R"($1 Column="" TrayNo="-1")");
  // For database elements the tag is dropped altogether, whatever the object's name, leaving just
  // the first group.
  trace = std::regex_replace(trace, databaseTag, "$1");
  // Copy elements name their tray in Tray, not TrayNo, so they keep their tray numbers and do not
  // trip this check.
  ASSERT_THAT(trace, Not(HasSubstr(R"(TrayNo="2")")));
  ASSERT_THAT(trace, HasSubstr(R"(<Object Function="GetAttribute" ClassName="SrBulkProp" Name="TMPSTRM" Column="" TrayNo="-1" )"));

  ReadLosses losses;
  const RunResults replayed = replay(trace, requests, losses);
  ASSERT_EQ(replayed.size(), recorded.size());
  for (size_t i = 0; i < recorded.size(); ++i) {
    SCOPED_TRACE(recorded[i].first);
    const std::vector<Entry>& rec = recorded[i].second;
    const std::vector<Entry>& rep = replayed[i].second;
    // Just the names have to agree; the values of later trays cannot, since their elements now
    // share one key.
    EXPECT_EQ(namesOf(rep), namesOf(rec));
    size_t stageProperties = 0;
    for (const Entry& e : rep) {
      // The closing parenthesis and dot in the pattern pick stage entries such as
      // Stage(3).VapMwOfPhase and skip a property of the same name outside a stage.
      if (e.name.find(").VapMwOfPhase") == std::string::npos) continue;
      ++stageProperties;
      // Each stage of all three columns is held against tray 1 of C1, generated as 40 + 1, because
      // that is the first element recorded under the shared key.
      EXPECT_EQ(e.value, findEntry(recorded[0].second, "Stage(1).VapMwOfPhase")->value) << e.name;
    }
    // Expects 6, 3 and 4, so a replay that loses stages fails even though the loop above would
    // have fewer values to check.
    EXPECT_EQ(stageProperties, static_cast<size_t>(cols[i].trays));
  }
  EXPECT_EQ(losses.unansweredCalls, 0u);
  EXPECT_EQ(losses.unconvertedValues, 0u);
}

// The example flowsheet, every component, stream and block: its own trace
// answers every call the replay makes, and every value converts.
TEST_F(ReaderRoundTrip, TheExampleRunReplaysWithoutALoss) {
  writeText(data_ + "run.prz", readText(std::string(QXSIM_SOURCE_DIR) + "/examples/sample.prz"));
  ASSERT_TRUE(reader_.OpenResultsFile(data_ + "run.prz", kKeyPath));
  // Used for both readers, so the replay also has to list its components, streams and blocks from
  // the trace instead of being told what to ask for.
  auto all = [](SimReader& r) {
    RunResults out;
    auto components = r.ComponentIDs();
    // The collections count from 1. A null list ends the loop before its first step and adds
    // nothing.
    for (int32_t i = 1; components && i <= components->Count(); ++i) {
      const std::string id = components->Item(i).componentName;
      auto set = r.ComponentResults(id);
      // A component without results still gets a place, which keeps both runs aligned for the
      // comparison by position.
      out.emplace_back(id, set ? entriesOf(*set) : std::vector<Entry>{});
    }
    std::vector<Request> requests;
    auto streams = r.StreamIDS();
    for (int32_t i = 1; streams && i <= streams->Count(); ++i)
      requests.push_back({Request::kStream, streams->Item(i)});
    auto blocks = r.BlockIDS();
    for (int32_t i = 1; blocks && i <= blocks->Count(); ++i)
      requests.push_back({Request::kBlock, blocks->Item(i).blockId});
    for (auto& result : readAll(r, requests)) out.push_back(std::move(result));
    return out;
  };
  const RunResults recorded = all(reader_);
  EXPECT_TRUE(reader_.CloseResultsFile());
  // Guards against a sample that opens but yields next to nothing, which would replay without a
  // loss just as well.
  ASSERT_GT(recorded.size(), 20u);

  writeText(data_ + "replay.xml", lastOpening());
  setVersion("DEBUG1");
  SimReader replay;
  ASSERT_TRUE(replay.OpenResultsFile(data_ + "replay.xml", kKeyPath));
  const RunResults replayed = all(replay);
  const ReadLosses losses = replay.Losses();
  replay.CloseResultsFile();
  ASSERT_EQ(replayed.size(), recorded.size());
  for (size_t i = 0; i < recorded.size(); ++i)
    EXPECT_EQ(replayed[i].second, recorded[i].second) << recorded[i].first;
  EXPECT_EQ(losses.unansweredCalls, 0u);
  EXPECT_EQ(losses.unconvertedValues, 0u);
}

}  // namespace
}  // namespace qxsim::testing
