// Recording mode: the exact line each database and object call writes, the
// SimFile lines around an opening, the temporary object's tag, escaping, and
// what happens when the server fails or no reader is current.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "SimAccessFixture.h"
#include "simaccess/SimDatabase.h"
#include "simaccess/SimObject.h"

namespace qxsim::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Puts a SimDatabase in recording mode in front of a fake server whose objects are known. Tests
// call the wrapper and compare the log's text, so blanks and the order of attributes count as
// well.
class RecordingTest : public TraceFixture {
 protected:
  void SetUp() override {
    TraceFixture::SetUp();
    server_ = std::make_shared<FakeDatabase>();
    // The second name holds the characters an attribute value needs escaped: quote, angle
    // brackets, ampersand and tab. A case below asks for it by index 1, as indexes start at 0.
    server_->names["Stream"] = {"S1", "a\"b<c>&d\te", "S3"};
    auto& s1 = server_->Add("Stream", "S1");
    s1.attributes["Temperature"] = Scalar("DOUBLE", Variant(300.15), "TEMP");
    s1.attributes["CompMoleFrac"] =
        Vector("DOUBLE", {Variant(0.25), Variant(0.5), Variant(0.125)});
    s1.attributes["Desc"] = Scalar("STRING", Variant("x\"y<z>&"));
    // The object is of class SrBulkProp, while the tests create TMPSTRM as a Stream. Both belong
    // together because the tag goes by the identifier, not by the class.
    server_->Add("SrBulkProp", "TMPSTRM").attributes["Temperature"] =
        Scalar("DOUBLE", Variant(350.5), "TEMP");
    db_ = std::make_shared<SimDatabase>();
    // False selects recording from a server, true selects replay from a trace.
    db_->SetDebug(false);
    // This writes the SimFile line, so each test starts with one line in the log.
    db_->SetObject(server_, "C:\\Runs\\plant.pr1");
    // The reader becomes a second owner of the wrapper. A test that wants the wrapper destroyed
    // must reset this pointer as well as db_.
    reader_.database = db_;
  }

  // Trace lines written after the SimFile line.
  std::vector<std::string> CallLines() const {
    // The first line is dropped unseen, which relies on the opening in SetUp. If a test opens
    // another database, that one's SimFile line stays in the result.
    auto lines = TraceLines();
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }

  // Shared with the wrapper, so a test can still change its data or make calls fail after the
  // opening. Its activated list holds the server objects handed out, in order, which lets a test
  // count the calls each one took.
  std::shared_ptr<FakeDatabase> server_;
  std::shared_ptr<SimDatabase> db_;
};

// The call checks its own result and the line is the whole expected text, so a case covers both
// what the caller gets and what is recorded.
struct LineCase {
  const char* label;
  std::function<void(SimDatabase&)> call;
  std::string line;
};

class DatabaseLineTest : public RecordingTest,
                         public ::testing::WithParamInterface<LineCase> {};

TEST_P(DatabaseLineTest, WritesExactlyOneLine) {
  GetParam().call(*db_);
  // Naming a single element makes an additional line fail just like a wrong one.
  EXPECT_THAT(CallLines(), ElementsAre(GetParam().line));
}

// ActivateObject is the one call here whose Return has blanks around the equals sign, and the
// lines are compared as text. A False, as from ActivateObject for the unknown S2, is an ordinary
// answer and is recorded like a True.
INSTANTIATE_TEST_SUITE_P(
    Calls, DatabaseLineTest,
    ::testing::Values(
        LineCase{"GetObjectCount", [](SimDatabase& d) { EXPECT_EQ(d.GetObjectCount("Stream"), 3); },
                 R"(<Database Function="GetObjectCount" ClassName="Stream" Return="3"/>)"},
        LineCase{"GetObjectNames", [](SimDatabase& d) { EXPECT_EQ(d.GetObjectNames("Stream", 0), "S1"); },
                 R"(<Database Function="GetObjectNames" ClassName="Stream" Index="0" Return="S1"/>)"},
        LineCase{"GetObjectNamesEscaped",
                 [](SimDatabase& d) { EXPECT_EQ(d.GetObjectNames("Stream", 1), "a\"b<c>&d\te"); },
                 R"(<Database Function="GetObjectNames" ClassName="Stream" Index="1" Return="a&quot;b&lt;c&gt;&amp;d&#9;e"/>)"},
        LineCase{"ObjectExistsTrue", [](SimDatabase& d) { EXPECT_TRUE(d.ObjectExists("Stream", "S1")); },
                 R"(<Database Function="ObjectExists" ClassName="Stream" Name="S1" Return="True"/>)"},
        LineCase{"ObjectExistsFalse", [](SimDatabase& d) { EXPECT_FALSE(d.ObjectExists("Stream", "S2")); },
                 R"(<Database Function="ObjectExists" ClassName="Stream" Name="S2" Return="False"/>)"},
        LineCase{"ActivateObjectTrue", [](SimDatabase& d) { EXPECT_TRUE(d.ActivateObject("Stream", "S1")); },
                 R"(<Database Function="ActivateObject" ClassName="Stream" Name="S1" Return = "True"/>)"},
        LineCase{"ActivateObjectFalse", [](SimDatabase& d) { EXPECT_FALSE(d.ActivateObject("Stream", "S2")); },
                 R"(<Database Function="ActivateObject" ClassName="Stream" Name="S2" Return = "False"/>)"},
        LineCase{"CreateObject", [](SimDatabase& d) { EXPECT_TRUE(d.CreateObject("Stream", "TMPSTRM")); },
                 R"(<Database Function="CreateObject" ClassName="Stream" Name="TMPSTRM" Return="True"/>)"},
        LineCase{"CopyTrayToStream",
                 [](SimDatabase& d) { EXPECT_FALSE(d.CopyTrayToStream("C1", 4, 1, 0, -2, "TMPSTRM")); },
                 R"(<Database Function="CopyTrayToStream" ColumnName="C1" Tray="4" Phase="1" SubPhase="0" Net="-2" StreamName="TMPSTRM" Return="False"/>)"},
        LineCase{"CalculateStreamProps", [](SimDatabase& d) { EXPECT_TRUE(d.CalculateStreamProps("S1")); },
                 R"(<Database Function="CalculateStreamProps" StreamName="S1" Return="True"/>)"}),
    [](const auto& tc) { return std::string(tc.param.label); });

// The counterpart of LineCase for calls on an activated object instead of the database.
struct ObjectLineCase {
  const char* label;
  std::function<void(ISimObject&)> call;
  std::string line;
};

class ObjectLineTest : public RecordingTest,
                       public ::testing::WithParamInterface<ObjectLineCase> {};

TEST_P(ObjectLineTest, WritesExactlyOneLine) {
  auto obj = db_->ActivateObject("Stream", "S1");
  ASSERT_TRUE(obj);
  GetParam().call(*obj);
  const auto lines = CallLines();
  // The activation wrote the first line, so the call's own line is the second. The size is
  // asserted because the next line indexes into the vector.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], GetParam().line);
}

// A read without an index and one with index -1 are both written as Index="-1" and give the same
// line. Real indexes start at 0, so index 2 of 0.25, 0.5 and 0.125 is 0.125. Status and UnitCount
// carry ReturnType 2, the code of a 16-bit integer.
INSTANTIATE_TEST_SUITE_P(
    Calls, ObjectLineTest,
    ::testing::Values(
        ObjectLineCase{"GetAttributeWithoutIndex",
                       [](ISimObject& o) { EXPECT_EQ(o.GetAttribute("Temperature"), Variant(300.15)); },
                       R"(<Object Function="GetAttribute" ClassName="Stream" Name="S1" PropName="Temperature" Index="-1" Return="300.15" ReturnType="5"/>)"},
        ObjectLineCase{"GetAttributeIndexMinusOneIsNoIndex",
                       [](ISimObject& o) { EXPECT_EQ(o.GetAttribute("Temperature", Variant(int32_t{-1})), Variant(300.15)); },
                       R"(<Object Function="GetAttribute" ClassName="Stream" Name="S1" PropName="Temperature" Index="-1" Return="300.15" ReturnType="5"/>)"},
        ObjectLineCase{"GetAttributeWithIndex",
                       [](ISimObject& o) { EXPECT_EQ(o.GetAttribute("CompMoleFrac", Variant(int16_t{2})), Variant(0.125)); },
                       R"(<Object Function="GetAttribute" ClassName="Stream" Name="S1" PropName="CompMoleFrac" Index="2" Return="0.125" ReturnType="5"/>)"},
        ObjectLineCase{"GetAttributeTextEscaped",
                       [](ISimObject& o) { EXPECT_EQ(o.GetAttribute("Desc"), Variant("x\"y<z>&")); },
                       R"(<Object Function="GetAttribute" ClassName="Stream" Name="S1" PropName="Desc" Index="-1" Return="x&quot;y&lt;z&gt;&amp;" ReturnType="8"/>)"},
        ObjectLineCase{"GetAttributeUOM",
                       [](ISimObject& o) { EXPECT_EQ(o.GetAttributeUOM("Temperature"), "TEMP"); },
                       R"(<Object Function="GetAttributeUOM" ClassName="Stream" Name="S1" PropName="Temperature" Return="TEMP" ReturnType="8"/>)"},
        ObjectLineCase{"GetAttributeDataType",
                       [](ISimObject& o) { EXPECT_EQ(o.GetAttributeDataType("Temperature"), "DOUBLE"); },
                       R"(<Object Function="GetAttributeDataType" ClassName="Stream" Name="S1" PropName="Temperature" Return="DOUBLE" ReturnType="8"/>)"},
        ObjectLineCase{"Status", [](ISimObject& o) { EXPECT_EQ(o.Status(), 0); },
                       R"(<Object Function="Status" ClassName="Stream" Name="S1" Return="0" ReturnType="2"/>)"},
        ObjectLineCase{"UnitCount", [](ISimObject& o) { EXPECT_EQ(o.UnitCount("CompMoleFrac"), 3); },
                       R"(<Object Function="UnitCount" ClassName="Stream" Name="S1" PropName="CompMoleFrac" Return="3" ReturnType="2"/>)"}),
    [](const auto& tc) { return std::string(tc.param.label); });

// The Return text and ReturnType code of each kind of value.
struct ValueCase {
  const char* label;
  Variant value;
  // Empty and Null both have an empty text, so only their type codes, 0 and 1, keep them apart in
  // a trace.
  std::string returnText;
  int returnType;
};

class ReturnTypeTest : public RecordingTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ReturnTypeTest, RecordsPlainTextAndTypeCode) {
  // The attribute is declared DOUBLE for every value, yet the recorded ReturnType must follow the
  // value itself: the text SRK is still written with code 8.
  server_->Add("Stream", "S1").attributes["X"] = Scalar("DOUBLE", GetParam().value);
  auto obj = db_->ActivateObject("Stream", "S1");
  EXPECT_EQ(obj->GetAttribute("X"), GetParam().value);
  EXPECT_EQ(CallLines().back(),
            R"(<Object Function="GetAttribute" ClassName="Stream" Name="S1" PropName="X" Index="-1" Return=")" +
                GetParam().returnText + "\" ReturnType=\"" + std::to_string(GetParam().returnType) +
                "\"/>");
}

// A single is rounded to seven significant digits, so 1.2345678 becomes 1.234568. Exponents have a
// sign and at least two digits: 0.00001 is written as 1E-05 and 1.5e20 as 1.5E+20.
INSTANTIATE_TEST_SUITE_P(
    Values, ReturnTypeTest,
    ::testing::Values(ValueCase{"Empty", Variant(), "", 0}, ValueCase{"Null", Variant::null(), "", 1},
                      ValueCase{"Int16", Variant(int16_t{-42}), "-42", 2},
                      ValueCase{"Int32", Variant(int32_t{100000}), "100000", 3},
                      ValueCase{"Single", Variant(0.5f), "0.5", 4},
                      ValueCase{"SingleSevenDigits", Variant(1.2345678f), "1.234568", 4},
                      ValueCase{"DoubleSmall", Variant(0.00001), "1E-05", 5},
                      ValueCase{"DoubleNegative", Variant(-0.25), "-0.25", 5},
                      ValueCase{"DoubleLarge", Variant(1.5e20), "1.5E+20", 5},
                      ValueCase{"Text", Variant("SRK"), "SRK", 8},
                      ValueCase{"Boolean", Variant(true), "True", 11}),
    [](const auto& tc) { return std::string(tc.param.label); });

TEST_F(RecordingTest, OpeningIsFramedBySimFileLinesClosedAfterTheLastObject) {
  auto obj = db_->ActivateObject("Stream", "S1");
  // The wrapper has three owners here: the reader, db_ and the activated object. Two are released
  // first, to show that the object alone keeps the opening unclosed.
  reader_.database.reset();
  db_.reset();  // the object still holds the wrapper: no closing line yet
  EXPECT_EQ(TraceLines().back(),
            R"(<Database Function="ActivateObject" ClassName="Stream" Name="S1" Return = "True"/>)");
  // Releasing the last owner destroys the wrapper, and that writes the closing line. Objects that
  // outlive the database pointer can therefore still record inside their own SimFile element.
  obj.reset();
  const auto lines = TraceLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines.front(), R"(<SimFile Filename="C:\Runs\plant.pr1">)");
  EXPECT_EQ(lines.back(), "</SimFile>");
}

// The version is written as given, so the leading blank of the third case stays. Without a version
// the attribute is left out instead of being written empty.
TEST_F(RecordingTest, FileNameAndVersionAreEscapedAndAnEmptyVersionLeftOut) {
  struct Case {
    const char* file;
    const char* version;
    const char* line;
  };
  const Case cases[] = {
      {"/runs/a&b \"new\".pr1", "", R"(<SimFile Filename="/runs/a&amp;b &quot;new&quot;.pr1">)"},
      {"run.prz", "8.2", R"(<SimFile Filename="run.prz" Version="8.2">)"},
      {"run.prz", " 9.1 \"beta\" <&>", R"(<SimFile Filename="run.prz" Version=" 9.1 &quot;beta&quot; &lt;&amp;&gt;">)"},
  };
  for (const Case& c : cases) {
    auto other = std::make_shared<SimDatabase>();
    other->SetDebug(false);
    other->SetObject(server_, c.file, c.version);
    // Read while the wrapper still lives: it is destroyed at the end of each pass, and its closing
    // line would then be the last one.
    EXPECT_EQ(TraceLines().back(), c.line);
  }
}

TEST_F(RecordingTest, NothingIsWrittenWithoutCurrentReader) {
  // The reader is taken away before the opening and put back only after the wrapper is gone, so
  // that opening, calls and closing all run without one. The calls must still give the server's
  // answers.
  Context().currentReader = nullptr;
  auto db = std::make_shared<SimDatabase>();
  db->SetDebug(false);
  db->SetObject(server_, "x.pr1");
  EXPECT_EQ(db->GetObjectCount("Stream"), 3);
  auto obj = db->ActivateObject("Stream", "S1");
  EXPECT_EQ(obj->GetAttribute("Temperature"), Variant(300.15));
  // Both owners go before the reader returns. Otherwise the closing line would be due with a
  // reader in place.
  obj.reset();
  db.reset();
  Context().currentReader = &reader_;
  // Only the fixture's own opening.
  EXPECT_THAT(TraceLines(), ElementsAre(R"(<SimFile Filename="C:\Runs\plant.pr1">)"));
}

TEST_F(RecordingTest, ReplayWrapperWritesNoClosingLine) {
  auto replay = std::make_shared<SimDatabase>();
  replay->SetDebug(true);
  replay.reset();
  // The one line is the fixture's opening. A replay wrapper opened no SimFile element in the log,
  // so a closing tag from it would leave the log unbalanced.
  EXPECT_EQ(TraceLines().size(), 1u);
}

TEST_F(RecordingTest, ServerErrorIsWrittenAtItsPlaceThenReachesCaller) {
  server_->failing = {"GetObjectCount", "CopyTrayToStream"};
  // A refused call is recorded with Error and Description in the place of Return, and the
  // exception then goes on to the caller.
  EXPECT_THROW(db_->GetObjectCount("Stream"), AutomationError);
  EXPECT_THROW(db_->CopyTrayToStream("C1", 1, 1, 0, 0, "TMPSTRM"), AutomationError);
  // The tray is the temporary object's tag by now: the refused activation
  // carries it, as an answered one would.
  db_->CreateObject("Stream", "TMPSTRM");
  // The tag is set although the server refuses the copy: the activation that follows is expected
  // with column C1 and tray 2.
  EXPECT_THROW(db_->CopyTrayToStream("C1", 2, 1, 0, 0, "TMPSTRM"), AutomationError);
  server_->failing.insert("ActivateObject");
  EXPECT_THROW(db_->ActivateObject("Stream", "TMPSTRM"), AutomationError);
  // The two refused copies differ only in their tray, and neither has a tag of its own; the tag is
  // for elements that look up an object by name.
  EXPECT_THAT(CallLines(),
              ElementsAre(R"(<Database Function="GetObjectCount" ClassName="Stream" Error="440" Description="GetObjectCount failed"/>)",
                          R"(<Database Function="CopyTrayToStream" ColumnName="C1" Tray="1" Phase="1" SubPhase="0" Net="0" StreamName="TMPSTRM" Error="440" Description="CopyTrayToStream failed"/>)",
                          R"(<Database Function="CreateObject" ClassName="Stream" Name="TMPSTRM" Return="True"/>)",
                          R"(<Database Function="CopyTrayToStream" ColumnName="C1" Tray="2" Phase="1" SubPhase="0" Net="0" StreamName="TMPSTRM" Error="440" Description="CopyTrayToStream failed"/>)",
                          R"(<Database Function="ActivateObject" ClassName="Stream" Name="TMPSTRM" Column="C1" TrayNo="2" Error="440" Description="ActivateObject failed"/>)"));
}

TEST_F(RecordingTest, ObjectServerErrorsOutsideGetAttributeReachCallerAfterTheirElement) {
  auto obj = db_->ActivateObject("Stream", "S1");
  // A borrowed pointer; the object stays owned by the server's list. It is the server object
  // behind the wrapper just activated.
  auto* fake = server_->activated.back().get();
  // Broken only after the activation, so that the activation is still recorded as answered.
  fake->data->broken = true;
  // GetAttribute answers a server error with an empty value, while Status and UnitCount pass it
  // on. Callers of these two have to be ready for an exception.
  EXPECT_ANY_THROW(obj->Status());
  EXPECT_ANY_THROW(obj->UnitCount("Comp"));
  EXPECT_THAT(CallLines(),
              ElementsAre(R"(<Database Function="ActivateObject" ClassName="Stream" Name="S1" Return = "True"/>)",
                          R"(<Object Function="Status" ClassName="Stream" Name="S1" Error="440" Description="object is gone"/>)",
                          R"(<Object Function="UnitCount" ClassName="Stream" Name="S1" PropName="Comp" Error="440" Description="object is gone"/>)"));
}

TEST_F(RecordingTest, OnlyTheServersOwnErrorsAreWrittenAsRefusals) {
  // An error description is escaped as every value.
  auto obj = db_->ActivateObject("Stream", "S1");
  // The failure is set on the activated object's data, and the attribute name has characters that
  // need escaping. They appear twice in the element, in PropName and in the server's description,
  // and must be escaped in both.
  server_->activated.back()->data->failing = {"A<&\"B"};
  EXPECT_EQ(obj->GetAttribute("A<&\"B"), Variant());
  // A call on no server database is the wrapper's own error: no element.
  auto none = std::make_shared<SimDatabase>();
  // SetObject is not called on this wrapper, so it has no server and has written no SimFile line.
  none->SetDebug(false);
  EXPECT_THROW(none->GetObjectCount("Stream"), AutomationError);
  const std::vector<std::string> lines = CallLines();
  // Looked for among the lines instead of compared as a list, because a refused GetAttribute is
  // followed by an activation of its own.
  EXPECT_THAT(lines, Contains(R"(<Object Function="GetAttribute" ClassName="Stream" Name="S1" PropName="A&lt;&amp;&quot;B" Index="-1" Error="440" Description="server cannot read A&lt;&amp;&quot;B"/>)"));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("GetObjectCount"))));
}

TEST_F(RecordingTest, TwoActivationsGiveTwoWrappersEachRecordingItsOwnCalls) {
  auto a = db_->ActivateObject("Stream", "S1");
  auto b = db_->ActivateObject("Stream", "S1");
  ASSERT_TRUE(a && b);
  // The wrapper keeps no cache by class and name: each activation asks the server again and gets
  // its own server object. The counts below confirm that no call went to the other one.
  EXPECT_NE(a, b);
  a->Status();
  b->Status();
  EXPECT_EQ(server_->activated[0]->calls, 1);
  EXPECT_EQ(server_->activated[1]->calls, 1);
  // Two activations and two Status calls.
  EXPECT_EQ(CallLines().size(), 4u);
}

// Two states are told apart here: the mark, which TempObjectString reports, and the tray tag that
// elements carry. Activating another object ends the mark only, while creating a new temporary
// object drops the old tray.
TEST_F(RecordingTest, TemporaryObjectMarkEndsButTheTrayTagStaysUntilTheNextObject) {
  EXPECT_EQ(db_->TempObjectString("TMPSTRM"), "");
  db_->CreateObject("Stream", "TMPSTRM");
  // The text is put into an element as it stands, between two attributes, hence the blank at its
  // end. Before a tray is copied it has an empty column and tray -1.
  EXPECT_EQ(db_->TempObjectString("TMPSTRM"), R"(Column="" TrayNo="-1" )");
  EXPECT_EQ(db_->TempObjectString("S1"), "");

  // The column name is given raw and escaped in the tag, so C&1 appears as C&amp;1 and must not be
  // escaped again when the tag is written.
  db_->CopyTrayToStream("C&1", 4, 1, 0, 0, "TMPSTRM");
  EXPECT_EQ(db_->TempObjectString("TMPSTRM"), R"(Column="C&amp;1" TrayNo="4" )");
  // Activating the temporary object itself, even under another class, leaves its tag in place.
  auto tmp = db_->ActivateObject("SrBulkProp", "TMPSTRM");
  ASSERT_TRUE(tmp);
  tmp->Status();
  tmp->GetAttribute("Temperature");
  auto lines = CallLines();
  EXPECT_EQ(lines[lines.size() - 2],
            R"(<Object Function="Status" ClassName="SrBulkProp" Name="TMPSTRM" Column="C&amp;1" TrayNo="4" Return="0" ReturnType="2"/>)");
  EXPECT_EQ(lines.back(),
            R"(<Object Function="GetAttribute" ClassName="SrBulkProp" Name="TMPSTRM" Column="C&amp;1" TrayNo="4" PropName="Temperature" Index="-1" Return="350.5" ReturnType="5"/>)");

  // Another activation ends the mark; the stream's reads stay the tray's.
  db_->ActivateObject("Stream", "S1");
  EXPECT_EQ(db_->TempObjectString("TMPSTRM"), "");
  // Without the tag, this read would have the same key in the trace as a read of any other tray,
  // and replay could not tell them apart.
  tmp->Status();
  EXPECT_EQ(CallLines().back(),
            R"(<Object Function="Status" ClassName="SrBulkProp" Name="TMPSTRM" Column="C&amp;1" TrayNo="4" Return="0" ReturnType="2"/>)");

  // A new temporary object has no tray yet; once its mark ends, it is untagged.
  db_->CreateObject("Stream", "TMPSTRM");
  // Activating another object ends the new mark. Until then the identifier would be tagged with
  // the empty column and tray -1.
  db_->ActivateObject("Stream", "S1");
  // The same wrapper that wrote tray 4 above now writes no tag. The tag is looked up when an
  // element is written and not fixed at activation, so an old wrapper follows the current state of
  // its identifier.
  tmp->Status();
  EXPECT_EQ(CallLines().back(),
            R"(<Object Function="Status" ClassName="SrBulkProp" Name="TMPSTRM" Return="0" ReturnType="2"/>)");
}

// ObjectExists and ActivateObject name the object they look for: the
// temporary object's and a calculated stream's carry that object's tag,
// written where its object elements carry it; an empty identifier never.
TEST_F(RecordingTest, DatabaseElementsThatNameATaggedObjectCarryItsTag) {
  // S1 has only a Stream so far. With a SrBulkProp beside it, the lookups below answer True.
  server_->Add("SrBulkProp", "S1");
  server_->Add("Stream", "TMPSTRM");
  struct Step {
    std::function<void(SimDatabase&)> call;
    const char* line;  // the line the step ends with
  };
  // The steps share one database and build on each other, so moving one changes the lines of those
  // after it. S1 is untagged until its properties are calculated and then has the empty column and
  // tray -1. TMPSTRM starts with that same tag at its creation and changes to C1 and tray 4 with
  // the copy, although the copy answers False.
  const Step steps[] = {
      {[](SimDatabase& d) { d.ObjectExists("SrBulkProp", "S1"); },
       R"(<Database Function="ObjectExists" ClassName="SrBulkProp" Name="S1" Return="True"/>)"},
      {[](SimDatabase& d) { d.CalculateStreamProps("S1"); },
       R"(<Database Function="CalculateStreamProps" StreamName="S1" Return="True"/>)"},
      {[](SimDatabase& d) { d.ObjectExists("SrBulkProp", "S1"); },
       R"(<Database Function="ObjectExists" ClassName="SrBulkProp" Name="S1" Column="" TrayNo="-1" Return="True"/>)"},
      {[](SimDatabase& d) { d.ActivateObject("SrBulkProp", "S1"); },
       R"(<Database Function="ActivateObject" ClassName="SrBulkProp" Name="S1" Column="" TrayNo="-1" Return = "True"/>)"},
      {[](SimDatabase& d) { d.CreateObject("Stream", "TMPSTRM"); },
       R"(<Database Function="CreateObject" ClassName="Stream" Name="TMPSTRM" Return="True"/>)"},
      {[](SimDatabase& d) { d.ActivateObject("SrBulkProp", "TMPSTRM"); },
       R"(<Database Function="ActivateObject" ClassName="SrBulkProp" Name="TMPSTRM" Column="" TrayNo="-1" Return = "True"/>)"},
      {[](SimDatabase& d) { d.CopyTrayToStream("C1", 4, 1, 0, 0, "TMPSTRM"); },
       R"(<Database Function="CopyTrayToStream" ColumnName="C1" Tray="4" Phase="1" SubPhase="0" Net="0" StreamName="TMPSTRM" Return="False"/>)"},
      {[](SimDatabase& d) { d.ObjectExists("SrBulkProp", "TMPSTRM"); },
       R"(<Database Function="ObjectExists" ClassName="SrBulkProp" Name="TMPSTRM" Column="C1" TrayNo="4" Return="True"/>)"},
      {[](SimDatabase& d) { d.ActivateObject("SrBulkProp", "TMPSTRM"); },
       R"(<Database Function="ActivateObject" ClassName="SrBulkProp" Name="TMPSTRM" Column="C1" TrayNo="4" Return = "True"/>)"},
      {[](SimDatabase& d) { d.ObjectExists("SrBulkProp", ""); },
       R"(<Database Function="ObjectExists" ClassName="SrBulkProp" Name="" Return="False"/>)"},
      {[](SimDatabase& d) { d.CalculateStreamProps(""); },
       R"(<Database Function="CalculateStreamProps" StreamName="" Return="False"/>)"},
      {[](SimDatabase& d) { d.ActivateObject("SrBulkProp", ""); },
       R"(<Database Function="ActivateObject" ClassName="SrBulkProp" Name="" Return = "False"/>)"},
  };
  for (const Step& step : steps) {
    step.call(*db_);
    // Only the last line is compared, as each earlier one was checked in its own pass.
    EXPECT_EQ(CallLines().back(), step.line);
  }
}

TEST_F(RecordingTest, CreateObjectMarksTheIdentifierEvenWhenNoObjectComesBack) {
  // Only CreateObject is replaced, and it answers null without an error; the other calls stay the
  // fake's.
  struct NoCreate : FakeDatabase {
    std::shared_ptr<ISimObject> CreateObject(const std::string&, const std::string&) override {
      return nullptr;
    }
  };
  auto none = std::make_shared<NoCreate>();
  auto db2 = std::make_shared<SimDatabase>();
  // SetDebug is not called here, and the wrapper records all the same: recording is its initial
  // mode.
  db2->SetObject(none, "y.pr1");
  EXPECT_FALSE(db2->CreateObject("Stream", "TMPSTRM"));
  // All trace lines are read here, since db2 has added a SimFile line of its own after the
  // fixture's. The null object is recorded as False.
  EXPECT_EQ(TraceLines().back(),
            R"(<Database Function="CreateObject" ClassName="Stream" Name="TMPSTRM" Return="False"/>)");
  // The mark depends on the call and not on its answer, so the tag is the same as after a
  // successful creation.
  EXPECT_EQ(db2->TempObjectString("TMPSTRM"), R"(Column="" TrayNo="-1" )");
}

TEST_F(RecordingTest, CallsWithoutServerRaiseObjectNotSet) {
  auto db = std::make_shared<SimDatabase>();
  db->SetDebug(false);
  // Caught by hand because the error's number matters, not just its type. FAIL covers a call that
  // returns normally.
  try {
    db->GetObjectCount("Stream");
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), err::kObjectNotSet);
  }
}

}  // namespace
}  // namespace qxsim::testing
