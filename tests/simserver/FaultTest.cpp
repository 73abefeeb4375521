// Faults written in a database file drive the failure paths: each kind of
// fault, what it selects on, and how often it fires.
#include <gtest/gtest.h>

#include <functional>

#include "SimServerTestSupport.h"
#include "platform/Files.h"
#include "simserver/SimServer.h"

namespace qxsim::simserver {
namespace {

using testing_support::errorNumberOf;
using testing_support::TempFolder;

const char* const kData = R"(
  "schema": {"SrBulkProp": {"BulkDensityAct": "REAL"}},
  "classes": {
    "Stream": {"S1": {"Temperature": 300.0, "Composition": [0.5, 0.5]},
               "S2": {"Temperature": 310.0, "Composition": [0.1, 0.9]}},
    "SrBulkProp": {"S1": {"BulkDensityAct": 0}},
    "Column": {"C1": {}},
    "Pump": {"S1": {"Temperature": 305.0}}
  },
  "trays": {"C1": [{"tray": 1}, {"tray": 2}]},
  "calculated": {"S1": {"SrBulkProp": {"BulkDensityAct": 600}}})";

// Adds the braces that kData leaves out and pastes the fault text unparsed into the list of one
// group. The text may therefore hold several objects separated by commas, as
// TheFirstMatchingFaultWins does.
std::shared_ptr<StandInDatabase> withFaults(const std::string& group, const std::string& fault) {
  return StandInDatabase::fromJsonText(std::string("{") + kData + R"(, "faults": {")" + group + R"(": [)" +
                                       fault + "]}}");
}

// One row: the JSON of a fault and the calls that show its effect. The order of calls inside a
// check matters where the fault has a "times" limit, since each firing uses up one.
struct FaultCase {
  const char* fault;
  std::function<void(StandInDatabase&)> check;
};

TEST(DatabaseFaults, EachOperationCanRaiseOrAnswerWhatTheFileSays) {
  const FaultCase cases[] = {
      {R"({"call": "GetObjectCount", "class": "Stream", "error": 1001, "description": "no count"})",
       [](StandInDatabase& db) {
         std::string d;
         // errorNumberOf returns 0 when nothing is raised, so the comparison shows both that the
         // call raised and that the number is the one in the file.
         EXPECT_EQ(errorNumberOf([&] { db.GetObjectCount("Stream"); }, &d), 1001);
         EXPECT_EQ(d, "no count");
         EXPECT_EQ(db.GetObjectCount("Column"), 1) << "another class is not touched";
       }},
      {R"({"call": "GetObjectCount", "result": 5})",
       [](StandInDatabase& db) { EXPECT_EQ(db.GetObjectCount("Stream"), 5); }},
      {R"({"call": "GetObjectNames", "index": 1, "result": "ZZ"})",
       [](StandInDatabase& db) {
         // Indexes count from 0, so without the fault index 1 would name S2.
         EXPECT_EQ(db.GetObjectNames("Stream", 1), "ZZ");
         EXPECT_EQ(db.GetObjectNames("Stream", 0), "S1");
       }},
      {R"({"call": "ObjectExists", "class": "Stream", "id": "S1", "result": false})",
       [](StandInDatabase& db) {
         // Every selector given must match: Stream S2 differs in the id, Pump S1 in the class, and
         // both get the ordinary answer.
         EXPECT_FALSE(db.ObjectExists("Stream", "S1"));
         EXPECT_TRUE(db.ObjectExists("Stream", "S2"));
         EXPECT_TRUE(db.ObjectExists("Pump", "S1"));
       }},
      {R"({"call": "ActivateObject", "id": "S1", "result": null})",
       [](StandInDatabase& db) {
         EXPECT_TRUE(db.ObjectExists("Stream", "S1")) << "exists, yet gives nothing when activated";
         // A null "result" is an answer in its own right: the call returns nullptr and raises
         // nothing, unlike the next row, whose fault has no "result" at all.
         EXPECT_EQ(db.ActivateObject("Stream", "S1"), nullptr);
         EXPECT_EQ(db.ActivateObject("Pump", "S1"), nullptr) << "no class given: any class";
         EXPECT_NE(db.ActivateObject("Stream", "S2"), nullptr);
       }},
      {R"({"call": "ActivateObject", "class": "Stream", "id": "S1"})",
       [](StandInDatabase& db) {
         std::string d;
         // With neither "error" nor "result" the fault raises err::kServerError, and the
         // description names the call that failed.
         EXPECT_EQ(errorNumberOf([&] { db.ActivateObject("Stream", "S1"); }, &d), err::kServerError);
         EXPECT_NE(d.find("ActivateObject"), std::string::npos) << d;
         EXPECT_NE(db.ActivateObject("Pump", "S1"), nullptr);
       }},
      {R"({"call": "CreateObject", "result": null})",
       [](StandInDatabase& db) {
         // The prescribed answer stands in for the work of the call, so a later lookup must not
         // find TMPSTRM either.
         EXPECT_EQ(db.CreateObject("Stream", "TMPSTRM"), nullptr);
         EXPECT_FALSE(db.ObjectExists("Stream", "TMPSTRM")) << "nothing was created";
       }},
      {R"({"call": "CopyTrayToStream", "column": "C1", "tray": 2, "error": 3021})",
       [](StandInDatabase& db) {
         // "tray" is compared with the second argument: tray 1 is copied as usual and only tray 2
         // raises.
         EXPECT_TRUE(db.CopyTrayToStream("C1", 1, 0, 0, 1, "S1"));
         EXPECT_EQ(errorNumberOf([&] { db.CopyTrayToStream("C1", 2, 0, 0, 1, "S1"); }), 3021);
       }},
      {R"({"call": "CopyTrayToStream", "net": 1, "result": false})",
       [](StandInDatabase& db) {
         // The two calls differ in the fifth argument alone, which is therefore the one that "net"
         // selects on.
         EXPECT_FALSE(db.CopyTrayToStream("C1", 1, 0, 0, 1, "S1"));
         EXPECT_TRUE(db.CopyTrayToStream("C1", 1, 0, 0, 0, "S1"));
       }},
      {R"({"call": "CalculateStreamProps", "stream": "S1", "times": 1})",
       [](StandInDatabase& db) {
         EXPECT_NE(errorNumberOf([&] { db.CalculateStreamProps("S1"); }), 0) << "first call fails";
         EXPECT_TRUE(db.CalculateStreamProps("S1")) << "the retry succeeds";
         // The schema declares BulkDensityAct as REAL, hence the single-precision Variant. The 0
         // under "classes" has become the 600 under "calculated", which shows that the retry did
         // the real work and did not merely return true.
         EXPECT_TRUE(db.ActivateObject("SrBulkProp", "S1")->GetAttribute("BulkDensityAct") == Variant(600.0f));
       }},
      {R"({"call": "CalculateStreamProps", "result": false})",
       [](StandInDatabase& db) {
         EXPECT_FALSE(db.CalculateStreamProps("S1"));
         EXPECT_TRUE(db.ActivateObject("SrBulkProp", "S1")->GetAttribute("BulkDensityAct") == Variant(0.0f))
             << "a refused calculation installs nothing";
       }},
  };
  for (const FaultCase& c : cases) {
    // The lambdas give no hint of their row, so a failure inside one is traced by the JSON of its
    // fault.
    SCOPED_TRACE(c.fault);
    auto db = withFaults("database", c.fault);
    c.check(*db);
  }
}

TEST(ObjectFaults, EachAttributeCallCanRaiseOrAnswerWhatTheFileSays) {
  const FaultCase cases[] = {
      {R"({"call": "GetAttribute", "class": "Stream", "id": "S1", "attribute": "Temperature"})",
       [](StandInDatabase& db) {
         auto s1 = db.ActivateObject("Stream", "S1");
         // The fault names call, class, id and attribute. Each later line changes just one of
         // these, in the order attribute, id, class, call, and must then get past the fault.
         EXPECT_EQ(errorNumberOf([&] { s1->GetAttribute("Temperature"); }), err::kServerError);
         EXPECT_EQ(errorNumberOf([&] { s1->GetAttribute("Composition"); }), 0);
         EXPECT_EQ(errorNumberOf([&] { db.ActivateObject("Stream", "S2")->GetAttribute("Temperature"); }), 0);
         EXPECT_EQ(errorNumberOf([&] { db.ActivateObject("Pump", "S1")->GetAttribute("Temperature"); }), 0);
         EXPECT_EQ(s1->GetAttributeDataType("Temperature"), "DOUBLE") << "only GetAttribute fails";
       }},
      {R"({"call": "GetAttribute", "attribute": "Composition", "index": 1, "error": 9})",
       [](StandInDatabase& db) {
         auto s2 = db.ActivateObject("Stream", "S2");
         // Only the read of element 1 raises. Element 0 still gives 0.1, and reading the whole
         // list without an index is not caught by "index": 1.
         EXPECT_TRUE(s2->GetAttribute("Composition", Variant(int32_t{0})) == Variant(0.1));
         EXPECT_EQ(errorNumberOf([&] { s2->GetAttribute("Composition", Variant(int32_t{1})); }), 9);
         EXPECT_EQ(errorNumberOf([&] { s2->GetAttribute("Composition"); }), 0);
       }},
      {R"({"call": "GetAttribute", "attribute": "Temperature", "index": -1, "result": "n/a"})",
       [](StandInDatabase& db) {
         // The answer need not have the type of the value it replaces: S2 holds the number 310,
         // yet the text comes back as written.
         EXPECT_TRUE(db.ActivateObject("Stream", "S2")->GetAttribute("Temperature") == Variant("n/a"))
             << "index -1 selects the call without index";
       }},
      {R"({"call": "GetAttributeUOM", "attribute": "Temperature"})",
       [](StandInDatabase& db) {
         auto s1 = db.ActivateObject("Stream", "S1");
         // The fault is tied to the unit call, so the same object still gives its value, 300.
         EXPECT_EQ(errorNumberOf([&] { s1->GetAttributeUOM("Temperature"); }), err::kServerError);
         EXPECT_TRUE(s1->GetAttribute("Temperature") == Variant(300.0));
       }},
      {R"({"call": "GetAttributeDataType", "class": "Stream", "result": "UOM"})",
       [](StandInDatabase& db) {
         // Temperature has no entry in the schema, and the Pump line shows that such a number
         // reports "DOUBLE" by itself. "UOM" can thus only come from the fault.
         EXPECT_EQ(db.ActivateObject("Stream", "S1")->GetAttributeDataType("Temperature"), "UOM");
         EXPECT_EQ(db.ActivateObject("Pump", "S1")->GetAttributeDataType("Temperature"), "DOUBLE");
       }},
      {R"({"call": "UnitCount", "attribute": "Composition", "result": 9})",
       [](StandInDatabase& db) { EXPECT_EQ(db.ActivateObject("Stream", "S1")->UnitCount("Composition"), 9); }},
      {R"({"call": "UnitCount", "id": "S2", "error": 6})",
       [](StandInDatabase& db) {
         // No attribute is named in this fault, so the object's id alone picks it.
         EXPECT_EQ(errorNumberOf([&] { db.ActivateObject("Stream", "S2")->UnitCount("Composition"); }), 6);
       }},
      {R"({"call": "Status", "id": "S1", "result": 3})",
       [](StandInDatabase& db) {
         // An object without a matching fault has Status 0, as S2 shows, so the 3 comes from the
         // file.
         EXPECT_EQ(db.ActivateObject("Stream", "S1")->Status(), 3);
         EXPECT_EQ(db.ActivateObject("Stream", "S2")->Status(), 0);
       }},
      {R"({"call": "Status", "class": "Pump", "times": 2})",
       [](StandInDatabase& db) {
         auto pump = db.ActivateObject("Pump", "S1");
         EXPECT_NE(errorNumberOf([&] { pump->Status(); }), 0);
         EXPECT_NE(errorNumberOf([&] { pump->Status(); }), 0);
         EXPECT_EQ(pump->Status(), 0) << "the fault has fired its two times";
       }},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.fault);
    auto db = withFaults("object", c.fault);
    c.check(*db);
  }
}

TEST(ObjectFaults, TheFirstMatchingFaultWins) {
  auto db = withFaults("object", R"({"call": "Status", "id": "S1", "result": 1},
                                    {"call": "Status", "result": 2})");
  // Both faults match S1, the second because it names no id, and the order in the file decides. A
  // general fault written first would hide the specific one: S1 would then give 2.
  EXPECT_EQ(db->ActivateObject("Stream", "S1")->Status(), 1);
  EXPECT_EQ(db->ActivateObject("Stream", "S2")->Status(), 2);
}

// Application faults come from the configuration and schema files that
// Initialize is given, and, for OpenDatabase, from the database file.
class ApplicationFaults : public ::testing::Test {
 protected:
  // Must stay declared before stem and plainDatabase, whose initialisers use it; members are
  // initialised in the order of declaration.
  TempFolder dir;
  std::string stem = dir.file("$XSim");
  // Written before each test body runs, so the stem leads to a database without faults unless a
  // test writes over $XSim.prz.
  std::string plainDatabase = dir.write("$XSim.prz", std::string("{") + kData + "}");

  // The document holds application faults and no classes. The result of the write is the path that
  // the tests hand to Initialize.
  std::string faultFile(const std::string& name, const std::string& faults) {
    return dir.write(name, R"({"faults": {"application": [)" + faults + "]}}");
  }
};

TEST_F(ApplicationFaults, AResultsFileCheckedBeforeTheRunKeepsItsApplicationFaults) {
  // The configuration is the results file itself, loaded before the run.
  const std::string config = faultFile("config.prz", R"({"call": "Initialize", "error": 1234})");
  std::string text;
  ASSERT_TRUE(readFile(config, text));
  // The text kept here is the very text Initialize reads from the configuration. The checks below
  // show that a database waiting to be opened does not swallow its "Initialize" fault.
  StandInDatabase::keepForOpening(text, StandInDatabase::fromJsonText(text));
  StandInApplication app;
  EXPECT_EQ(errorNumberOf([&] { app.Initialize(config, config, ""); }), 1234);
  EXPECT_EQ(app.Status(), -1);
}

TEST_F(ApplicationFaults, InitializeCanRaiseAndLeaveTheApplicationUninitialised) {
  const std::string config = faultFile("config.prz", R"({"call": "Initialize", "error": 1234})");
  StandInApplication app;
  // One file serves as configuration and as schema, so this test does not say which of them the
  // fault was taken from; the next test separates the two.
  EXPECT_EQ(errorNumberOf([&] { app.Initialize(config, config, ""); }), 1234);
  EXPECT_EQ(app.Status(), -1);
}

TEST_F(ApplicationFaults, StatusAfterInitializeComesFromConfigurationOrSchema) {
  const std::string faults = faultFile("faults.prz", R"({"call": "Status", "result": 4})");
  // Not JSON at all: Initialize must accept such a file without raising.
  const std::string notJson = dir.write("config.cfg", "[settings]\nunits=SI\n");
  // The fault file takes each place once, with the other file beside it, so each source is shown
  // to work on its own.
  const std::pair<std::string, std::string> sources[] = {{faults, notJson}, {notJson, faults}};
  for (const auto& [config, schema] : sources) {
    SCOPED_TRACE(config + " / " + schema);
    StandInApplication app;
    app.Initialize(config, schema, "");
    EXPECT_EQ(app.Status(), 4);
  }
  StandInApplication clean;
  clean.Initialize(notJson, notJson, "");
  EXPECT_EQ(clean.Status(), 0) << "a configuration of another kind brings no faults";
}

TEST_F(ApplicationFaults, OpenDatabaseGivesNothingWhenAFileSaysSo) {
  {
    const std::string config = faultFile("config.prz", R"({"call": "OpenDatabase", "result": null})");
    StandInApplication app;
    app.Initialize(config, config, "");
    // A Status of 0 shows that Initialize went through, so the null below comes from the fault and
    // not from an application that was never started.
    EXPECT_EQ(app.Status(), 0);
    EXPECT_EQ(app.OpenDatabase(stem), nullptr);
  }
  {
    const std::string config = faultFile("config2.prz", R"({"call": "OpenDatabase", "error": 3044})");
    StandInApplication app;
    app.Initialize(config, config, "");
    // "error" makes OpenDatabase raise, where "result": null makes it return quietly with nothing.
    EXPECT_EQ(errorNumberOf([&] { app.OpenDatabase(stem); }), 3044);
  }
  {
    // Replaces the fixture's database by the same data with an application fault added, which
    // OpenDatabase has to find in the very file it is opening.
    dir.write("$XSim.prz", std::string("{") + kData +
                               R"(, "faults": {"application": [{"call": "OpenDatabase", "result": null}]}})");
    StandInApplication app;
    app.Initialize("", "", "");
    EXPECT_EQ(app.Status(), 0);
    EXPECT_EQ(app.OpenDatabase(stem), nullptr) << "the database file itself refuses";
  }
}

TEST_F(ApplicationFaults, AMalformedFaultInTheConfigurationIsReportedAndIgnored) {
  // Status answers with a number, so the text "four" makes the fault malformed. In a configuration
  // this does not stop Initialize: the file is named on standard error, and Status and
  // OpenDatabase then act as if the fault were absent. A malformed fault in a database document is
  // treated more strictly and raises DatabaseFormatError.
  const std::string config = faultFile("config.prz", R"({"call": "Status", "result": "four"})");
  StandInApplication app;
  ::testing::internal::CaptureStderr();
  app.Initialize(config, config, "");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(config), std::string::npos) << err;
  EXPECT_EQ(app.Status(), 0);
  EXPECT_NE(app.OpenDatabase(stem), nullptr);
}

}  // namespace
}  // namespace qxsim::simserver
