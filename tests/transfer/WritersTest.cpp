// The attribute writers against a recording fake object and database: the
// entries they add, the object calls in order, the log blocks, and every
// failure path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "TransferFakes.h"
#include "transfer/AttributeWriters.h"

namespace qxsim::testing {
namespace {

using Texts = std::vector<std::string>;

// ---------------------------------------------------------------- ClassHasResults

using ClassHasResultsTest = WriterTest;

// The reference starts out on another object, so the test shows that it is replaced by the
// activated one. The order matters: the lookup comes before the activation, and Status is asked of
// the new object.
TEST_F(ClassHasResultsTest, ExistingObjectIsActivatedAndStatusChecked) {
  db->Add("Stream", "S1");
  db->activation = obj;
  SimObjectRef out = again;
  EXPECT_TRUE(ClassHasResults("S1", "Stream", out));
  EXPECT_EQ(out, obj);
  EXPECT_EQ(calls, (CallList{"db.ObjectExists(Stream,S1)", "db.ActivateObject(Stream,S1)",
                             "obj.Status"}));
  EXPECT_EQ(logTexts(), (Texts{"ClassHasResults: Stream(S1) = True"}));
}

// A failed lookup ends the work before any activation, so the database sees one call. The
// reference is cleared even though the caller passed in a set one, and the False answer is still
// logged.
TEST_F(ClassHasResultsTest, UnknownIdentifierLeavesObjectUnset) {
  SimObjectRef out = again;
  EXPECT_FALSE(ClassHasResults("S9", "Stream", out));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(calls, (CallList{"db.ObjectExists(Stream,S9)"}));
  EXPECT_EQ(logTexts(), (Texts{"ClassHasResults: Stream(S9) = False"}));
}

TEST_F(ClassHasResultsTest, FailuresAfterTheLookupGiveFalse) {
  struct Case {
    const char* label;
    bool failActivate;
    bool activationIsNone;
    bool failStatus;
    bool objectKept;
  };
  // The reference is set before Status is asked. That is why a failing Status leaves the fresh
  // object in place although the answer is False, while the two activation failures leave nothing.
  // Each row sets both the failing operation and the activation anew, because the database is
  // shared by all rows.
  const Case cases[] = {
      {"ActivateObject raises", true, false, false, false},
      {"ActivateObject gives no object", false, true, false, false},
      {"Status raises", false, false, true, true},  // the activated object stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto fresh = std::make_shared<FakeObject>("fresh", calls);
    if (c.failStatus) fresh->failures().failOn("Status");
    db->Add("Stream", "S1");
    if (c.failActivate) db->failing.insert("ActivateObject");
    else db->failing.clear();
    db->activation = c.activationIsNone ? nullptr : fresh;
    SimObjectRef out;
    EXPECT_FALSE(ClassHasResults("S1", "Stream", out));
    EXPECT_EQ(out, c.objectKept ? SimObjectRef(fresh) : nullptr);
    EXPECT_EQ(logTexts().back(), "ClassHasResults: Stream(S1) = False");
  }
}

// A missing database is treated like a failed lookup: no error reaches the caller and the usual
// line is logged. A missing reader is different, because the log itself needs it; see
// WritersWithoutReaderRaise.
TEST_F(ClassHasResultsTest, NoDatabaseGivesFalse) {
  reader.database = nullptr;
  SimObjectRef out;
  EXPECT_FALSE(ClassHasResults("S1", "Stream", out));
  EXPECT_EQ(logTexts(), (Texts{"ClassHasResults: Stream(S1) = False"}));
}

// ---------------------------------------------------------- WriteScalarAttribute

using WriteScalarTest = WriterTest;

// The unit is asked for after the value is known to be present, and a second Status closes the
// access. A successful write leaves three log blocks, which later tests count on when they pick a
// block by its distance from the end. The type word is accepted in lower case.
TEST_F(WriteScalarTest, PresentValueIsAddedWithItsUnitAndLogged) {
  obj->attribute("Temperature") = {"real", Variant(300.15), {}, "TEMP", 0};
  const Variant v = WriteScalarAttribute(results, "Temperature", object, "Stream");
  EXPECT_EQ(v, Variant(300.15));
  EXPECT_EQ(object, obj);
  EXPECT_EQ(results.entries, (std::vector<Entry>{{"Temperature", "300.15", "TEMP", ""}}));
  EXPECT_EQ(calls, (CallList{"obj.GetAttributeDataType(Temperature)", "obj.Status",
                             "obj.GetAttribute(Temperature)", "obj.GetAttributeUOM(Temperature)",
                             "obj.Status"}));
  EXPECT_EQ(logTexts(), (Texts{"WriteScalarAttribute Stream::Temperature = 300.15 (TEMP)",
                               "WriteScalarAttribute - after StringizeValue...",
                               "WriteScalarAttribute - set dbname"}));
}

// The entry shows the value as its data type reads it; the log line shows
// the value as it was read.
TEST_F(WriteScalarTest, EntryNameAndValueText) {
  struct Case {
    const char* dataType;
    Variant value;
    const char* resultName;
    const char* preset;
    Entry entry;
    const char* logged;
  };
  // The rows part three texts that are easy to mix up. Under REAL the text " 2.50" becomes the
  // entry 2.5, yet it is logged with its blank and zero. A preset such as Vapour replaces the
  // entry's text but neither the logged value nor the returned one. The float 28.286f must print
  // with its own short digits, where widening it to double would bring in more. The integer
  // -2111111110 lies one above the missing marker and is still a value.
  const Case cases[] = {
      {"REAL", Variant(300.0), "", "", {"A", "300", "U", ""}, "300"},
      {"REAL", Variant(0.00001), "", "", {"A", "1E-05", "U", ""}, "1E-05"},
      {"DOUBLE", Variant(-2.5), "", "", {"A", "-2.5", "U", ""}, "-2.5"},
      {"STRING", Variant("  ABC "), "", "", {"A", "ABC", "U", ""}, "  ABC "},
      {"INTEGER", Variant(int32_t{-2111111110}), "", "", {"A", "-2111111110", "U", ""},
       "-2111111110"},
      {"INTEGER", Variant(int16_t{12}), "", "", {"A", "12", "U", ""}, "12"},
      {"REAL", Variant(28.286f), "", "", {"A", "28.286", "U", ""}, "28.286"},
      {"REAL", Variant(" 2.50"), "", "", {"A", "2.5", "U", ""}, " 2.50"},
      {"STRING", Variant(1.5), "", "", {"A", "1.5", "U", ""}, "1.5"},
      {"REAL", Variant(1.5), "Duty", "", {"Duty", "1.5", "U", ""}, "1.5"},
      {"REAL", Variant(1.5), "", "Vapour", {"A", "Vapour", "U", ""}, "1.5"},
      {"REAL", Variant(1.5), "Phase", "Liquid", {"Phase", "Liquid", "U", ""}, "1.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.value);
    results.entries.clear();
    obj->attribute("A") = {c.dataType, c.value, {}, "U", 0};
    EXPECT_EQ(WriteScalarAttribute(results, "A", object, "Stream", c.resultName, c.preset),
              c.value);
    EXPECT_EQ(results.entries, (std::vector<Entry>{c.entry}));
    const Texts logged = logTexts();
    ASSERT_GE(logged.size(), 3u);
    // The log grows over all rows, and each call adds three blocks, so the value line of the
    // latest call is third from the end.
    EXPECT_EQ(logged[logged.size() - 3],
              std::string("WriteScalarAttribute Stream::A = ") + c.logged + " (U)");
  }
}

TEST_F(WriteScalarTest, MissingValueIsLoggedNotAdded) {
  struct Case {
    const char* dataType;
    Variant value;
    const char* typeInLog;
  };
  // Missing depends on the type as well as the value. For real types -1E+35 counts, and so does
  // the lower -1E+36; for INTEGER it is -2111111111; an empty text or an empty variant counts too.
  // A type word the writer does not know makes a value missing whatever it holds, so KPA under UOM
  // is not written. The log shows the type in capitals.
  const Case cases[] = {
      {"REAL", Variant(-1E+35), "REAL"},
      {"double", Variant(-1E+36), "DOUBLE"},
      {"INTEGER", Variant(int32_t{-2111111111}), "INTEGER"},
      {"STRING", Variant(""), "STRING"},
      {"REAL", Variant(), "REAL"},
      {"UOM", Variant("KPA"), "UOM"},
      {"", Variant(5.0), ""},  // a type never recorded in a replayed trace
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typeInLog);
    calls.clear();
    obj->attribute("Pressure") = {c.dataType, c.value, {}, "PRES", 0};
    // A preset value does not stand in for a missing one.
    const Variant v = WriteScalarAttribute(results, "Pressure", object, "Stream", "", "preset");
    EXPECT_EQ(v, c.value);  // the sentinel as read
    // No unit is requested for a missing value, but the closing Status is still asked. The object
    // is kept as well: for this writer a missing value is an ordinary outcome and does not start
    // the failure path.
    EXPECT_EQ(calls, (CallList{"obj.GetAttributeDataType(Pressure)", "obj.Status",
                               "obj.GetAttribute(Pressure)", "obj.Status"}));
    EXPECT_EQ(logTexts().back(),
              std::string("WriteScalarAttribute: Stream::Pressure is EMPTY (") + c.typeInLog + ")");
  }
  EXPECT_TRUE(results.entries.empty());
  // One block per row: the two follow-up lines of a successful write must not appear for a missing
  // value.
  EXPECT_EQ(logTexts().size(), std::size(cases));
}

TEST_F(WriteScalarTest, MoleRateWithoutUnitGetsMrat) {
  struct Case {
    const char* attribute;
    const char* unit;
    const char* written;
    bool extraLine;
  };
  // The unit is filled in when it is empty and the attribute's name contains MoleRate, at the end
  // or at the start. A unit that the object supplies is left alone, so KMOL stays.
  const Case cases[] = {
      {"VapMoleRate", "", "MRAT", true},
      {"MoleRateTotal", "", "MRAT", true},
      {"VapMoleRate", "KMOL", "KMOL", false},
      {"Vapmolerate", "", "", false},  // the rule is case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute + std::string("/") + c.unit);
    results.entries.clear();
    const size_t before = logTexts().size();
    obj->attribute(c.attribute) = {"REAL", Variant(2.0), {}, c.unit, 0};
    WriteScalarAttribute(results, c.attribute, object, "Stream");
    ASSERT_EQ(results.entries.size(), 1u);
    EXPECT_EQ(results.entries[0].units, c.written);
    const Texts texts = logTexts();
    // The note about the filled-in unit is an extra block written ahead of the value line. It
    // makes four blocks instead of three and moves the value line from position before to before +
    // 1.
    ASSERT_EQ(texts.size() - before, c.extraLine ? 4u : 3u);
    if (c.extraLine) {
      EXPECT_EQ(texts[before], std::string(" Setting propdim to MRAT for ") + c.attribute);
    }
    EXPECT_EQ(texts[before + (c.extraLine ? 1 : 0)],
              std::string("WriteScalarAttribute Stream::") + c.attribute + " = 2 (" + c.written +
                  ")");
  }
}

TEST_F(WriteScalarTest, FailureReportsReactivatesAndReturnsEmpty) {
  struct Case {
    const char* label;
    const char* failingOp;  // on the object, or "Add" on the result set
    CallList objectCalls;  // the calls before the failure path takes over
  };
  // The fakes record a call before they raise, so each list ends with the call that failed. In the
  // Add row the object calls all succeed and the error comes from the result set, yet the same
  // failure path has to follow.
  const Case cases[] = {
      {"GetAttributeDataType", "GetAttributeDataType",
       {"obj.GetAttributeDataType(Flow)"}},
      {"first Status", "Status", {"obj.GetAttributeDataType(Flow)", "obj.Status"}},
      {"GetAttribute", "GetAttribute",
       {"obj.GetAttributeDataType(Flow)", "obj.Status", "obj.GetAttribute(Flow)"}},
      {"GetAttributeUOM", "GetAttributeUOM",
       {"obj.GetAttributeDataType(Flow)", "obj.Status", "obj.GetAttribute(Flow)",
        "obj.GetAttributeUOM(Flow)"}},
      {"Add", "Add",
       {"obj.GetAttributeDataType(Flow)", "obj.Status", "obj.GetAttribute(Flow)",
        "obj.GetAttributeUOM(Flow)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    calls.clear();
    // A new object for each row keeps a planned failure and its call count from reaching the next
    // row. The reference has to be set again too, because the row before left it on the
    // re-activated object.
    obj = std::make_shared<FakeObject>("obj", calls);
    object = obj;
    FakeResultSet set;
    obj->attribute("Flow") = {"REAL", Variant(1.5), {}, "RATE", 0};
    if (std::string(c.failingOp) == "Add") set.failures.failOn("Add");
    else obj->failures().failOn(c.failingOp);

    const Variant v = WriteScalarAttribute(set, "Flow", object, "Stream");
    EXPECT_TRUE(v.isEmpty());
    EXPECT_TRUE(set.entries.empty());
    EXPECT_EQ(object, again);  // the caller goes on with the new activation
    // The failure path adds exactly two calls: the activation by class and current object id, then
    // Status on what came back. The activation gets the id as it stands, s1, while the log line
    // shows id and class in capitals, S1 and STREAM.
    CallList expected = c.objectCalls;
    expected.push_back("db.ActivateObject(Stream,s1)");
    expected.push_back("again.Status");
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(logTexts().back(), accessError("Flow", "S1", "STREAM"));
  }
}

// A value that has no number text is never handed to the host as a number.
TEST_F(WriteScalarTest, NonNumericTextUnderRealIsAnAttributeError) {
  // The text is neither empty nor a marker, so it passes as present and fails at the conversion to
  // a number. That must end like a failed object call, with an empty result, no entry and a new
  // activation.
  obj->attribute("Flow") = {"REAL", Variant("abc"), {}, "RATE", 0};
  EXPECT_TRUE(WriteScalarAttribute(results, "Flow", object, "Stream").isEmpty());
  EXPECT_TRUE(results.entries.empty());
  EXPECT_EQ(object, again);
  EXPECT_EQ(calls.back(), "again.Status");
  EXPECT_EQ(logTexts().back(), accessError("Flow", "S1", "STREAM"));
}

TEST_F(WriteScalarTest, FailingClosingStatusKeepsValueAndEntry) {
  obj->attribute("Flow") = {"REAL", Variant(1.5), {}, "RATE", 0};
  // The second Status is the closing one. By then the value has been read and the entry added, so
  // both survive and just the object is replaced. A failure of the first Status, in the table
  // above, gives an empty result and no entry.
  obj->failures().failOn("Status", 2);
  EXPECT_EQ(WriteScalarAttribute(results, "Flow", object, "Stream"), Variant(1.5));
  EXPECT_EQ(results.entries, (std::vector<Entry>{{"Flow", "1.5", "RATE", ""}}));
  EXPECT_EQ(object, again);
  EXPECT_EQ(calls.back(), "again.Status");
  EXPECT_EQ(logTexts().back(), accessError("Flow", "S1", "STREAM"));
}

// The class name and the current object id are enough to activate an object, so a caller that
// comes with none still leaves with a usable one. The attribute is not tried again on it, hence
// the empty result and the single block.
TEST_F(WriteScalarTest, NoObjectTakesTheFailurePath) {
  object = nullptr;
  EXPECT_TRUE(WriteScalarAttribute(results, "Flow", object, "Stream").isEmpty());
  EXPECT_EQ(object, again);
  EXPECT_EQ(calls, (CallList{"db.ActivateObject(Stream,s1)", "again.Status"}));
  EXPECT_EQ(logTexts(), (Texts{accessError("Flow", "S1", "STREAM")}));
}

TEST_F(WriteScalarTest, FailureInsideTheFailurePathReachesTheCaller) {
  obj->attribute("Flow") = {"REAL", Variant(1.5), {}, "RATE", 0};
  obj->failures().failOn("GetAttribute");
  // With no object to hand out, the activation itself succeeds and the Status that follows it
  // raises the object-not-set error. The reference has been overwritten by then, so it ends up
  // null, and the access error has already been logged.
  db->activation = nullptr;  // the object cannot be activated again
  try {
    WriteScalarAttribute(results, "Flow", object, "Stream");
    ADD_FAILURE() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), err::kObjectNotSet);
  }
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(logTexts(), (Texts{accessError("Flow", "S1", "STREAM")}));

  // A re-activation that raises takes the same road.
  obj->failures().failOn("GetAttribute", 2);
  db->failing.insert("ActivateObject");
  // The first half left the reference null, which would fail before reaching GetAttribute. This
  // object has already met one GetAttribute above, so the plan names the second.
  object = obj;
  EXPECT_THROW(WriteScalarAttribute(results, "Flow", object, "Stream"), AutomationError);
}

// The object wrapper reports a failing GetAttribute itself and hands back an
// empty value; the writer then sees a missing value and keeps its object.
class ReportingObject : public FakeObject {
 public:
  using FakeObject::FakeObject;
  // The base call records the access and raises if a failure is planned; here none is, and the
  // report is made regardless. Reporting goes to a local reference, so the object activated by it
  // is dropped and the writer's own reference stays untouched.
  Variant GetAttribute(const std::string& n, const Variant& index) override {
    FakeObject::GetAttribute(n, index);
    SimObjectRef dropped;
    ReportAttributeError(dropped, "Stream", "s1", n);
    return Variant();
  }
};

TEST_F(WriteScalarTest, WrapperReportedGetAttributeFailureIsAnEmptyLine) {
  auto wrapper = std::make_shared<ReportingObject>("obj", calls);
  wrapper->attribute("Flow") = {"REAL", Variant(1.5), {}, "RATE", 0};
  object = wrapper;
  EXPECT_TRUE(WriteScalarAttribute(results, "Flow", object, "Stream").isEmpty());
  EXPECT_EQ(object, wrapper);
  EXPECT_TRUE(results.entries.empty());
  // The order shows who reports what: the wrapper's access error comes first, then the writer's
  // line for an empty value. The last call is Status on the first object, which proves that the
  // writer went on to its normal close and did not activate a second time.
  EXPECT_EQ(logTexts(), (Texts{accessError("Flow", "S1", "STREAM"),
                               "WriteScalarAttribute: Stream::Flow is EMPTY (REAL)"}));
  EXPECT_EQ(calls.back(), "obj.Status");
}

// ----------------------------------------------------------- ReadScalarAttribute

using ReadScalarTest = WriterTest;

// The same access frame as in the writer, type, Status, value, Status, but without a request for
// the unit, since no entry or log line would show it.
TEST_F(ReadScalarTest, PresentValueIsReturnedWithoutLogOrEntry) {
  obj->attribute("VapFrac") = {"REAL", Variant(0.25), {}, "FRAC", 0};
  EXPECT_EQ(ReadScalarAttribute("VapFrac", object, "Stream"), Variant(0.25));
  EXPECT_EQ(object, obj);
  EXPECT_EQ(calls, (CallList{"obj.GetAttributeDataType(VapFrac)", "obj.Status",
                             "obj.GetAttribute(VapFrac)", "obj.Status"}));
  EXPECT_TRUE(logTexts().empty());
}

TEST_F(ReadScalarTest, MissingValueOrFailureIsReportedAndGivesEmpty) {
  struct Case {
    const char* label;
    const char* dataType;
    Variant value;
    const char* failingOp;
  };
  // Here a missing value is an error, unlike in WriteScalarAttribute: the first four rows raise
  // nothing in the object and still end in the failure path. The result is empty even for UOM,
  // where the value 1.0 was there to be read, while the writer hands such a value back.
  const Case cases[] = {
      {"sentinel", "REAL", Variant(-1E+35), ""},
      {"empty", "DOUBLE", Variant(), ""},
      {"empty text", "STRING", Variant(""), ""},
      {"unknown type word", "UOM", Variant(1.0), ""},
      {"GetAttributeDataType raises", "REAL", Variant(0.25), "GetAttributeDataType"},
      {"GetAttribute raises", "REAL", Variant(0.25), "GetAttribute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    calls.clear();
    obj = std::make_shared<FakeObject>("obj", calls);
    object = obj;
    obj->attribute("VapFrac") = {c.dataType, c.value, {}, "FRAC", 0};
    if (*c.failingOp) obj->failures().failOn(c.failingOp);
    EXPECT_TRUE(ReadScalarAttribute("VapFrac", object, "Stream").isEmpty());
    EXPECT_EQ(object, again);
    // Guards the index below: with fewer than two calls, size() - 2 would wrap around to a huge
    // unsigned number.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "db.ActivateObject(Stream,s1)");
    EXPECT_EQ(calls.back(), "again.Status");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "db.ActivateObject(Stream,s1)"), 1);
    EXPECT_EQ(logTexts().back(), accessError("VapFrac", "S1", "STREAM"));
  }
  EXPECT_EQ(logTexts().size(), std::size(cases));  // one block each, nothing else
}

TEST_F(ReadScalarTest, FailingClosingStatusKeepsTheValue) {
  obj->attribute("VapFrac") = {"REAL", Variant(0.25), {}, "FRAC", 0};
  // The closing Status fails after the value is in hand, so the caller gets 0.25 together with a
  // renewed object. The access error is logged all the same, so a block in the log does not mean
  // that the read gave nothing.
  obj->failures().failOn("Status", 2);
  EXPECT_EQ(ReadScalarAttribute("VapFrac", object, "Stream"), Variant(0.25));
  EXPECT_EQ(object, again);
  EXPECT_EQ(logTexts(), (Texts{accessError("VapFrac", "S1", "STREAM")}));
}

// The closing Status fails and the renewed activation gives no object: the
// failure path runs once (one block, one activation) and its own error, the
// Status on no object, reaches the caller.
TEST_F(ReadScalarTest, FailingClosingStatusWithoutReactivationRunsTheFailurePathOnce) {
  obj->attribute("VapFrac") = {"REAL", Variant(0.25), {}, "FRAC", 0};
  obj->failures().failOn("Status", 2);
  db->activation = nullptr;
  try {
    ReadScalarAttribute("VapFrac", object, "Stream");
    ADD_FAILURE() << "the failure path's own error reaches the caller";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), err::kObjectNotSet);
  }
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(logTexts(), (Texts{accessError("VapFrac", "S1", "STREAM")}));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "db.ActivateObject(Stream,s1)"), 1);
}

TEST_F(ReadScalarTest, MissingValueWithoutReactivationReachesTheCaller) {
  obj->attribute("VapFrac") = {"REAL", Variant(-1E+35), {}, "FRAC", 0};
  // The value is missing, which starts the failure path, and the activation in that path then
  // raises. This error must go straight to the caller.
  db->failing.insert("ActivateObject");
  EXPECT_THROW(ReadScalarAttribute("VapFrac", object, "Stream"), AutomationError);
  // The failure path ran once, not a second time for its own failure.
  EXPECT_EQ(logTexts().size(), 1u);
}

// ------------------------------------------------------------ WriteCalcAttribute

using WriteCalcTest = WriterTest;

TEST_F(WriteCalcTest, NumberTextKeepsItsBlankAndUnitIsEmpty) {
  struct Case {
    double value;
    const char* resultName;
    Entry entry;
    const char* line;
  };
  // A number that is not negative keeps a blank where the sign would stand: 1234.5 gives " 1234.5"
  // and 0 gives " 0", but -2 gives "-2". The log line adds its own blank after the equals sign, so
  // two show there. The scalar writer's entries have no such blank, so the two number texts are
  // not interchangeable. A result name replaces the attribute's name in the log as well.
  const Case cases[] = {
      {1234.5, "", {"MassFlow", " 1234.5", "", ""},
       "WriteCalcAttribute: Stream::MassFlow =  1234.5"},
      {-2.0, "", {"MassFlow", "-2", "", ""}, "WriteCalcAttribute: Stream::MassFlow = -2"},
      {0.0, "Total", {"Total", " 0", "", ""}, "WriteCalcAttribute: Stream::Total =  0"},
      {0.00001, "", {"MassFlow", " 1E-05", "", ""},
       "WriteCalcAttribute: Stream::MassFlow =  1E-05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    results.entries.clear();
    // No object is passed, because the value comes from the caller; the empty call list at the end
    // confirms that nothing was asked of one.
    EXPECT_EQ(WriteCalcAttribute(results, "MassFlow", nullptr, "Stream", c.value, c.resultName),
              c.value);
    EXPECT_EQ(results.entries, (std::vector<Entry>{c.entry}));
    EXPECT_EQ(logTexts().back(), c.line);
  }
  EXPECT_TRUE(calls.empty());
}

// This writer has no failure path. The error from the result set passes through as it is, and
// although an object is given, it is neither asked nor activated again.
TEST_F(WriteCalcTest, FailureReachesTheCaller) {
  results.failures.failOn("Add");
  EXPECT_THROW(WriteCalcAttribute(results, "MassFlow", obj, "Stream", 1.0), AutomationError);
  EXPECT_TRUE(calls.empty());
}

// ---------------------------------------------------------- WriteVectorAttribute

using WriteVectorTest = WriterTest;

// The object is read with indexes from 0 while the entries are numbered from 1, so index 2 becomes
// attr(3). Type and Status are asked once for the whole vector, the unit anew for each element.
TEST_F(WriteVectorTest, CountedElementsAreReadAndNamedFromOne) {
  obj->attribute("attr") = {"REAL", {}, {Variant(1.5), Variant(2.5), Variant(3.5)}, "TEMP", 0};
  WriteVectorAttribute(results, "attr", object, "Column", "", "", false, 3);
  EXPECT_EQ(results.entries, (std::vector<Entry>{{"attr(1)", "1.5", "TEMP", ""},
                                                 {"attr(2)", "2.5", "TEMP", ""},
                                                 {"attr(3)", "3.5", "TEMP", ""}}));
  EXPECT_EQ(calls, (CallList{"obj.GetAttributeDataType(attr)", "obj.Status",
                             "obj.GetAttribute(attr,0)", "obj.GetAttributeUOM(attr)",
                             "obj.GetAttribute(attr,1)", "obj.GetAttributeUOM(attr)",
                             "obj.GetAttribute(attr,2)", "obj.GetAttributeUOM(attr)",
                             "obj.Status"}));
  EXPECT_EQ(logTexts(), (Texts{"WriteVectorAttribute: Column::attr(1) = 1.5 (TEMP)",
                               "WriteVectorAttribute: Column::attr(2) = 2.5 (TEMP)",
                               "WriteVectorAttribute: Column::attr(3) = 3.5 (TEMP)"}));
}

TEST_F(WriteVectorTest, CountOfNothingReadsNothing) {
  // The object would report five units if asked. None of the three counts is taken for the marker
  // that asks it, so the stored 5 stays unused. The opening and closing Status calls are made even
  // with nothing to read.
  obj->attribute("attr") = {"REAL", {}, {Variant(1.5)}, "TEMP", 5};
  for (int16_t count : {int16_t{0}, int16_t{-1}, int16_t{-32768}}) {
    SCOPED_TRACE(count);
    calls.clear();
    WriteVectorAttribute(results, "attr", object, "Column", "", "", false, count);
    EXPECT_EQ(calls, (CallList{"obj.GetAttributeDataType(attr)", "obj.Status", "obj.Status"}));
  }
  EXPECT_TRUE(results.entries.empty());
  EXPECT_TRUE(logTexts().empty());
}

TEST_F(WriteVectorTest, CountMarkerAsksUnitCountFirst) {
  // The last field, 2, is what UnitCount answers, and it sets the number of elements read. With
  // the prefix Stage and the flag set, the number moves to the prefix: Stage(1).Pressure instead
  // of Pressure(1).
  obj->attribute("Pressure") = {"DOUBLE", {}, {Variant(101.3), Variant(99.0)}, "PRES", 2};
  WriteVectorAttribute(results, "Pressure", object, "Column", "", "Stage", true, kUnitCountMarker);
  EXPECT_EQ(calls, (CallList{"obj.GetAttributeDataType(Pressure)", "obj.Status",
                             "obj.UnitCount(Pressure)", "obj.GetAttribute(Pressure,0)",
                             "obj.GetAttributeUOM(Pressure)", "obj.GetAttribute(Pressure,1)",
                             "obj.GetAttributeUOM(Pressure)", "obj.Status"}));
  EXPECT_EQ(results.entries, (std::vector<Entry>{{"Stage(1).Pressure", "101.3", "PRES", ""},
                                                 {"Stage(2).Pressure", "99", "PRES", ""}}));
}

TEST_F(WriteVectorTest, MissingElementsAreSkippedSilentlyAndMoleRateKeepsNoUnit) {
  // The second and third of four values are missing. The others keep their own positions, so
  // Rate(4) follows Rate(1), and a unit is requested twice rather than four times. The empty unit
  // stays empty: the MRAT rule of the scalar writer does not apply to vectors.
  obj->attribute("VapMoleRate") = {
      "real", {}, {Variant(1.0), Variant(-1E+35), Variant(), Variant(4.0)}, "", 0};
  WriteVectorAttribute(results, "VapMoleRate", object, "Column", "Rate", "", false, 4);
  EXPECT_EQ(results.entries,
            (std::vector<Entry>{{"Rate(1)", "1", "", ""}, {"Rate(4)", "4", "", ""}}));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "obj.GetAttributeUOM(VapMoleRate)"), 2);
  EXPECT_EQ(logTexts(), (Texts{"WriteVectorAttribute: Column::Rate(1) = 1 ()",
                               "WriteVectorAttribute: Column::Rate(4) = 4 ()"}));
}

TEST_F(WriteVectorTest, FailureStopsTheRestAndKeepsWhatWasAdded) {
  struct Case {
    const char* label;
    const char* op;
    int occurrence;
    bool onResultSet;
    size_t entriesKept;
  };
  // Entries added before the failure are not taken back. When the third unit request fails, two
  // elements are already written and two entries stay; when the closing Status fails, all three
  // do. A caller therefore has to expect a partial vector.
  const Case cases[] = {
      {"GetAttributeDataType", "GetAttributeDataType", 1, false, 0},
      {"first Status", "Status", 1, false, 0},
      {"UnitCount", "UnitCount", 1, false, 0},
      {"second GetAttribute", "GetAttribute", 2, false, 1},
      {"third GetAttributeUOM", "GetAttributeUOM", 3, false, 2},
      {"second Add", "Add", 2, true, 1},
      {"closing Status", "Status", 2, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    calls.clear();
    obj = std::make_shared<FakeObject>("obj", calls);
    object = obj;
    FakeResultSet set;
    obj->attribute("T") = {"REAL", {}, {Variant(1.0), Variant(2.0), Variant(3.0)}, "TEMP", 3};
    (c.onResultSet ? set.failures : obj->failures()).failOn(c.op, c.occurrence);
    WriteVectorAttribute(set, "T", object, "Column", "", "", false, kUnitCountMarker);
    EXPECT_EQ(set.entries.size(), c.entriesKept);
    EXPECT_EQ(object, again);
    EXPECT_EQ(calls[calls.size() - 2], "db.ActivateObject(Column,s1)");
    EXPECT_EQ(calls.back(), "again.Status");
    // Nothing is read after the failure.
    const auto reads = std::count_if(calls.begin(), calls.end(), [](const std::string& s) {
      return s.rfind("obj.GetAttribute(", 0) == 0;
    });
    // An element is read before its entry is added, so there may be one read more than entries
    // kept. With the second Add failing, two values were read and one entry was kept.
    EXPECT_LE(static_cast<size_t>(reads), c.entriesKept + 1);
    EXPECT_EQ(logTexts().back(), accessError("T", "S1", "COLUMN"));
  }
}

// ------------------------------------------------------------ WriteCompAttribute

using WriteCompTest = WriterTest;

// Index 1 picks the second value, 0.5. A component name adds two entries after the value, named
// from the prefix Vap, with a marker text in the units field and the component as qualifier. They
// need no further object calls.
TEST_F(WriteCompTest, ComponentEntryCarriesReferenceEntries) {
  obj->attribute("CompMoleFrac") = {"REAL", {}, {Variant(0.1), Variant(0.5)}, "MFRC", 0};
  const Variant v = WriteCompAttribute(results, "CompMoleFrac", object, "Stream", 1, "METHANE",
                                       "Vap", "VapMoleFrac");
  EXPECT_EQ(v, Variant(0.5));
  EXPECT_EQ(results.entries,
            (std::vector<Entry>{{"VapMoleFrac", "0.5", "MFRC", "METHANE"},
                                {"VapRefName", "METHANE", "!RefName", "METHANE"},
                                {"VapDbName", "", "!DbName", "METHANE"}}));
  EXPECT_EQ(calls, (CallList{"obj.GetAttributeDataType(CompMoleFrac)", "obj.Status",
                             "obj.GetAttribute(CompMoleFrac,1)",
                             "obj.GetAttributeUOM(CompMoleFrac)", "obj.Status"}));
  // The log names the attribute, not the entry.
  EXPECT_EQ(logTexts(),
            (Texts{"WriteCompAttribute: Stream::CompMoleFrac(METHANE) = 0.5 (MFRC)"}));
}

// Without a component name the two reference entries are left out, and the log line changes as
// well: it shows the entry's name MW in place of the attribute's name MolWeight.
TEST_F(WriteCompTest, WithoutComponentNameOneEntry) {
  obj->attribute("MolWeight") = {"DOUBLE", {}, {Variant(16.043)}, "", 0};
  EXPECT_EQ(WriteCompAttribute(results, "MolWeight", object, "Comp", 0, "", "", "MW"),
            Variant(16.043));
  EXPECT_EQ(results.entries, (std::vector<Entry>{{"MW", "16.043", "", ""}}));
  EXPECT_EQ(logTexts(), (Texts{"WriteCompAttribute: Comp::MW = 16.043 ()"}));
}

TEST_F(WriteCompTest, MissingValueGivesZeroForNumbersTypedIntegerOrReal) {
  struct Case {
    const char* dataType;
    Variant value;
    Variant result;
  };
  // The result for a missing value depends on the type word: REAL and INTEGER, in either case,
  // give a 16-bit zero, while DOUBLE and the rest give an empty text. A caller cannot tell that
  // zero from a real one by the result alone, and the log stays silent about it, unlike in the
  // scalar writer.
  const Case cases[] = {
      {"REAL", Variant(-1E+35), Variant(int16_t{0})},
      {"INTEGER", Variant(int32_t{-2111111111}), Variant(int16_t{0})},
      {"real", Variant(), Variant(int16_t{0})},
      {"DOUBLE", Variant(-1E+35), Variant("")},
      {"STRING", Variant(""), Variant("")},
      {"UOM", Variant(1.0), Variant("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dataType);
    calls.clear();
    obj->attribute("X") = {c.dataType, {}, {c.value}, "U", 0};
    EXPECT_EQ(WriteCompAttribute(results, "X", object, "Stream", 0, "WATER", "", ""), c.result);
    EXPECT_EQ(calls, (CallList{"obj.GetAttributeDataType(X)", "obj.Status",
                               "obj.GetAttribute(X,0)", "obj.Status"}));
  }
  EXPECT_TRUE(results.entries.empty());
  EXPECT_TRUE(logTexts().empty());
}

TEST_F(WriteCompTest, FailureGivesTheResultSoFar) {
  struct Case {
    const char* label;
    const char* dataType;
    Variant value;
    const char* op;
    int occurrence;
    bool onResultSet;
    Variant result;
    size_t entriesKept;
  };
  // The result is set once all entries are added. When the second Add fails, the value's entry is
  // kept without its reference entries and the result is still an empty text. After a failing
  // closing Status the result stands: 0.5 with three entries, or zero with none for a missing
  // REAL.
  const Case cases[] = {
      {"GetAttributeDataType", "REAL", Variant(0.5), "GetAttributeDataType", 1, false,
       Variant(""), 0},
      {"GetAttribute", "REAL", Variant(0.5), "GetAttribute", 1, false, Variant(""), 0},
      {"GetAttributeUOM", "REAL", Variant(0.5), "GetAttributeUOM", 1, false, Variant(""), 0},
      {"second Add", "REAL", Variant(0.5), "Add", 2, true, Variant(""), 1},
      {"closing Status after a value", "REAL", Variant(0.5), "Status", 2, false, Variant(0.5),
       3},
      {"closing Status after a missing REAL", "REAL", Variant(-1E+35), "Status", 2, false,
       Variant(int16_t{0}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    calls.clear();
    obj = std::make_shared<FakeObject>("obj", calls);
    object = obj;
    FakeResultSet set;
    obj->attribute("X") = {c.dataType, {}, {c.value}, "U", 0};
    (c.onResultSet ? set.failures : obj->failures()).failOn(c.op, c.occurrence);
    EXPECT_EQ(WriteCompAttribute(set, "X", object, "Stream", 0, "WATER", "", ""), c.result);
    EXPECT_EQ(set.entries.size(), c.entriesKept);
    EXPECT_EQ(object, again);
    EXPECT_EQ(calls[calls.size() - 2], "db.ActivateObject(Stream,s1)");
    EXPECT_EQ(calls.back(), "again.Status");
    EXPECT_EQ(logTexts().back(), accessError("X", "S1", "STREAM"));
  }
}

// Once the activation gives no object, the result so far is no longer returned: the error of the
// failure path replaces it, and the caller's reference is left null.
TEST_F(WriteCompTest, FailureWithoutReactivationReachesTheCaller) {
  obj->failures().failOn("GetAttributeUOM");
  obj->attribute("X") = {"REAL", {}, {Variant(0.5)}, "U", 0};
  db->activation = nullptr;
  EXPECT_THROW(WriteCompAttribute(results, "X", object, "Stream", 0, "WATER", "", ""),
               AutomationError);
  EXPECT_EQ(object, nullptr);
}

TEST_F(WriteVectorTest, FailureWithoutReactivationReachesTheCaller) {
  obj->attribute("T") = {"REAL", {}, {Variant(1.0)}, "TEMP", 1};
  obj->failures().failOn("UnitCount");
  db->activation = nullptr;
  // The marker is needed here, because a plain count would never ask UnitCount and the planned
  // failure would not occur.
  EXPECT_THROW(WriteVectorAttribute(results, "T", object, "Column", "", "", false,
                                    kUnitCountMarker),
               AutomationError);
}

// The object reads succeed, but the first log line cannot be written, and the failure path then
// needs the reader again, so its error leaves the writer. ClassHasResults, which turns its other
// failures into False, raises here too, because its answer has to be logged.
TEST_F(WriterTest, WritersWithoutReaderRaise) {
  Context().currentReader = nullptr;
  obj->attribute("T") = {"REAL", Variant(1.0), {}, "", 0};
  // The first log line needs the reader; so does the failure path.
  EXPECT_THROW(WriteScalarAttribute(results, "T", object, "Stream"), AutomationError);
  SimObjectRef out;
  EXPECT_THROW(ClassHasResults("S1", "Stream", out), AutomationError);
}

}  // namespace
}  // namespace qxsim::testing
