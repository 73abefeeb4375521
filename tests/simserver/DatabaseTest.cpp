// The seven database operations and the five object operations on a small
// in-memory database.
#include <gtest/gtest.h>

#include <cmath>

#include "SimServerTestSupport.h"
#include "platform/AutomationError.h"
#include "simserver/SimServer.h"

namespace qxsim::simserver {
namespace {

using testing_support::errorNumberOf;

// Puts a database parsed from one JSON text through its calls: listing, activating, reading
// attributes, creating, copying trays and calculating properties. Objects handed out read from the
// database at the time of each call, so one taken earlier sees later calculations. Tray work has a
// fixed order: create the stream, copy a tray into it, calculate its properties, then read them.
// What stands under "calculated" stays out of sight until CalculateStreamProps installs it. The
// expectations quote the literals below, so a changed value must be followed into the tests.
const char* const kDatabase = R"({
  "schema": {
    "Stream": {"Temperature": ["DOUBLE", "TEMP"], "Flags": "INTEGER", "Method": "STRING",
               "Rate": ["REAL", "MRAT"], "Composition": "DOUBLE"},
    "SrBulkProp": {"BulkDensityAct": ["REAL", "DENS"], "BulkViscosity": ["REAL", "VISC"]}
  },
  "classes": {
    "Stream": {
      "S2": {"Temperature": 310.5, "Flags": 7, "Rate": 12.5, "Method": "SRK", "Composition": [0.25, null, 0.75],
             "Big": 70000, "Plain": "text", "Ratio": 0.5},
      "S1": {"Temperature": -1e35, "Flags": -2111111111, "Method": ""},
      " S3 ": {},
      "S4": {"AsI4": {"type": "INTEGER", "automationType": "I4", "value": 5},
             "AsBool": {"type": "INTEGER", "automationType": "Bool", "value": 1},
             "AsNull": {"type": "DOUBLE", "automationType": "Null", "value": 2.0},
             "Word": {"type": "UOM", "value": "KPA"},
             "Lower": {"type": "real", "value": 1.5},
             "Unit": {"uom": "XYZ", "value": 2.5},
             "NoValue": {"type": "DOUBLE"},
             "Temperature": {"uom": "K", "value": 300}}
    },
    "SrBulkProp": {"S2": {"BulkDensityAct": 0.0}},
    "Column": {"C1": {"NumberOfTrays": 2}, "C9": {"NumberOfTrays": 2}}
  },
  "trays": {"C1": [
    {"tray": 1, "net": 1, "objects": {"Stream": {"Temperature": 330.0}},
     "calculated": {"SrBulkProp": {"BulkDensityAct": 510.5}}},
    {"tray": 2, "objects": {"Stream": {"Temperature": 340.0}},
     "calculated": {"SrBulkProp": {"BulkDensityAct": 498.0}}}
  ], "C9": [
    {"tray": 1, "objects": {"Stream": {"Temperature": 350.0}, "SrVapProp": {"Rate": 1.5}},
     "calculated": {"SrBulkProp": {"BulkDensityAct": 400.0}}},
    {"tray": 2, "objects": {"SrLiqProp": {"Rate": 2.5}}}
  ]},
  "calculated": {"S2": {"SrBulkProp": {"BulkDensityAct": 612.25, "BulkViscosity": 0.15}}}
})";

class DatabaseTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so the text is parsed again and streams created
  // or calculated in one test do not reach the next.
  std::shared_ptr<StandInDatabase> db = StandInDatabase::fromJsonText(kDatabase);

  // ADD_FAILURE records the miss but does not end the test, and the null is still returned; a test
  // that must stop there adds its own ASSERT_NE. Each use also counts as one ActivateObject call.
  std::shared_ptr<ISimObject> object(const std::string& cls, const std::string& id) {
    auto o = db->ActivateObject(cls, id);
    if (!o) ADD_FAILURE() << "no " << cls << " " << id;
    return o;
  }
};

TEST_F(DatabaseTest, ListsObjectsInFileOrderWithTheirBlanks) {
  // S2 stands before S1 in the text, so an answer sorted by name would fail the checks that
  // follow.
  EXPECT_EQ(db->GetObjectCount("Stream"), 4);
  EXPECT_EQ(db->GetObjectNames("Stream", 0), "S2");
  EXPECT_EQ(db->GetObjectNames("Stream", 1), "S1");
  EXPECT_EQ(db->GetObjectNames("Stream", 2), " S3 ");
  EXPECT_EQ(db->GetObjectCount("Flash"), 0) << "a class the run does not use has no objects";
  EXPECT_EQ(db->GetObjectCount("stream"), 0) << "class names are compared exactly";

  // A position without an object names nothing: the run-data load asks for
  // position 0 of a class the run may not have, without counting first.
  const std::pair<const char*, int32_t> noObject[] = {{"Stream", -1}, {"Stream", 4}, {"Flash", 0}};
  // Stream has positions 0 to 3, so -1 and 4 are the nearest misses on either side, and Flash is a
  // class without objects.
  for (const auto& [cls, index] : noObject) {
    SCOPED_TRACE(std::string(cls) + " " + std::to_string(index));
    EXPECT_EQ(db->GetObjectNames(cls, index), "");
  }
}

TEST_F(DatabaseTest, ObjectsExistAndActivateByExactClassAndIdentifier) {
  EXPECT_TRUE(db->ObjectExists("Stream", "S1"));
  EXPECT_TRUE(db->ObjectExists("Stream", " S3 "));
  // The stored identifier is " S3 " with its blanks; neither trimming nor folding case may make
  // two identifiers equal.
  EXPECT_FALSE(db->ObjectExists("Stream", "S3"));
  EXPECT_FALSE(db->ObjectExists("Stream", "s1"));
  EXPECT_FALSE(db->ObjectExists("SrBulkProp", "S1"));
  EXPECT_EQ(db->ActivateObject("Stream", "S9"), nullptr);

  auto a = db->ActivateObject("Stream", "S1");
  auto b = db->ActivateObject("Stream", "S1");
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a.get(), b.get()) << "every activation is a new object";
  EXPECT_EQ(a->Status(), 0);
}

// One attribute read with what its three calls must answer. An empty uom means that neither the
// schema nor the attribute names a unit.
struct ValueCase {
  const char* id;
  const char* attribute;
  VarType type;
  Variant value;
  const char* dataType;
  const char* uom;
};

TEST_F(DatabaseTest, AttributesAnswerTheAutomationTypeOfTheirDataType) {
  // INTEGER takes its automation type from the size of the value: 7 fits 16 bits and gives I2,
  // while 70000 and -2111111111 do not and give I4. REAL gives R4, so its missing marker is
  // compared after a cast to float, because -1e35 has no exact float form.
  const ValueCase cases[] = {
      {"S2", "Temperature", VarType::R8, Variant(310.5), "DOUBLE", "TEMP"},
      {"S2", "Flags", VarType::I2, Variant(int16_t{7}), "INTEGER", ""},
      {"S2", "Big", VarType::I4, Variant(int32_t{70000}), "INTEGER", ""},  // undeclared: from the value
      {"S2", "Rate", VarType::R4, Variant(12.5f), "REAL", "MRAT"},
      {"S2", "Method", VarType::String, Variant("SRK"), "STRING", ""},
      {"S2", "Plain", VarType::String, Variant("text"), "STRING", ""},
      {"S2", "Ratio", VarType::R8, Variant(0.5), "DOUBLE", ""},
      // missing values as the simulator writes them
      {"S1", "Temperature", VarType::R8, Variant(-1e35), "DOUBLE", "TEMP"},
      {"S1", "Flags", VarType::I4, Variant(int32_t{-2111111111}), "INTEGER", ""},
      {"S1", "Method", VarType::String, Variant(""), "STRING", ""},
      // declared but not held: the missing marker of the data type
      {" S3 ", "Temperature", VarType::R8, Variant(-1e35), "DOUBLE", "TEMP"},
      {" S3 ", "Flags", VarType::I4, Variant(int32_t{-2111111111}), "INTEGER", ""},
      {" S3 ", "Method", VarType::String, Variant(""), "STRING", ""},
      {" S3 ", "Rate", VarType::R4, Variant(static_cast<float>(-1e35)), "REAL", "MRAT"},
      // per-attribute overrides
      {"S4", "AsI4", VarType::I4, Variant(int32_t{5}), "INTEGER", ""},
      {"S4", "AsBool", VarType::Bool, Variant(true), "INTEGER", ""},
      {"S4", "AsNull", VarType::Null, Variant::null(), "DOUBLE", ""},
      {"S4", "Word", VarType::String, Variant("KPA"), "UOM", ""},
      {"S4", "Lower", VarType::R4, Variant(1.5f), "real", ""},
      {"S4", "Unit", VarType::R8, Variant(2.5), "DOUBLE", "XYZ"},
      {"S4", "NoValue", VarType::Empty, Variant(), "DOUBLE", ""},
      {"S4", "Temperature", VarType::R8, Variant(300.0), "DOUBLE", "K"},
  };
  // An attribute's own settings win over the derived ones: AsI4 holds 5, which would otherwise be
  // I2, and S4's Temperature reports K in place of TEMP. The data type is reported as written, so
  // "real" selects R4 and still reads back in lower case.
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.id) + "." + c.attribute);
    auto o = object("Stream", c.id);
    ASSERT_NE(o, nullptr);
    const Variant v = o->GetAttribute(c.attribute);
    EXPECT_EQ(v.type(), c.type);
    EXPECT_TRUE(v == c.value) << v.toText();
    EXPECT_EQ(o->GetAttributeDataType(c.attribute), c.dataType);
    EXPECT_EQ(o->GetAttributeUOM(c.attribute), c.uom);
  }
}

TEST_F(DatabaseTest, VectorsAnswerWholeOrByZeroBasedIndex) {
  auto s2 = object("Stream", "S2");
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(s2->UnitCount("Composition"), 3);
  // A scalar counts as one unit, yet it refuses an index, as the bad cases below show with
  // Temperature and 0.
  EXPECT_EQ(s2->UnitCount("Temperature"), 1);

  const Variant whole = s2->GetAttribute("Composition");
  // A whole vector carries its elements in items(). The two assertions stop the test before
  // element 2 is read through a null pointer or past the end.
  ASSERT_NE(whole.items(), nullptr);
  ASSERT_EQ(whole.items()->size(), 3u);
  EXPECT_TRUE((*whole.items())[2] == Variant(0.75));

  EXPECT_TRUE(s2->GetAttribute("Composition", Variant(int32_t{0})) == Variant(0.25));
  EXPECT_TRUE(s2->GetAttribute("Composition", Variant(int32_t{1})).isEmpty()) << "null element";
  // The index may arrive as a 16-bit, 32-bit or floating-point variant; 2 and 2.0 pick the same
  // element.
  EXPECT_TRUE(s2->GetAttribute("Composition", Variant(int16_t{2})) == Variant(0.75));
  EXPECT_TRUE(s2->GetAttribute("Composition", Variant(2.0)) == Variant(0.75));

  // Composition has indexes 0 to 2, so 3 is the first one past the end.
  const std::pair<const char*, int32_t> bad[] = {{"Composition", 3}, {"Composition", -1}, {"Temperature", 0}};
  for (const auto& [name, index] : bad) {
    SCOPED_TRACE(std::string(name) + "(" + std::to_string(index) + ")");
    // The init-captures copy the structured bindings into ordinary variables, since a lambda
    // cannot capture the bindings themselves before C++20.
    EXPECT_EQ(errorNumberOf([&, n = name, i = index] { s2->GetAttribute(n, Variant(i)); }),
              err::kSubscriptOutOfRange);
  }

  // Declared but not held: no elements, yet every element reads as missing.
  auto s3 = object("Stream", " S3 ");
  ASSERT_NE(s3, nullptr);
  EXPECT_EQ(s3->UnitCount("Composition"), 0);
  // With no elements held there is no upper bound to break: index 4 gives the DOUBLE marker here,
  // while index 3 raises on S2, which holds three.
  EXPECT_TRUE(s3->GetAttribute("Composition", Variant(int32_t{4})) == Variant(-1e35));
}

TEST_F(DatabaseTest, AnUnknownAttributeRaisesInEveryCall) {
  auto s2 = object("Stream", "S2");
  ASSERT_NE(s2, nullptr);
  // The last call differs from a held attribute in case alone, which pins exact comparison of
  // attribute names. Wrapping the calls in std::function<void()> drops their different return
  // types, so one loop can run them.
  const std::function<void()> calls[] = {
      [&] { s2->GetAttribute("Nonsense"); }, [&] { s2->GetAttribute("Nonsense", Variant(int32_t{0})); },
      [&] { s2->GetAttributeDataType("Nonsense"); }, [&] { s2->GetAttributeUOM("Nonsense"); },
      [&] { s2->UnitCount("Nonsense"); }, [&] { s2->GetAttribute("temperature"); }};
  for (const auto& call : calls) {
    std::string description;
    EXPECT_EQ(errorNumberOf(call, &description), err::kServerError);
    EXPECT_NE(description.find("class Stream"), std::string::npos) << description;
  }
}

TEST_F(DatabaseTest, CreatedObjectsAreReachableButNotListed) {
  auto created = db->CreateObject("Stream", "TMPSTRM");
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(db->ObjectExists("Stream", "TMPSTRM"));
  // A second activation finds the new object through the database and does not depend on the
  // pointer CreateObject returned.
  auto again = db->ActivateObject("Stream", "TMPSTRM");
  ASSERT_NE(again, nullptr);
  // Temperature is declared in the schema, so an empty object answers the missing marker where an
  // undeclared name would raise.
  EXPECT_TRUE(again->GetAttribute("Temperature") == Variant(-1e35)) << "a new object holds nothing";
  EXPECT_EQ(db->GetObjectCount("Stream"), 4);

  // Creating what is already there keeps it as it is.
  auto s2 = db->CreateObject("Stream", "S2");
  ASSERT_NE(s2, nullptr);
  // 310.5 is the value from the text; had creation replaced S2 with an empty object, this would
  // read -1e35.
  EXPECT_TRUE(s2->GetAttribute("Temperature") == Variant(310.5));
  EXPECT_NE(db->CreateObject("Stream", "TMPSTRM"), nullptr);
  EXPECT_EQ(db->GetObjectCount("Stream"), 4);
}

TEST_F(DatabaseTest, CopyTrayToStreamFillsTheStreamAndLeavesPropertiesToTheCalculation) {
  // Column, tray and net are the same as in the successful copy below, so the missing stream is
  // the one cause of the refusal.
  EXPECT_FALSE(db->CopyTrayToStream("C1", 1, 0, 0, 1, "TMPSTRM")) << "the stream must exist first";
  ASSERT_NE(db->CreateObject("Stream", "TMPSTRM"), nullptr);

  ASSERT_TRUE(db->CopyTrayToStream("C1", 1, 0, 0, 1, "TMPSTRM"));
  EXPECT_TRUE(object("Stream", "TMPSTRM")->GetAttribute("Temperature") == Variant(330.0));
  // The copy brings over the tray's "objects" and holds back its "calculated" values, so the
  // property object does not exist until the next call.
  EXPECT_EQ(db->ActivateObject("SrBulkProp", "TMPSTRM"), nullptr) << "not calculated yet";
  ASSERT_TRUE(db->CalculateStreamProps("TMPSTRM"));
  auto bulk = db->ActivateObject("SrBulkProp", "TMPSTRM");
  ASSERT_NE(bulk, nullptr);
  // The schema declares BulkDensityAct as REAL, so 510.5 comes back as a float variant.
  EXPECT_TRUE(bulk->GetAttribute("BulkDensityAct") == Variant(510.5f));
  EXPECT_EQ(bulk->GetAttributeUOM("BulkDensityAct"), "DENS") << "the class's declaration applies";

  // The next tray makes the properties of the previous one stale.
  ASSERT_TRUE(db->CopyTrayToStream("C1", 2, 0, 0, 1, "TMPSTRM"));
  EXPECT_FALSE(db->ObjectExists("SrBulkProp", "TMPSTRM"));
  // The pointer is still valid after the copy, but its class and identifier no longer lead to
  // anything in the database, so reading raises. Once the calculation installs the object again,
  // the same pointer answers 498.
  EXPECT_EQ(errorNumberOf([&] { bulk->GetAttribute("BulkDensityAct"); }), err::kServerError)
      << "an object the database no longer holds";
  ASSERT_TRUE(db->CalculateStreamProps("TMPSTRM"));
  EXPECT_TRUE(bulk->GetAttribute("BulkDensityAct") == Variant(498.0f)) << "the same object, recalculated";
  EXPECT_TRUE(object("Stream", "TMPSTRM")->GetAttribute("Temperature") == Variant(340.0));
}

TEST_F(DatabaseTest, CopyTrayToStreamLeavesNothingOfThePreviousTray) {
  ASSERT_NE(db->CreateObject("Stream", "TMPSTRM"), nullptr);
  ASSERT_TRUE(db->CopyTrayToStream("C9", 1, 0, 0, 1, "TMPSTRM"));
  ASSERT_TRUE(db->CalculateStreamProps("TMPSTRM"));
  // SrVapProp comes from the copy and SrBulkProp from the calculation. Both are set up here so
  // that the next copy has one of each kind to remove.
  EXPECT_TRUE(db->ObjectExists("SrVapProp", "TMPSTRM"));
  EXPECT_TRUE(db->ObjectExists("SrBulkProp", "TMPSTRM"));

  // Tray 2 holds other classes: tray 1's are gone, not answered with its values.
  ASSERT_TRUE(db->CopyTrayToStream("C9", 2, 0, 0, 1, "TMPSTRM"));
  EXPECT_FALSE(db->ObjectExists("SrVapProp", "TMPSTRM"));
  EXPECT_FALSE(db->ObjectExists("SrBulkProp", "TMPSTRM"));
  EXPECT_TRUE(db->ObjectExists("SrLiqProp", "TMPSTRM"));
  // Tray 2 lists no Stream values, but the stream itself must outlast the copy; only its old
  // contents go.
  EXPECT_TRUE(db->ObjectExists("Stream", "TMPSTRM"));
  EXPECT_FALSE(object("Stream", "TMPSTRM")->GetAttribute("Temperature") == Variant(350.0));
}

TEST_F(DatabaseTest, CopyTrayToStreamAnswersFalseForWhatTheColumnDoesNotHold) {
  ASSERT_NE(db->CreateObject("Stream", "TMPSTRM"), nullptr);
  struct Copy {
    const char* column;
    int16_t tray, phase, subPhase, net;
  };
  // C1 has trays 1 and 2, so 3 and 0 miss on either side, and C2 is not among the columns. The
  // last entry names an existing tray and differs from a working call in its net alone.
  const Copy misses[] = {{"C1", 3, 0, 0, 1}, {"C1", 0, 0, 0, 1}, {"C2", 1, 0, 0, 1},
                         {"C1", 1, 0, 0, 0} /* tray 1 holds only net 1 */};
  for (const Copy& c : misses) {
    SCOPED_TRACE(std::string(c.column) + " tray " + std::to_string(c.tray) + " net " + std::to_string(c.net));
    EXPECT_FALSE(db->CopyTrayToStream(c.column, c.tray, c.phase, c.subPhase, c.net, "TMPSTRM"));
  }
  // Tray 2 states neither phase nor net in the text, and what a tray leaves out matches any
  // argument, here phase 1, subphase 3 and net 0.
  EXPECT_TRUE(db->CopyTrayToStream("C1", 2, 1, 3, 0, "TMPSTRM")) << "tray 2 takes any phase and net";
}

TEST_F(DatabaseTest, CalculateStreamPropsInstallsTheValuesToBeCalculated) {
  auto bulk = object("SrBulkProp", "S2");
  ASSERT_NE(bulk, nullptr);
  // The 0.0 is a held value, whereas BulkViscosity is declared but not held and reads as the
  // missing marker. The calculation has to replace the first and add the second.
  EXPECT_TRUE(bulk->GetAttribute("BulkDensityAct") == Variant(0.0f));
  EXPECT_TRUE(bulk->GetAttribute("BulkViscosity") == Variant(static_cast<float>(-1e35)));

  EXPECT_TRUE(db->CalculateStreamProps("S2"));
  EXPECT_TRUE(bulk->GetAttribute("BulkDensityAct") == Variant(612.25f)) << "an object activated before sees it";
  EXPECT_TRUE(bulk->GetAttribute("BulkViscosity") == Variant(0.15f));
  EXPECT_TRUE(db->CalculateStreamProps("S2")) << "calculating again changes nothing";
  EXPECT_TRUE(object("SrBulkProp", "S2")->GetAttribute("BulkDensityAct") == Variant(612.25f));

  EXPECT_TRUE(db->CalculateStreamProps("S1")) << "nothing to calculate is no failure";
  // S1 exists without calculated values and succeeds; S9 is no stream at all, and that is what
  // makes the answer false.
  EXPECT_FALSE(db->CalculateStreamProps("S9"));
}

TEST_F(DatabaseTest, CountsTheCallsItAnswers) {
  db->GetObjectCount("Stream");
  db->CalculateStreamProps("S9");
  db->CalculateStreamProps("S2");
  auto s2 = object("Stream", "S2");
  s2->GetAttribute("Temperature");
  errorNumberOf([&] { s2->GetAttribute("Nonsense"); });
  EXPECT_EQ(db->callCount("GetObjectCount"), 1);
  // Calls count whether or not they succeed: S9 was refused and S2 accepted, which makes two.
  EXPECT_EQ(db->callCount("CalculateStreamProps"), 2);
  // This one call was made inside the object() helper.
  EXPECT_EQ(db->callCount("ActivateObject"), 1);
  // The read of Nonsense raised and is counted all the same, next to the read of Temperature.
  EXPECT_EQ(db->callCount("GetAttribute"), 2);
  EXPECT_EQ(db->callCount("CopyTrayToStream"), 0);
}

}  // namespace
}  // namespace qxsim::simserver
