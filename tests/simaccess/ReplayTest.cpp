// Replay mode: converting recorded text back into values, and the wrappers
// answering from a small trace written inline: first match, subset match,
// misses, objects, the temporary object's tag and its fallback, malformed
// elements.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "SimAccessFixture.h"
#include "support/ReplayOracle.h"
#include "simaccess/ReplayValue.h"
#include "simaccess/SimDatabase.h"
#include "simaccess/SimMockApp.h"
#include "simaccess/SimObject.h"

namespace qxsim::testing {
namespace {

using trace::Op;

// Expected outcome of a conversion: a value, or an error number.
struct Outcome {
  // An empty optional means an error is expected, and error is then the number to match. That
  // differs from a present but empty Variant, which says the conversion must succeed and give the
  // empty value.
  std::optional<Variant> value;
  int error = 0;
};
// V and E keep each table row on one line. V(Variant()) expects success with the empty value,
// while E(err::kOverflow) expects an AutomationError with that number.
Outcome V(Variant v) { return {std::move(v), 0}; }
Outcome E(int number) { return {std::nullopt, number}; }

// Takes a callable rather than a value, so that the conversion runs inside the try block when an
// error is wanted.
template <class F>
void ExpectOutcome(F&& convert, const Outcome& want) {
  // Here an exception is not caught: it leaves the function and the test framework reports it as a
  // failure of the row. The type is compared separately from the value, so a right number in the
  // wrong type shows up as such.
  if (want.value) {
    const Variant got = convert();
    EXPECT_EQ(got.type(), want.value->type());
    EXPECT_EQ(got, *want.value);
  } else {
    try {
      convert();
      ADD_FAILURE() << "expected error " << want.error;
    } catch (const AutomationError& e) {
      // Only AutomationError is accepted as a refusal, and its number must match too, so an
      // overflow reported as a type mismatch fails the row.
      EXPECT_EQ(e.number(), want.error) << e.what();
    }
  }
}

// Both inputs are text, as they stand in the trace: type is the ReturnType attribute and text the
// Return attribute. The type is matched as text, which is why the row with "05" expects the empty
// value although "5" converts.
struct ObjectConversion {
  const char* type;
  const char* text;
  Outcome want;
};

class ObjectReturnTest : public ::testing::TestWithParam<ObjectConversion> {};

TEST_P(ObjectReturnTest, ReturnTypeDecides) {
  const auto& c = GetParam();
  ExpectOutcome([&] { return trace::ConvertObjectReturn(c.type, c.text); }, c.want);
}

// Rows sit on both sides of the limits: for type 2, -32768 still fits 16 bits and 32768 does not;
// for type 3 the same holds at 2147483647 and its neighbours. Types 1 and 11 read true in any
// letter case as true and other text as false, without an error, so "yes" and "-1" are false. An
// unknown type or an empty text gives the empty value. The lowest 32-bit number is written as a
// subtraction because 2147483648 alone exceeds a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Table, ObjectReturnTest,
    ::testing::Values(
        ObjectConversion{"2", "42", V(Variant(int16_t{42}))},
        ObjectConversion{"2", "-32768", V(Variant(int16_t{-32768}))},
        ObjectConversion{"2", "32768", E(err::kOverflow)},
        ObjectConversion{"2", "-40000", E(err::kOverflow)},
        ObjectConversion{"2", "1.5", E(err::kTypeMismatch)},
        ObjectConversion{"2", "abc", E(err::kTypeMismatch)},
        ObjectConversion{"4", "0.5", V(Variant(0.5))},  // a single comes back as a double
        ObjectConversion{"5", "300.15", V(Variant(300.15))},
        ObjectConversion{"5", "1E-05", V(Variant(1e-5))},
        ObjectConversion{"5", "-1E+35", V(Variant(-1e35))},
        ObjectConversion{"5", "1,5", E(err::kTypeMismatch)},
        ObjectConversion{"5", "inf", E(err::kTypeMismatch)},
        ObjectConversion{"5", "1.#INF", V(Variant(std::numeric_limits<double>::infinity()))},
        ObjectConversion{"8", " SRK ", V(Variant(" SRK "))},
        ObjectConversion{"1", "true", V(Variant(true))},
        ObjectConversion{"1", "False", V(Variant(false))},
        ObjectConversion{"1", "yes", V(Variant(false))},
        ObjectConversion{"3", "100000", V(Variant(int32_t{100000}))},
        ObjectConversion{"3", "-2147483648", V(Variant(int32_t{-2147483647 - 1}))},
        ObjectConversion{"3", "2147483648", E(err::kOverflow)},
        ObjectConversion{"3", "1.5", E(err::kTypeMismatch)},
        ObjectConversion{"11", "True", V(Variant(true))},
        ObjectConversion{"11", "FALSE", V(Variant(false))},
        ObjectConversion{"11", "-1", V(Variant(false))},
        ObjectConversion{"0", "x", V(Variant())},
        ObjectConversion{"", "5", V(Variant())},
        ObjectConversion{"5", "", V(Variant())},
        ObjectConversion{"2", "", V(Variant())},
        ObjectConversion{"05", "5", V(Variant())}));

// Database elements in these traces carry no ReturnType, so the operation itself selects the
// conversion and takes the place of the type text.
struct DatabaseConversion {
  Op op;
  const char* text;
  Outcome want;
};

class DatabaseReturnTest : public ::testing::TestWithParam<DatabaseConversion> {};

TEST_P(DatabaseReturnTest, OperationDecides) {
  const auto& c = GetParam();
  ExpectOutcome([&] { return trace::ConvertDatabaseReturn(c.op, c.text); }, c.want);
}

// A count is a 16-bit number, so 70000 overflows instead of being cut down. For the yes/no
// operations the text is not trimmed: " True" with its leading space reads as false. Status has no
// conversion for a database element and gives the empty value even for "0".
INSTANTIATE_TEST_SUITE_P(
    Table, DatabaseReturnTest,
    ::testing::Values(DatabaseConversion{Op::GetObjectCount, "12", V(Variant(int16_t{12}))},
                      DatabaseConversion{Op::GetObjectCount, "70000", E(err::kOverflow)},
                      DatabaseConversion{Op::GetObjectCount, "", V(Variant())},
                      DatabaseConversion{Op::GetObjectNames, "S 1", V(Variant("S 1"))},
                      DatabaseConversion{Op::ObjectExists, "TRUE", V(Variant(true))},
                      DatabaseConversion{Op::ActivateObject, "true", V(Variant(true))},
                      DatabaseConversion{Op::CreateObject, "False", V(Variant(false))},
                      DatabaseConversion{Op::CopyTrayToStream, "1", V(Variant(false))},
                      DatabaseConversion{Op::CalculateStreamProps, " True", V(Variant(false))},
                      DatabaseConversion{Op::Status, "0", V(Variant())}));

// Kept out of the table because a NaN is unequal to itself as a double, so the equality check in
// ExpectOutcome does not suit it; isnan is asked instead.
TEST(ReplayValueNaN, ReadsBackAsNaN) {
  const Variant v = trace::ConvertObjectReturn("5", "NaN");
  ASSERT_EQ(v.type(), VarType::R8);
  EXPECT_TRUE(std::isnan(v.toDouble()));
}

// Element order matters: the count of 12 precedes 13 and the reading 300.15 precedes 301, so a
// lookup that took the last match would fail. The blanks around the equals sign in some Return
// attributes and the comment block between elements check that parsing copes with both. Tray
// elements carry Column and TrayNo, except Pressure, which has neither. The elements near the end
// lack Return or ReturnType on purpose.
constexpr const char* kTrace = R"(<SimFile Filename="run.pr1">
<Database Function="GetObjectCount" ClassName="Stream" Return="12"/>
<Database Function="GetObjectCount" ClassName="Stream" Return="13"/>
<Database Function="GetObjectNames" ClassName="Stream" Index="0" Return="S1"/>
<Database Function="GetObjectNames" ClassName="Stream" Index="1" Return="a&quot;b&lt;&amp;"/>
<Database Function="ObjectExists" ClassName="Stream" Name="S1" Extra="anything" Return="True"/>
<Database Function="ActivateObject" ClassName="Stream" Name="S1" Return = "True"/>
<Database Function="ActivateObject" ClassName="Stream" Name="S2" Return = "False"/>
<!--
     WriteScalarAttribute Stream::Temperature = 300.15 (TEMP)
     -->
<Object Function="GetAttribute" ClassName="Stream" Name="S1" PropName="Temperature" Index="-1" Return="300.15" ReturnType="5"/>
<Object Function="GetAttribute" ClassName="Stream" Name="S1" PropName="Temperature" Index="-1" Return="301" ReturnType="5"/>
<Object Function="GetAttribute" ClassName="Stream" Name="S1" PropName="X" Index="2" Return="0.5" ReturnType="4"/>
<Object Function="GetAttribute" ClassName="Stream" Name="S1" PropName="Gone" Index="-1" Return="" ReturnType="5"/>
<Object Function="GetAttributeUOM" ClassName="Stream" Name="S1" PropName="Temperature" Return="TEMP" ReturnType="8"/>
<Object Function="UnitCount" ClassName="Stream" Name="S1" PropName="X" Return="3" ReturnType="2"/>
<Database Function="CreateObject" ClassName="Stream" Name="TMPSTRM" Return="True"/>
<Database Function="CopyTrayToStream" ColumnName="C1" Tray="4" Phase="1" SubPhase="0" Net="0" StreamName="TMPSTRM" Return="True"/>
<Database Function="ActivateObject" ClassName="SrBulkProp" Name="TMPSTRM" Return = "True"/>
<Object Function="GetAttribute" ClassName="SrBulkProp" Name="TMPSTRM" Column="C1" TrayNo="4" PropName="Temperature" Index="-1" Return="404" ReturnType="5"/>
<Database Function="CopyTrayToStream" ColumnName="C1" Tray="3" Phase="1" SubPhase="0" Net="0" StreamName="TMPSTRM" Return="True"/>
<Object Function="GetAttribute" ClassName="SrBulkProp" Name="TMPSTRM" Column="C1" TrayNo="3" PropName="Temperature" Index="-1" Return="303" ReturnType="5"/>
<Object Function="GetAttribute" ClassName="SrBulkProp" Name="TMPSTRM" PropName="Pressure" Index="-1" Return="99" ReturnType="5"/>
<Database Function="GetObjectCount" ClassName="NoReturn"/>
<Object Function="Status" ClassName="Stream" Name="S9" Return="0"/>
<Object Function="GetAttribute" ClassName="Stream" Name="S9" PropName="NoReturn" Index="-1" ReturnType="5"/>
<Database Function="ActivateObject" ClassName="Stream" Name="S9" Return = "True"/>
</SimFile>
)";

// Opens kTrace for replay before each test, so every test starts with a fresh database object and
// no temporary object marked.
class ReplayTest : public TraceFixture {
 protected:
  void SetUp() override {
    TraceFixture::SetUp();
    // The trace must be on disk before OpenDatabase runs. It is written with the .xml ending but
    // opened below by the path without it.
    WriteFile("$XSim.xml", kTrace);
    SimMockApp app;
    app.Initialize("", "", "");
    EXPECT_EQ(app.Status(), 0);
    // OpenDatabase returns a more general pointer; the tests need the concrete class for calls
    // such as TempObjectString. A failed cast gives null, and the assertion that follows then
    // keeps the test body from running.
    db_ = std::dynamic_pointer_cast<SimDatabase>(app.OpenDatabase(Path("$XSim")));
    ASSERT_TRUE(db_);
    // The fixture's reader shares ownership, so dropping db_ alone does not destroy the database.
    reader_.database = db_;
  }
  std::shared_ptr<SimDatabase> db_;
};

// A miss is not an error: a count becomes 0, a text becomes "" and a yes/no answer becomes false.
// Callers therefore cannot tell a miss from a recorded 0 or False by the result.
TEST_F(ReplayTest, DatabaseCallsTakeTheFirstMatchAndTheEmptyValueOnAMiss) {
  EXPECT_EQ(db_->GetObjectCount("Stream"), 12);
  EXPECT_EQ(db_->GetObjectCount("Flash"), 0);
  EXPECT_EQ(db_->GetObjectNames("Stream", 0), "S1");
  // The recorded text holds the entities for quote, less-than and ampersand; the caller gets the
  // decoded characters.
  EXPECT_EQ(db_->GetObjectNames("Stream", 1), "a\"b<&");
  EXPECT_EQ(db_->GetObjectNames("Stream", 5), "");
  EXPECT_TRUE(db_->ObjectExists("Stream", "S1"));  // the element's extra attribute does not count
  EXPECT_FALSE(db_->ObjectExists("Stream", "S2"));
  EXPECT_FALSE(db_->CalculateStreamProps("TMPSTRM"));
}

// S2 was recorded as a failed activation and S3 not at all; both give null. S1 gives an object
// that answers from the trace under the class and name it was activated with.
TEST_F(ReplayTest, ActivateObjectGivesAReplayingObjectOrNothing) {
  EXPECT_EQ(db_->ActivateObject("Stream", "S2"), nullptr);
  EXPECT_EQ(db_->ActivateObject("Stream", "S3"), nullptr);
  auto obj = std::dynamic_pointer_cast<SimObject>(db_->ActivateObject("Stream", "S1"));
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->ClassName(), "Stream");
  EXPECT_EQ(obj->ObjectId(), "S1");
  // Each activation makes a new object. obj is still alive here, so the new one cannot have been
  // given the same address.
  EXPECT_NE(db_->ActivateObject("Stream", "S1"), obj);

  EXPECT_EQ(obj->GetAttribute("Temperature"), Variant(300.15));  // first of two readings
  // Index -1 is what a call without an index is recorded with, so passing it explicitly finds the
  // same element. The integer width of the index does not matter: this one is 32 bits, the next is
  // 16.
  EXPECT_EQ(obj->GetAttribute("Temperature", Variant(int32_t{-1})), Variant(300.15));
  EXPECT_EQ(obj->GetAttribute("X", Variant(int16_t{2})), Variant(0.5));
  // The index is part of the match: X was recorded at index 2 only, so index 1 is a miss rather
  // than a near hit.
  EXPECT_EQ(obj->GetAttribute("X", Variant(int16_t{1})), Variant());
  EXPECT_EQ(obj->GetAttribute("Gone"), Variant());
  EXPECT_EQ(obj->GetAttributeUOM("Temperature"), "TEMP");
  EXPECT_EQ(obj->GetAttributeUOM("X"), "");
  EXPECT_EQ(obj->GetAttributeDataType("Temperature"), "");
  EXPECT_EQ(obj->UnitCount("X"), 3);
  EXPECT_EQ(obj->Status(), 0);  // never recorded
}

// Objects and database are released before the log is read, so that anything written on
// destruction would be seen too. Both reader_.database and db_ have to go, since each keeps the
// database alive.
TEST_F(ReplayTest, WritesNoTraceLines) {
  auto obj = db_->ActivateObject("Stream", "S1");
  obj->GetAttribute("Temperature");
  db_->GetObjectCount("Stream");
  obj.reset();
  reader_.database.reset();
  db_.reset();
  EXPECT_EQ(LogText(), "");
}

TEST_F(ReplayTest, CreateObjectGivesAnObjectAndMarksIt) {
  auto tmp = std::dynamic_pointer_cast<SimObject>(db_->CreateObject("Stream", "TMPSTRM"));
  ASSERT_TRUE(tmp);
  EXPECT_EQ(tmp->ClassName(), "Stream");
  EXPECT_EQ(tmp->ObjectId(), "TMPSTRM");
  // A freshly created temporary object has no tray yet, which the tag expresses as an empty column
  // and tray -1. The trailing blank belongs to the string.
  EXPECT_EQ(db_->TempObjectString("TMPSTRM"), R"(Column="" TrayNo="-1" )");
  // The mark moves to the new name even when the creation is not in the trace and null comes back,
  // so the tag does not depend on the result.
  EXPECT_EQ(db_->CreateObject("Stream", "OTHER"), nullptr);
  EXPECT_EQ(db_->TempObjectString("OTHER"), R"(Column="" TrayNo="-1" )");
}

// Follows the order a caller uses: create the temporary stream, copy a tray into it, activate it
// under a property class, then read. The copy sets the tag that later lookups carry, so the same
// property call gives different answers for different trays.
TEST_F(ReplayTest, EachTrayOfTheTemporaryStreamReplaysItsOwnValues) {
  db_->CreateObject("Stream", "TMPSTRM");
  EXPECT_TRUE(db_->CopyTrayToStream("C1", 4, 1, 0, 0, "TMPSTRM"));
  EXPECT_EQ(db_->TempObjectString("TMPSTRM"), R"(Column="C1" TrayNo="4" )");
  auto props = db_->ActivateObject("SrBulkProp", "TMPSTRM");
  ASSERT_TRUE(props);
  EXPECT_EQ(props->GetAttribute("Temperature"), Variant(404.0));
  // Untagged elements (older traces) are found when the tagged query misses.
  EXPECT_EQ(props->GetAttribute("Pressure"), Variant(99.0));

  EXPECT_TRUE(db_->CopyTrayToStream("C1", 3, 1, 0, 0, "TMPSTRM"));
  // The object activated for tray 4 is reused without a new activation. The tag is taken at the
  // time of each call, not when the object was made, so Temperature changes from 404 to 303.
  EXPECT_EQ(props->GetAttribute("Temperature"), Variant(303.0));

  // A tray never recorded finds nothing: only elements recorded without a
  // tag stand in, never another tray's.
  db_->CopyTrayToStream("C1", 9, 1, 0, 0, "TMPSTRM");
  // Both recorded temperatures belong to trays 4 and 3, so tray 9 gets nothing. Pressure was
  // recorded without a tag and still answers on the next line.
  EXPECT_EQ(props->GetAttribute("Temperature"), Variant());
  EXPECT_EQ(props->GetAttribute("Pressure"), Variant(99.0));

  // Another activation ends the mark; the stream keeps the tray's tag.
  db_->ActivateObject("Stream", "S1");
  // Activating a different object clears what TempObjectString reports, yet the read that follows
  // still misses: tray 9 stays attached to the stream, so no other tray's temperature is picked
  // up.
  EXPECT_EQ(db_->TempObjectString("TMPSTRM"), "");
  EXPECT_EQ(props->GetAttribute("Temperature"), Variant());

  // A new temporary object has no tray: its tag is the empty one.
  db_->CreateObject("Stream", "TMPSTRM");
  EXPECT_EQ(db_->TempObjectString("TMPSTRM"), R"(Column="" TrayNo="-1" )");
}

TEST_F(ReplayTest, ElementWithoutReturnRaisesExceptInGetAttribute) {
  reader_.Losses() = ReadLosses{};
  EXPECT_THROW(db_->GetObjectCount("NoReturn"), AutomationError);
  auto obj = db_->ActivateObject("Stream", "S9");
  ASSERT_TRUE(obj);
  EXPECT_THROW(obj->Status(), AutomationError);  // Return without ReturnType

  // GetAttribute reports the failure itself and hands back empty.
  EXPECT_EQ(obj->GetAttribute("NoReturn"), Variant());
  EXPECT_THAT(CommentTexts(),
              ::testing::ElementsAre(
                  "     Error: The attribute (NoReturn) for object S9 defined on STREAM can not be accessed"));
  // Each such element lost its call's answer: the run may be incomplete.
  EXPECT_EQ(reader_.Losses().answerlessElements, 3u);
}

// Without a database behind it the object has no trace to search. Raising keeps that apart from an
// ordinary miss, which would answer with an empty value.
TEST_F(ReplayTest, ObjectWithoutParentRaisesInsteadOfAnswering) {
  auto lone = std::make_shared<SimObject>();
  lone->SetDebug(true);
  lone->SetObjectInfo("Stream", "S1");
  EXPECT_THROW(lone->Status(), AutomationError);
}

}  // namespace
}  // namespace qxsim::testing

namespace qxsim::testing {
namespace {

// One rule for the number texts of every numeric path: what the recorder
// writes and nothing else. A refused text is a conversion failure that
// counts against the reader.
struct NumberTextCase {
  const char* text;
  // Says whether the text is a valid number for a double. Whether the integer types take it as
  // well is worked out in the test from the presence of a point or exponent.
  bool accepted;
};

// TraceFixture is already a test class, so only the parameter interface is added; TestWithParam
// would bring in a second test base.
class RecordedNumberText : public TraceFixture,
                           public ::testing::WithParamInterface<NumberTextCase> {};

TEST_P(RecordedNumberText, SameRuleOnTheWholeNumberAndDoublePaths) {
  const NumberTextCase& c = GetParam();
  // Only meaningful together with accepted: "1e-05" counts as whole here because it has no capital
  // E, but it is refused anyway.
  const bool whole = std::string_view(c.text).find_first_of(".E") == std::string_view::npos;
  for (const char* type : {"2", "3", "5"}) {
    SCOPED_TRACE(std::string("ReturnType ") + type);
    // The counters are cleared for each type, so the check at the end of the loop sees the losses
    // of a single conversion.
    reader_.Losses() = ReadLosses{};
    // For "300.15" this is true with type 5 and false with 2 and 3; for "27" it is true with all
    // three.
    const bool wantValue = c.accepted && (whole || std::string_view(type) == "5");
    try {
      const Variant v = trace::ReturnValue(Op::GetAttribute, true, c.text, type);
      // An empty text with a number type is counted and replays as empty.
      EXPECT_TRUE(wantValue || !*c.text) << "\"" << c.text << "\" gave " << v.toText();
      EXPECT_EQ(v.isEmpty(), !*c.text);
    } catch (const AutomationError& e) {
      EXPECT_FALSE(wantValue) << "\"" << c.text << "\": " << e.what();
    }
    // Refusals count once whether they raise or not: "+27" raises, the empty text returns the
    // empty value, and both leave the counter at 1.
    EXPECT_EQ(reader_.Losses().unconvertedValues, wantValue ? 0u : 1u) << c.text;
  }
  // GetObjectCount takes its count by the same rule.
  reader_.Losses() = ReadLosses{};
  // The empty text falls through both branches and is not checked for GetObjectCount. "1E-05"
  // takes the second one: it is a valid double but no whole number, so the count raises. There is
  // no type text to pass for a database call.
  if (c.accepted && whole && *c.text) {
    EXPECT_NO_THROW(trace::ReturnValue(Op::GetObjectCount, true, c.text, nullptr));
  } else if (*c.text) {
    EXPECT_THROW(trace::ReturnValue(Op::GetObjectCount, true, c.text, nullptr), AutomationError);
    EXPECT_EQ(reader_.Losses().unconvertedValues, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordedNumberText,
    ::testing::Values(NumberTextCase{"27", true}, NumberTextCase{"-27", true},
                      NumberTextCase{"0", true}, NumberTextCase{"300.15", true},
                      NumberTextCase{"-0.25", true}, NumberTextCase{"1E-05", true},
                      NumberTextCase{"1.5E+20", true}, NumberTextCase{"+27", false},
                      NumberTextCase{" 27", false}, NumberTextCase{"27 ", false},
                      NumberTextCase{" 12", false}, NumberTextCase{"+5", false},
                      NumberTextCase{"1d3", false}, NumberTextCase{"1D3", false},
                      NumberTextCase{"0x10", false}, NumberTextCase{".5", false},
                      NumberTextCase{"5.", false}, NumberTextCase{"1e-05", false},
                      NumberTextCase{"1E5", false}, NumberTextCase{"1E+", false},
                      NumberTextCase{"--1", false}, NumberTextCase{"1,5", false},
                      NumberTextCase{"inf", false}, NumberTextCase{"", false},
                      // The largest double as the recorder rounds it, and beyond.
                      NumberTextCase{"1.79769313486232E+308", true},
                      NumberTextCase{"-1.79769313486232E+308", true},
                      NumberTextCase{"1.79769313486233E+308", false},
                      NumberTextCase{"-1E+309", false}),
    [](const auto& tc) {
      std::string n = tc.param.accepted ? "ok_" : "refused_";
      for (char c : std::string(tc.param.text)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n + std::to_string(tc.index);
    });

// The largest double of either sign is recorded with 15 digits, which
// rounds it past the range: it replays as itself.
TEST(RecordedNumberText, TheLargestDoubleRoundTrips) {
  for (const double x : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()}) {
    const std::string text = plainText(Variant(x));
    double back = 0;
    ASSERT_TRUE(parseRecordedNumber(text, back)) << text;
    EXPECT_EQ(back, x) << text;
  }
}

// The tray tag's fallback, by the wrapper (the index) and by the literal
// XPath lookup alike: a call of tray C1/4 takes its own element, else the
// first one recorded without a tag or with the no-tray tag; another tray's
// element never stands in.
constexpr const char* kTrayTrace = R"(<SimFile Filename="run.pr1">
<Database Function="CreateObject" ClassName="Stream" Name="TMPSTRM" Return="True"/>
<Object Function="GetAttribute" ClassName="SrBulkProp" Name="TMPSTRM" Column="C1" TrayNo="3" PropName="P4" Index="-1" Return="34" ReturnType="5"/>
<Object Function="GetAttribute" ClassName="SrBulkProp" Name="TMPSTRM" Column="C1" TrayNo="4" PropName="T" Index="-1" Return="404" ReturnType="5"/>
<Object Function="GetAttribute" ClassName="SrBulkProp" Name="TMPSTRM" Column="" TrayNo="-1" PropName="T" Index="-1" Return="1" ReturnType="5"/>
<Object Function="GetAttribute" ClassName="SrBulkProp" Name="TMPSTRM" Column="" TrayNo="-1" PropName="P1" Index="-1" Return="11" ReturnType="5"/>
<Object Function="GetAttribute" ClassName="SrBulkProp" Name="TMPSTRM" PropName="P2" Index="-1" Return="22" ReturnType="5"/>
<Object Function="GetAttribute" ClassName="SrBulkProp" Name="TMPSTRM" Column="C1" TrayNo="3" PropName="P3" Index="-1" Return="33" ReturnType="5"/>
<Object Function="GetAttribute" ClassName="SrBulkProp" Name="TMPSTRM" Column="" TrayNo="-1" PropName="P4" Index="-1" Return="14" ReturnType="5"/>
<Database Function="ActivateObject" ClassName="SrBulkProp" Name="TMPSTRM" Column="C1" TrayNo="3" Return = "False"/>
<Database Function="ActivateObject" ClassName="SrBulkProp" Name="TMPSTRM" Column="" TrayNo="-1" Return = "True"/>
<Database Function="ActivateObject" ClassName="SrLiquid" Name="TMPSTRM" Column="C1" TrayNo="3" Return = "True"/>
<Database Function="ActivateObject" ClassName="SrVapor" Name="TMPSTRM" Column="C1" TrayNo="4" Return = "True"/>
<Database Function="ObjectExists" ClassName="SrBulkProp" Name="TMPSTRM" Return="True"/>
<Database Function="ObjectExists" ClassName="SrLiquid" Name="TMPSTRM" Column="C1" TrayNo="3" Return="True"/>
<Database Function="ObjectExists" ClassName="SrVapor" Name="TMPSTRM" Column="C1" TrayNo="4" Return="True"/>
</SimFile>
)";

// One call made while tray C1/4 is current. The label becomes the test name, so it has to be a
// unique identifier; propName stays empty for database calls.
struct FallbackCase {
  const char* label;
  Op op;
  const char* className;
  const char* propName;  // object calls
  Variant want;          // empty: nothing found
};

class TrayFallback : public TraceFixture, public ::testing::WithParamInterface<FallbackCase> {};

// Runs the same call through the wrapper and through a separate search of the XML document, and
// expects both to give the table's answer. A fault in one of the two lookups then shows as a
// difference.
TEST_P(TrayFallback, IndexAndOracleAgree) {
  const FallbackCase& c = GetParam();
  WriteFile("$XSim.xml", kTrayTrace);
  auto db = std::dynamic_pointer_cast<SimDatabase>(SimMockApp().OpenDatabase(Path("$XSim")));
  ASSERT_TRUE(db);
  reader_.database = db;
  // The creation marks TMPSTRM and the copy gives it the tag C1/4. The copy's own answer is a
  // miss, but the tag is set regardless; the counters are cleared afterwards so that this miss is
  // not charged to the call under test.
  db->CreateObject("Stream", "TMPSTRM");
  db->CopyTrayToStream("C1", 4, 1, 0, 0, "TMPSTRM");  // never recorded: one miss
  reader_.Losses() = ReadLosses{};

  const bool object = trace::Shape(c.op).element == trace::Element::Object;
  const trace::TraceQuery untagged =
      object ? trace::ObjectQuery(c.op, c.className, "TMPSTRM", {c.propName, "-1"})
             : trace::DatabaseQuery(c.op, {c.className, "TMPSTRM"});
  const trace::TraceQuery tagged = db->TagQuery(untagged);
  ASSERT_TRUE(tagged.tagged);
  // The tag values follow the class and the object name, which take positions 0 and 1.
  EXPECT_EQ(tagged.values[2], "C1");
  EXPECT_EQ(tagged.values[3], "4");

  Variant got;
  // The wrapper is handed the untagged query and adds the current tag itself, whereas the oracle
  // below needs the tagged one because it looks only at the document.
  if (object) got = db->ReplayObjectCall(untagged);
  else if (c.op == Op::ObjectExists) got = Variant(db->ObjectExists(c.className, "TMPSTRM"));
  else got = Variant(db->ActivateObject(c.className, "TMPSTRM") != nullptr);
  const Variant oracle =
      trace::ReturnValue(c.op, trace::OracleFindWithFallback(*db->XmlDOM(), tagged));
  if (object) {
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(oracle, c.want);
  } else {
    // The database wrappers return a pointer or a bool, so a miss and a recorded False look the
    // same and both become false. The oracle returns the raw value and can still be held to the
    // empty one.
    EXPECT_EQ(got, Variant(!c.want.isEmpty() && c.want.toBool()));
    EXPECT_EQ(oracle, c.want);
  }
  // A call answered by the fallback is no loss; only one that fails both the tagged and the
  // fallback search counts, and it counts once.
  EXPECT_EQ(reader_.Losses().unansweredCalls, c.want.isEmpty() ? 1u : 0u);
}

// P4 is the sharpest case: tray 3's element with 34 comes first in the document, yet the answer is
// 14 from the element with the no-tray tag. Activating SrBulkProp works the same way: the earlier
// False belongs to tray 3, so the later True is used.
INSTANTIATE_TEST_SUITE_P(
    Table, TrayFallback,
    ::testing::Values(
        FallbackCase{"tagged_hit", Op::GetAttribute, "SrBulkProp", "T", Variant(404.0)},
        FallbackCase{"no_tray_tag_fallback", Op::GetAttribute, "SrBulkProp", "P1", Variant(11.0)},
        FallbackCase{"untagged_fallback", Op::GetAttribute, "SrBulkProp", "P2", Variant(22.0)},
        FallbackCase{"other_tray_never_used", Op::GetAttribute, "SrBulkProp", "P3", Variant()},
        FallbackCase{"other_tray_first_then_no_tray_tag", Op::GetAttribute, "SrBulkProp", "P4",
                     Variant(14.0)},
        FallbackCase{"activation_no_tray_tag_fallback", Op::ActivateObject, "SrBulkProp", "",
                     Variant(true)},
        FallbackCase{"activation_other_tray_never_used", Op::ActivateObject, "SrLiquid", "",
                     Variant()},
        FallbackCase{"activation_tagged_hit", Op::ActivateObject, "SrVapor", "", Variant(true)},
        FallbackCase{"exists_untagged_fallback", Op::ObjectExists, "SrBulkProp", "",
                     Variant(true)},
        FallbackCase{"exists_other_tray_never_used", Op::ObjectExists, "SrLiquid", "", Variant()},
        FallbackCase{"exists_tagged_hit", Op::ObjectExists, "SrVapor", "", Variant(true)}),
    [](const auto& tc) { return std::string(tc.param.label); });

// NUL in a value: the recorder writes U+FFFD; replay reads every character
// reference that would decode to NUL as U+FFFD and keeps the rest of the
// value.
TEST(NulRule, ReferencesThatDecodeToNulBecomeTheReplacementCharacter) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The literals are split after \xBD because a hex escape swallows following hex digits, so
  // "\xBDb" would be read as one escape. The large numbers are 2 to the 32nd, written in decimal
  // and in hex. In "&amp;#0;" the ampersand is itself escaped, so what follows is plain text.
  // References without their semicolon are left as they are.
  const Case cases[] = {
      {"a&#0;b", "a\xEF\xBF\xBD" "b"},
      {"a&#000;b&#x0;c&#x00;d", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD" "d"},
      {"&#4294967296;&#x100000000;", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // wrap to 0 in 32 bits
      {"&#X0;&#;&#x;&#10;&amp;#0;&#0", "&#X0;&#;&#x;&#10;&amp;#0;&#0"},  // not NUL: kept
      {"", ""},
      {"&", "&"},
      {"<&", "<&"},
      {"a&#", "a&#"},
      {"a&#0", "a&#0"},
  };
  for (const Case& c : cases) {
    // In a buffer of exactly its size, as the load hands it over: a read
    // past the end is a sanitizer's finding.
    const size_t n = std::strlen(c.in);
    // The buffer has no terminating NUL, so the replacement has to rely on the length alone. An
    // empty case still gets one byte.
    const auto text = std::make_unique<char[]>(n ? n : 1);
    std::memcpy(text.get(), c.in, n);
    // The work is done in place and the new length is returned. It cannot outgrow the buffer: the
    // shortest such reference, "&#0;", takes four bytes and its replacement three, so "a&#0;b"
    // shrinks from 6 to 5.
    const size_t used = trace::ReplaceNulReferences(text.get(), n);
    EXPECT_EQ(std::string(text.get(), used), c.out) << c.in;
  }
}

class NulReplay : public TraceFixture {};

TEST_F(NulReplay, RecordedAndHandWrittenNulsReplayWholeValues) {
  // Recorded: the value holds a NUL and a control character.
  auto server = std::make_shared<FakeDatabase>();
  // The length is given because construction from a plain C string would stop at the NUL. The
  // literal is split so that the digit 1 does not become part of the octal escape.
  server->names["Stream"] = {std::string("S\0" "1", 3)};
  server->Add("Stream", std::string("S\0" "1", 3)).attributes["Method"].value =
      Variant(std::string("SRK\0\x01x", 6));
  {
    auto rec = std::make_shared<SimDatabase>();
    rec->SetDebug(false);
    rec->SetObject(server, "run.prz");
    reader_.database = rec;
    // While recording, the caller still gets the server's name with its real NUL; only the written
    // trace holds the replacement character.
    EXPECT_EQ(rec->GetObjectNames("Stream", 0), std::string("S\0" "1", 3));
    rec->ActivateObject("Stream", std::string("S\0" "1", 3))->GetAttribute("Method");
    // Drops the reader's reference so that the recording database is destroyed at the closing
    // brace, before the trace text is read.
    reader_.database.reset();
  }
  std::string trace = LastOpening();
  EXPECT_THAT(trace, ::testing::HasSubstr("Return=\"S\xEF\xBF\xBD" "1\""));
  EXPECT_THAT(trace, ::testing::HasSubstr("Return=\"SRK\xEF\xBF\xBD&#1;x\""));
  // Hand-written: the same values as character references.
  trace += "<Database Function=\"GetObjectNames\" ClassName=\"Stream\" Index=\"1\" "
           "Return=\"T&#0;2&#x0;\"/>\r\n";
  // XML allows a single root element, so one is wrapped around the recorded text and the element
  // appended to it.
  trace.insert(0, "<Log>\r\n");
  trace += "</Log>\r\n";
  WriteFile("$XSim.xml", trace);
  auto db = std::dynamic_pointer_cast<SimDatabase>(SimMockApp().OpenDatabase(Path("$XSim")));
  ASSERT_TRUE(db);
  // Checks that the document really was loaded; otherwise each later call would merely look like a
  // miss. The log is printed to show why.
  ASSERT_TRUE(db->XmlDOM()->first_child()) << LogText();
  reader_.database = db;
  const std::string id = db->GetObjectNames("Stream", 0);
  // The replayed name contains the replacement character, and the activation was recorded under
  // the same spelling, so a name taken from replay can be used to activate the object.
  EXPECT_EQ(id, "S\xEF\xBF\xBD" "1");
  auto obj = db->ActivateObject("Stream", id);
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->GetAttribute("Method"), Variant("SRK\xEF\xBF\xBD\x01x"));
  EXPECT_EQ(db->GetObjectNames("Stream", 1), "T\xEF\xBF\xBD" "2\xEF\xBF\xBD");
}

// Losses are counted per call: a miss after the fallback, and a text that
// does not convert (here a number type with an empty text, which the
// recorder never writes: an empty value is recorded with ReturnType 0).
TEST_F(ReplayTest, CountsUnansweredCallsAndUnconvertedValues) {
  reader_.Losses() = ReadLosses{};
  db_->GetObjectCount("Stream");   // found
  db_->GetObjectCount("Flash");    // miss
  db_->GetObjectNames("Stream", 5);  // miss
  auto obj = db_->ActivateObject("Stream", "S1");
  // The element is found, so this is no unanswered call; its empty text with a number type is
  // counted as unconverted instead.
  EXPECT_EQ(obj->GetAttribute("Gone"), Variant());  // Return="" ReturnType="5"
  obj->GetAttribute("Nothing");    // miss
  EXPECT_EQ(obj->GetAttributeUOM("Temperature"), "TEMP");  // found
  // The three are the count for Flash, name index 5 and the attribute Nothing.
  EXPECT_EQ(reader_.Losses().unansweredCalls, 3u);
  EXPECT_EQ(reader_.Losses().unconvertedValues, 1u);
}

// A read that failed when recorded leaves no element but its access-error
// block; replay answers it empty, as the failure did, and that is no loss.
// A miss the trace does not explain still counts.
TEST_F(TraceFixture, AReadThatFailedWhenRecordedIsNoLossOnReplay) {
  // The object is activated as Stream and s1, while the error blocks name STREAM and S1, so
  // matching a block to a call must not depend on the case of those names.
  WriteFile("$XSim.xml",
            "<?xml version=\"1.0\"?>\r\n<SimFile Filename=\"run.prz\">\r\n"
            "<Database Function=\"ActivateObject\" ClassName=\"Stream\" Name=\"s1\" Return = \"True\"/>\r\n"
            "<!--\r\n     Error: The attribute (Viscosity) for object S1 defined on STREAM can not be "
            "accessed\r\n     -->\r\n"
            "<!--\r\n     Error: The attribute (Looks) for object S1 defined on STREAM\r\n     -->\r\n"
            "</SimFile>\r\n");
  SimMockApp app;
  auto db = std::dynamic_pointer_cast<SimDatabase>(app.OpenDatabase(Path("$XSim")));
  ASSERT_TRUE(db);
  reader_.database = db;
  reader_.Losses() = ReadLosses{};
  auto obj = db->ActivateObject("Stream", "s1");
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->GetAttribute("Viscosity"), Variant());
  // The block names only the attribute, so it explains a failed unit lookup as well as a failed
  // value read.
  EXPECT_EQ(obj->GetAttributeUOM("Viscosity"), "");
  EXPECT_EQ(reader_.Losses().unansweredCalls, 0u);
  obj->GetAttribute("Density");  // never recorded, no block
  obj->GetAttribute("Looks");    // a block without its ending is none
  EXPECT_EQ(db->ActivateObject("Stream", "S2"), nullptr);  // miss: no such element
  // Counts Density, Looks and the activation of S2; the two Viscosity reads before them added
  // nothing.
  EXPECT_EQ(reader_.Losses().unansweredCalls, 3u);
}

// A key one of whose recordings the server refused answers in recorded
// order: its n-th call gets its n-th element, the last repeating beyond the
// count, the refused one raising its recorded error. A key without one keeps
// the first match. Through the scan of the plain text and through the
// document (a character reference sends the trace there) alike.
struct InOrderCase {
  const char* label;
  std::vector<const char*> recorded;  // "E" a refusal, else the Status
  std::vector<const char*> answers;   // per call: the Status, or "E"
};

// A replay of a trace given as text, with the losses counted from nothing,
// and the object "Stream" "S1" activated from it.
class ReplayOfText : public TraceFixture {
 protected:
  std::shared_ptr<ISimObject> OpenS1(const std::string& text) {
    WriteFile("$XSim.xml", text);
    db_ = std::dynamic_pointer_cast<SimDatabase>(SimMockApp().OpenDatabase(Path("$XSim")));
    if (!db_) return nullptr;
    reader_.database = db_;
    reader_.Losses() = ReadLosses{};
    return db_->ActivateObject("Stream", "S1");
  }
  std::shared_ptr<SimDatabase> db_;
};

class InOrderReplay : public ReplayOfText,
                      public ::testing::WithParamInterface<std::tuple<InOrderCase, bool>> {};

TEST_P(InOrderReplay, RefusedKeysFollowTheRecordingOthersTheFirstMatch) {
  const auto& [c, document] = GetParam();
  std::string text = "<?xml version=\"1.0\"?>\r\n<SimFile Filename=\"r.prz\">\r\n"
                     "<Database Function=\"ActivateObject\" ClassName=\"Stream\" Name=\"S1\" Return = \"True\"/>\r\n";
  if (document) text += "<Database Function=\"GetObjectNames\" ClassName=\"a&#9;b\" Index=\"0\" Return=\"\"/>\r\n";
  for (const char* r : c.recorded) {
    text += "<Object Function=\"Status\" ClassName=\"Stream\" Name=\"S1\" ";
    text += std::string(r) == "E" ? "Error=\"1004\" Description=\"busy &amp; away\"/>\r\n"
                                  : "Return=\"" + std::string(r) + "\" ReturnType=\"2\"/>\r\n";
  }
  text += "</SimFile>\r\n";
  auto obj = OpenS1(text);
  ASSERT_TRUE(obj);
  for (size_t i = 0; i < c.answers.size(); ++i) {
    if (std::string(c.answers[i]) != "E") {
      EXPECT_EQ(obj->Status(), std::stoi(c.answers[i])) << "call " << i + 1;
      continue;
    }
    try {
      obj->Status();
      ADD_FAILURE() << "call " << i + 1 << " should raise the recorded error";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), 1004);
      EXPECT_STREQ(e.what(), "busy & away");
    }
  }
  EXPECT_FALSE(reader_.Losses().any()) << "a recorded refusal is no loss";
}

const InOrderCase kInOrderCases[] = {
    {"refusedFirst", {"E", "1", "2"}, {"E", "1", "2", "2", "2"}},
    {"refusedInTheMiddle", {"1", "E", "2"}, {"1", "E", "2", "2"}},
    {"refusedLastRepeats", {"1", "2", "E"}, {"1", "2", "E", "E"}},
    {"refusedTwice", {"E", "3", "E"}, {"E", "3", "E", "E"}},
    {"noRefusalKeepsTheFirstMatch", {"7", "8", "9"}, {"7", "7", "7", "7"}},
};

INSTANTIATE_TEST_SUITE_P(Table, InOrderReplay,
                         ::testing::Combine(::testing::ValuesIn(kInOrderCases), ::testing::Bool()),
                         [](const auto& tc) {
                           return std::string(std::get<0>(tc.param).label) +
                                  (std::get<1>(tc.param) ? "_document" : "_scanned");
                         });

// A refused GetAttribute takes the object's own failure path on replay as
// it did when recorded: one error block, the renewed activation, empty. A
// refused database call raises its error, the tagged one under its tag.
TEST_F(ReplayOfText, ARefusedReadReplaysItsFailurePath) {
  auto obj = OpenS1("<?xml version=\"1.0\"?>\r\n<SimFile Filename=\"run.prz\">\r\n"
                    "<Database Function=\"ActivateObject\" ClassName=\"Stream\" Name=\"S1\" Return = \"True\"/>\r\n"
                    "<Object Function=\"GetAttribute\" ClassName=\"Stream\" Name=\"S1\" PropName=\"Viscosity\" "
                    "Index=\"-1\" Error=\"440\" Description=\"no such attribute\"/>\r\n"
                    "<Database Function=\"GetObjectCount\" ClassName=\"Title\" Error=\"-2147352567\" Description=\"gone\"/>\r\n"
                    "<Database Function=\"CreateObject\" ClassName=\"Stream\" Name=\"TMPSTRM\" Return=\"True\"/>\r\n"
                    "<Database Function=\"CopyTrayToStream\" ColumnName=\"C1\" Tray=\"4\" Phase=\"1\" SubPhase=\"0\" Net=\"0\" StreamName=\"TMPSTRM\" Return=\"True\"/>\r\n"
                    "<Database Function=\"ActivateObject\" ClassName=\"SrBulkProp\" Name=\"TMPSTRM\" Column=\"C1\" TrayNo=\"4\" Error=\"440\" Description=\"tray 4\"/>\r\n"
                    "</SimFile>\r\n");
  ASSERT_TRUE(obj);
  try {
    db_->GetObjectCount("Title");
    ADD_FAILURE() << "a refused count raises";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), -2147352567);
    EXPECT_STREQ(e.what(), "gone");
  }
  ASSERT_TRUE(db_->CreateObject("Stream", "TMPSTRM"));
  EXPECT_TRUE(db_->CopyTrayToStream("C1", 4, 1, 0, 0, "TMPSTRM"));
  EXPECT_THROW(db_->ActivateObject("SrBulkProp", "TMPSTRM"), AutomationError);
  EXPECT_EQ(obj->GetAttribute("Viscosity"), Variant());
  EXPECT_THAT(CommentTexts(),
              ::testing::ElementsAre("     Error: The attribute (Viscosity) for object S1 defined on "
                                     "STREAM can not be accessed"));
  EXPECT_FALSE(reader_.Losses().any());
}

}  // namespace
}  // namespace qxsim::testing
