// Record a run of calls against a server, cut its opening out of the log,
// replay it through the replay application: the same script sees the same
// values, types and Booleans call for call (up to what the trace keeps: a
// single comes back as a double, null as empty).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "SimAccessFixture.h"
#include "simaccess/SimDatabase.h"
#include "simaccess/SimMockApp.h"
#include "simserver/SimServer.h"

namespace qxsim::testing {
namespace {

struct Observation {
  std::string call;
  Variant value;
};

// What a reader does with a database: run data, class tests, attribute
// writers' call patterns, a failing attribute, a column's trays through the
// temporary stream.
std::vector<Observation> RunScript(ISimDatabase& db) {
  std::vector<Observation> seen;
  auto note = [&](std::string call, Variant v) { seen.push_back({std::move(call), std::move(v)}); };

  const int16_t n = db.GetObjectCount("Stream");
  note("GetObjectCount", Variant(n));
  for (int32_t i = 0; i <= n; ++i) note("GetObjectNames", Variant(db.GetObjectNames("Stream", i)));
  note("ObjectExists S1", Variant(db.ObjectExists("Stream", "S1")));
  note("ObjectExists NOPE", Variant(db.ObjectExists("Stream", "NOPE")));
  note("ActivateObject NOPE", Variant(db.ActivateObject("Stream", "NOPE") != nullptr));

  for (const char* id : {"S1", "S&2 \"x\""}) {
    std::shared_ptr<ISimObject> obj = db.ActivateObject("Stream", id);
    note(std::string("ActivateObject ") + id, Variant(obj != nullptr));
    if (!obj) continue;
    for (const char* a : {"Temperature", "Pressure", "Count", "Big", "Single", "Method", "Flag",
                          "Null", "Missing", "Bad"}) {
      note(std::string("DataType ") + a, Variant(obj->GetAttributeDataType(a)));
      note("Status", Variant(obj->Status()));
      note(std::string("GetAttribute ") + a, obj->GetAttribute(a));
      note(std::string("UOM ") + a, Variant(obj->GetAttributeUOM(a)));
    }
    const int16_t k = obj->UnitCount("Comp");
    note("UnitCount", Variant(k));
    for (int16_t i = 0; i < k; ++i) note("GetAttribute Comp(i)", obj->GetAttribute("Comp", Variant(i)));
  }

  note("CreateObject", Variant(db.CreateObject("Stream", "TMPSTRM") != nullptr));
  for (int16_t tray : {int16_t{1}, int16_t{2}}) {
    note("CopyTrayToStream", Variant(db.CopyTrayToStream("C1", tray, 1, 0, 0, "TMPSTRM")));
    note("CalculateStreamProps", Variant(db.CalculateStreamProps("TMPSTRM")));
    auto props = db.ActivateObject("SrBulkProp", "TMPSTRM");
    note("ActivateObject TMPSTRM", Variant(props != nullptr));
    if (props) {
      note("tray Temperature", props->GetAttribute("Temperature"));
      note("tray Status", Variant(props->Status()));
    }
  }
  note("CalculateStreamProps none", Variant(db.CalculateStreamProps("NONE")));
  return seen;
}

void Fill(FakeDatabase& db) {
  db.names["Stream"] = {"S1", "S&2 \"x\"", "S<3>"};
  for (const char* id : {"S1", "S&2 \"x\""}) {
    auto& s = db.Add("Stream", id);
    s.attributes["Temperature"] = Scalar("DOUBLE", Variant(300.15), "TEMP");
    s.attributes["Pressure"] = Scalar("DOUBLE", Variant(-1e35), "PRES");
    s.attributes["Count"] = Scalar("INTEGER", Variant(int16_t{-7}));
    s.attributes["Big"] = Scalar("INTEGER", Variant(int32_t{123456}));
    s.attributes["Single"] = Scalar("REAL", Variant(1.2345678f), "ENTH");
    s.attributes["Method"] = Scalar("STRING", Variant(" SRK & \"PR\" <x>\t"));
    s.attributes["Flag"] = Scalar("INTEGER", Variant(true));
    s.attributes["Null"] = Scalar("DOUBLE", Variant::null());
    s.attributes["Missing"] = Scalar("DOUBLE", Variant());  // held without a value
    s.attributes["Comp"] =
        Vector("DOUBLE", {Variant(0.25), Variant(1e-5), Variant(), Variant(123456789.125)});
    s.attributes["Bad"] = Scalar("DOUBLE", Variant(1.0));
    s.failing = {"Bad"};
  }
  auto tray = [](double t) {
    auto d = std::make_shared<FakeObjectData>();
    d->attributes["Temperature"] = Scalar("DOUBLE", Variant(t), "TEMP");
    return d;
  };
  db.trays[{"C1", 1}] = {{"SrBulkProp", tray(350.5)}};
  db.trays[{"C1", 2}] = {{"SrBulkProp", tray(360.25)}};
}

// What replay gives back for a recorded value: a single as a double (read
// from its 7-digit text), null as empty, every other value as it was.
Variant AsReplayed(const Observation& o) {
  switch (o.value.type()) {
    case VarType::Null: return Variant();
    case VarType::R4: {
      double d = 0;
      EXPECT_TRUE(parseNumber(o.value.toText(), d));
      return Variant(d);
    }
    default: return o.value;
  }
}

class RoundTripTest : public TraceFixture {
 protected:
  std::vector<Observation> Record(std::shared_ptr<ISimDatabase> server) {
    auto rec = std::make_shared<SimDatabase>();
    rec->SetDebug(false);
    rec->SetObject(std::move(server), "C:\\Runs\\plant.pr1");
    reader_.database = rec;
    auto seen = RunScript(*rec);
    reader_.database.reset();
    rec.reset();
    return seen;
  }

  std::vector<Observation> Replay() {
    WriteFile("$XSim.xml", LastOpening());
    auto opened = SimMockApp().OpenDatabase(Path("$XSim"));
    auto db = std::dynamic_pointer_cast<SimDatabase>(opened);
    EXPECT_TRUE(db);
    EXPECT_NE(db->XmlDOM()->first_child(), pugi::xml_node()) << "the opening loads";
    reader_.database = db;
    auto seen = RunScript(*db);
    reader_.database.reset();
    return seen;
  }

  void ExpectSameCallForCall(const std::vector<Observation>& recorded,
                             const std::vector<Observation>& replayed) {
    // The run reads a value of every kind the trace distinguishes.
    std::set<VarType> kinds;
    for (const auto& o : recorded)
      if (o.call.rfind("GetAttribute ", 0) == 0) kinds.insert(o.value.type());
    EXPECT_EQ(kinds, (std::set<VarType>{VarType::Empty, VarType::Null, VarType::I2, VarType::I4,
                                        VarType::R4, VarType::R8, VarType::String, VarType::Bool}));
    ASSERT_EQ(recorded.size(), replayed.size());
    for (size_t i = 0; i < recorded.size(); ++i) {
      const Variant want = AsReplayed(recorded[i]);
      EXPECT_EQ(replayed[i].value.type(), want.type()) << i << " " << recorded[i].call;
      EXPECT_EQ(replayed[i].value, want) << i << " " << recorded[i].call << ": recorded "
                                         << recorded[i].value.toText() << ", replayed "
                                         << replayed[i].value.toText();
    }
  }
};

TEST_F(RoundTripTest, FakeServerRunReplaysCallForCall) {
  auto server = std::make_shared<FakeDatabase>();
  Fill(*server);
  const auto recorded = Record(server);
  const size_t recordedBlocks = CommentTexts().size();
  EXPECT_EQ(recordedBlocks, 2u) << "one error block per failing read";

  reader_.Losses() = ReadLosses{};
  const auto replayed = Replay();
  ExpectSameCallForCall(recorded, replayed);
  // The failing reads were recorded as refused: replay fails them there and
  // takes the same failure path, with the same error blocks, and loses
  // nothing.
  const std::vector<std::string> blocks = CommentTexts();
  ASSERT_EQ(blocks.size(), 2 * recordedBlocks);
  EXPECT_EQ(std::vector<std::string>(blocks.begin() + recordedBlocks, blocks.end()),
            std::vector<std::string>(blocks.begin(), blocks.begin() + recordedBlocks));
  EXPECT_EQ(reader_.Losses().unansweredCalls, 0u);
  EXPECT_EQ(reader_.Losses().unconvertedValues, 0u);

  // The trays differ, so only the per-tray tag gives each its own value.
  std::vector<Variant> trays;
  for (const auto& o : replayed)
    if (o.call == "tray Temperature") trays.push_back(o.value);
  EXPECT_THAT(trays, ::testing::ElementsAre(Variant(350.5), Variant(360.25)));
}

// A stage whose writer fails activates the column again in the middle of the
// stage; the stage's later reads of the tray stream still replay as that
// tray's, not as the first tray's.
TEST_F(RoundTripTest, TrayReadsAfterAMidStageActivationReplayAsTheirTray) {
  auto server = std::make_shared<FakeDatabase>();
  server->Add("Column", "C1");
  for (int16_t t : {1, 2}) {
    auto d = std::make_shared<FakeObjectData>();
    d->attributes["A"].value = Variant(10.0 * t);
    d->attributes["B"].value = Variant(100.0 * t);
    server->trays[{"C1", t}] = {{"SrBulkProp", d}};
  }
  auto script = [](ISimDatabase& db) {
    std::vector<Variant> seen;
    for (int16_t tray : {1, 2}) {
      db.CreateObject("Stream", "TMPSTRM");
      db.CopyTrayToStream("C1", tray, 0, 0, 1, "TMPSTRM");
      db.CalculateStreamProps("TMPSTRM");
      auto bulk = db.ActivateObject("SrBulkProp", "TMPSTRM");
      seen.push_back(bulk->GetAttribute("A"));
      db.ActivateObject("Column", "C1");  // the failure path's activation
      seen.push_back(bulk->GetAttribute("B"));
    }
    return seen;
  };
  auto rec = std::make_shared<SimDatabase>();
  rec->SetDebug(false);
  rec->SetObject(server, "run.prz");
  reader_.database = rec;
  const auto recorded = script(*rec);
  reader_.database.reset();
  rec.reset();
  ASSERT_THAT(recorded, ::testing::ElementsAre(Variant(10.0), Variant(100.0), Variant(20.0),
                                               Variant(200.0)));
  EXPECT_THAT(LastOpening(), ::testing::HasSubstr("Column=\"C1\" TrayNo=\"2\" PropName=\"B\""));

  WriteFile("$XSim.xml", LastOpening());
  auto db = std::dynamic_pointer_cast<SimDatabase>(SimMockApp().OpenDatabase(Path("$XSim")));
  ASSERT_TRUE(db);
  reader_.database = db;
  EXPECT_EQ(script(*db), recorded);
  reader_.database.reset();
}

// The same run against the stand-in server, loaded from its JSON database.
constexpr const char* kStandInRun = R"({
  "format": "qxsim-database-1",
  "schema": {"Stream": {"Temperature": ["DOUBLE", "TEMP"], "Pressure": ["DOUBLE", "PRES"],
                        "Single": ["REAL", "ENTH"], "Missing": "DOUBLE", "Bad": "DOUBLE",
                        "Method": "STRING"}},
  "classes": {
    "Stream": {
      "S1": {"Temperature": 300.15, "Pressure": -1e35, "Count": -7, "Big": 123456,
             "Single": 1.2345678, "Method": " SRK & \"PR\" <x>\t",
             "Flag": {"type": "LOGICAL", "value": true},
             "Null": {"type": "DOUBLE", "value": null, "automationType": "Null"},
             "Comp": [0.25, 1e-5, null, 123456789.125]},
      "S&2 \"x\"": {"Temperature": 300.15, "Pressure": -1e35, "Count": -7, "Big": 123456,
             "Single": 1.2345678, "Method": " SRK & \"PR\" <x>\t",
             "Flag": {"type": "LOGICAL", "value": true},
             "Null": {"type": "DOUBLE", "value": null, "automationType": "Null"},
             "Comp": [0.25, 1e-5, null, 123456789.125]},
      "S<3>": {}
    },
    "Column": {"C1": {}}
  },
  "trays": {"C1": [{"tray": 1, "objects": {"SrBulkProp": {"Temperature": 350.5}}},
                   {"tray": 2, "objects": {"SrBulkProp": {"Temperature": 360.25}}}]},
  "faults": {"object": [{"call": "GetAttribute", "class": "Stream", "attribute": "Bad", "error": 440}]}
})";

TEST_F(RoundTripTest, StandInServerRunReplaysCallForCall) {
  const auto recorded = Record(simserver::StandInDatabase::fromJsonText(kStandInRun));
  EXPECT_EQ(CommentTexts().size(), 2u) << LogText();
  const auto replayed = Replay();
  ExpectSameCallForCall(recorded, replayed);
  std::vector<Variant> trays;
  for (const auto& o : replayed)
    if (o.call == "tray Temperature") trays.push_back(o.value);
  EXPECT_THAT(trays, ::testing::ElementsAre(Variant(350.5), Variant(360.25)));
}

// The test fake answers an attribute the object lacks as the stand-in server
// does, so a writer test takes the road a real run would: every attribute
// call raises error 440 naming the attribute and the class.
TEST(FakeServer, AnAttributeTheObjectLacksRaisesInEveryCallAsOnTheStandInServer) {
  auto fake = std::make_shared<FakeDatabase>();
  fake->Add("Stream", "S1").attributes["Held"] = Scalar("DOUBLE", Variant(1.5));
  const std::shared_ptr<ISimDatabase> servers[] = {
      fake, simserver::StandInDatabase::fromJsonText(
                R"({"format": "qxsim-database-1", "classes": {"Stream": {"S1": {"Held": 1.5}}}})")};
  const std::pair<const char*, std::function<void(ISimObject&)>> calls[] = {
      {"GetAttribute", [](ISimObject& o) { o.GetAttribute("Lacked"); }},
      {"GetAttribute by index", [](ISimObject& o) { o.GetAttribute("Lacked", Variant(0)); }},
      {"GetAttributeDataType", [](ISimObject& o) { o.GetAttributeDataType("Lacked"); }},
      {"GetAttributeUOM", [](ISimObject& o) { o.GetAttributeUOM("Lacked"); }},
      {"UnitCount", [](ISimObject& o) { o.UnitCount("Lacked"); }},
  };
  for (const auto& server : servers) {
    const std::shared_ptr<ISimObject> object = server->ActivateObject("Stream", "S1");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->GetAttribute("Held"), Variant(1.5));
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(name);
      try {
        call(*object);
        ADD_FAILURE() << "no error";
      } catch (const AutomationError& e) {
        EXPECT_EQ(e.number(), err::kServerError);
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Lacked is not defined for class Stream"));
      }
    }
  }
}

}  // namespace
}  // namespace qxsim::testing
