// The column edges that matter: pumparound and stage counts, composition
// grouping, section naming, the stage-number markers, failures of the stage
// transfer and its guarded read, and attribute errors that must not take the
// rest of the column with them.
#include <functional>

#include "ColumnFixture.h"

namespace qxsim::testing {
namespace {

using ::testing::AllOf;
using ::testing::Each;
using ::testing::ElementsAreArray;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A document with one column "C1" holding `attributes`.
Json columnDoc(const std::string& attributes, const std::string& cls = "Column") {
  // The attributes are given as JSON text, and malformed text throws here instead of giving a
  // document without the column. A different class puts the same column under that class.
  Json doc;
  doc["classes"][cls]["C1"] = Json::parse(attributes);
  return doc;
}

// Keeps the order and any repeats of the entries, so callers can compare sequences and count.
std::vector<std::string> namesWhere(const std::vector<Entry>& entries,
                                    const std::function<bool(const std::string&)>& keep) {
  std::vector<std::string> out;
  for (const Entry& e : entries)
    if (keep(e.name)) out.push_back(e.name);
  return out;
}

// The length is compared first: for a string shorter than the tail, the unsigned subtraction would
// wrap to a huge position and compare would throw.
bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The count decides whether pumparounds are written at all, and the length of each vector how many
// items. With a count of 2, the vector of three gives three TrayFrom entries and the vector of one
// gives a single MolRate. A count that is zero or missing gives none, although the vectors are
// there.
TEST_F(ColumnTest, PumparoundsNeedTheirCountButTakeItemsFromEachVector) {
  struct Row {
    const char* name;
    const char* count;  // "" leaves "NumberOfPumparounds" out (declared, so missing)
    size_t trayFrom, molRate;
  };
  const Row rows[] = {
      {"none", "0", 0, 0},
      {"missing", "", 0, 0},
      {"missing real, no whole number", R"({"type": "REAL", "value": -1e35})", 0, 0},
      {"two, vectors of three and one", "2", 3, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json doc = columnDoc(R"({"PumpAroundTrayFrom": [1, 5, 9], "PumpAroundMolRate": [10.5]})");
    // An empty string begins with its terminator, so the key is left out for that row and not set
    // to an empty value.
    if (*row.count) doc["classes"]["Column"]["C1"]["NumberOfPumparounds"] = Json::parse(row.count);
    open(doc);
    const auto entries = blockResults("C1");
    // Builds the filter for one kind of entry. The view is captured by value and refers to a
    // string literal, so it stays valid when the filter is used.
    auto pumparound = [](std::string_view base) {
      return [base](const std::string& n) {
        return n.rfind("PumpAround(", 0) == 0 && endsWith(n, base);
      };
    };
    EXPECT_EQ(namesWhere(entries, pumparound(".TrayFrom")).size(), row.trayFrom);
    EXPECT_EQ(namesWhere(entries, pumparound(".MolRate")).size(), row.molRate);
  }
}

// The vector runs through the components of stage 1, then those of stage 2, and so on. With three
// components, the item at index 4 belongs to stage 4 / 3 + 1 = 2 and to component 4 % 3 + 1 = 2,
// which is why 0.5 is expected as Stage(2) for C2.
TEST_F(ColumnTest, CompositionsGroupOneValuePerComponentAndStage) {
  struct Row {
    const char* name;
    std::vector<std::string> components;
    const char* vector;
    std::vector<std::string> values;  // name=value@component, in order
    // True if the last stage has fewer items than there are components, so that an item past the
    // end is asked for.
    bool asksBeyondTheCount = false;
  };
  // The missing fifth item leaves a gap: 0.6 stays with C3 and does not move up to C2. Three items
  // for two components make a second stage with C1 alone. Without components there is nothing to
  // group by, and no value is written.
  const std::vector<Row> rows = {
      {"three components, twelve items", {"C1", "C2", "C3"},
       "[0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.15, 0.25, 0.35]",
       {"Stage(1)=0.1@C1", "Stage(1)=0.2@C2", "Stage(1)=0.3@C3", "Stage(2)=0.4@C1",
        "Stage(2)=0.5@C2", "Stage(2)=0.6@C3", "Stage(3)=0.7@C1", "Stage(3)=0.8@C2",
        "Stage(3)=0.9@C3", "Stage(4)=0.15@C1", "Stage(4)=0.25@C2", "Stage(4)=0.35@C3"}},
      {"a missing value drops its component", {"C1", "C2", "C3"},
       "[0.1, 0.2, 0.3, 0.4, -1e35, 0.6]",
       {"Stage(1)=0.1@C1", "Stage(1)=0.2@C2", "Stage(1)=0.3@C3", "Stage(2)=0.4@C1",
        "Stage(2)=0.6@C3"}},
      {"no components", {}, "[0.5, 0.5]", {}},
      {"a short last stage", {"C1", "C2"}, "[0.1, 0.2, 0.3]",
       {"Stage(1)=0.1@C1", "Stage(1)=0.2@C2", "Stage(2)=0.3@C1"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json doc = columnDoc("{}");
    doc["classes"]["Column"]["C1"]["TrayVaporMoleFracs"] = Json::parse(row.vector);
    open(doc, row.components);
    // Set after opening, so that the log text checked below comes from this transfer alone.
    markLog();
    const auto entries = blockResults("C1");

    std::vector<std::string> values;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (!endsWith(e.name, ".VaporMoleFrac")) continue;
      // The part before the first dot, such as Stage(2), is used to build the names of the two
      // companion entries.
      const std::string stage = e.name.substr(0, e.name.find('.'));
      values.push_back(stage + "=" + e.value + "@" + e.qualifier);
      // Each value comes with its two companions naming the component.
      ASSERT_LT(i + 2, entries.size());
      // The two companions follow their value directly, so the order of the entries is part of
      // what is tested.
      EXPECT_EQ(entries[i + 1],
                (Entry{stage + ".CompRefName", e.qualifier, "!RefName", e.qualifier}));
      EXPECT_EQ(entries[i + 2], (Entry{stage + ".CompDbName", "", "!DbName", e.qualifier}));
    }
    EXPECT_THAT(values, ElementsAreArray(row.values));
    // A short last stage still asks for every component; the item beyond
    // the vector fails on its own and takes none of the values with it.
    const std::string error = "The attribute (TrayVaporMoleFracs)";
    // Both directions are checked: the error has to be logged in the row that runs past the vector
    // and must be absent from the others.
    if (row.asksBeyondTheCount) {
      EXPECT_THAT(logSinceMark(), HasSubstr(error));
    } else {
      EXPECT_THAT(logSinceMark(), Not(HasSubstr(error)));
    }
  }
}

// The pressure profile takes its stages from its own two items and not from the number of trays.
// Copying stages does depend on that number, so the server sees no call for the work stream, and
// no message is shown.
TEST_F(ColumnTest, WithoutTraysTheProfilesStayAndNoStageIsCopied) {
  // "NumberOfTrays" is declared but not held, and there is no tray sizing.
  open(columnDoc(R"({"TrayPressures": [1600.0, 1610.0]})"));
  const auto entries = blockResults("C1");
  EXPECT_THAT(namesOf(entries), ElementsAreArray({"Stage(1).Pressure", "Stage(2).Pressure"}));
  EXPECT_EQ(serverCalls("CreateObject"), 0);
  EXPECT_EQ(serverCalls("CopyTrayToStream"), 0);
  EXPECT_THAT(messageTexts(), IsEmpty());
}

// Type 0 is written without a prefix, 2 as SideStripper, 3 as SideRectifier and 4 as SideColumn.
// The number in brackets is the position among all sections and not within the kind, so the first
// stripper, second in the list, is SideStripper(2).
TEST_F(ColumnTest, SectionsAreNamedByTypeAndPosition) {
  struct Row {
    const char* name;
    const char* units;
    std::vector<std::string> names;
    const char* logged;  // "" = no UnitData error and no skipped section
  };
  // The row with type 7 shows that skipping a section does not renumber the ones after it: the
  // rectifier in third place is still number 3. The row without a count expects no section entries
  // but an error in the log.
  const std::vector<Row> rows = {
      {"main column only",
       R"({"NumberOfUnits": 1, "ColumnType": [0], "TopTray": [1], "BtmTray": [8]})",
       {"NumberOfUnits", "TopTray", "BtmTray"}, ""},
      {"strippers and a side column, numbered among all sections",
       R"({"NumberOfUnits": 4, "ColumnType": [0, 2, 2, 4], "TopTray": [1, 9, 12, 15],
           "BtmTray": [8, 10, 13, 16]})",
       {"NumberOfUnits", "TopTray", "BtmTray", "SideStripper(2).TopTray", "SideStripper(2).BtmTray",
        "SideStripper(3).TopTray", "SideStripper(3).BtmTray", "SideColumn(4).TopTray",
        "SideColumn(4).BtmTray"},
       ""},
      {"side rectifier",
       R"({"NumberOfUnits": 2, "ColumnType": [0, 3], "TopTray": [1, 9], "BtmTray": [8, 11]})",
       {"NumberOfUnits", "TopTray", "BtmTray", "SideRectifier(2).TopTray",
        "SideRectifier(2).BtmTray"},
       ""},
      {"no sections", R"({"NumberOfUnits": 0})", {"NumberOfUnits"}, ""},
      {"count missing, its marker no 16-bit number", "{}", {}, "The attribute (UnitData)"},
      {"a type that names no section kind is skipped, not named after its neighbour",
       R"({"NumberOfUnits": 3, "ColumnType": [0, 7, 3], "TopTray": [1, 9, 12],
           "BtmTray": [8, 10, 13]})",
       {"NumberOfUnits", "TopTray", "BtmTray", "SideRectifier(3).TopTray",
        "SideRectifier(3).BtmTray"},
       "ColumnType(2) = 7 names no section kind"},
      {"a missing tray number is written as it comes",
       R"({"NumberOfUnits": 1, "ColumnType": [0], "TopTray": [1], "BtmTray": [-2111111111]})",
       {"NumberOfUnits", "TopTray", "BtmTray"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    open(columnDoc(row.units));
    markLog();
    const auto entries = blockResults("C1");
    // The profile and other entries are filtered out; those left are compared in order, so the
    // sections have to appear in the order of the units.
    EXPECT_THAT(namesWhere(entries,
                           [](const std::string& n) {
                             return n == "NumberOfUnits" || endsWith(n, "TopTray") ||
                                    endsWith(n, "BtmTray");
                           }),
                ElementsAreArray(row.names));
    const std::string log = logSinceMark();
    if (*row.logged) {
      EXPECT_THAT(log, HasSubstr(row.logged));
    } else {
      EXPECT_THAT(log, Not(HasSubstr("UnitData")));
      EXPECT_THAT(log, Not(HasSubstr("names no section kind")));
    }
    // The unprefixed bottom tray is that of the main column, and rows without one have nothing to
    // check. A tray number of zero or more is written with a leading blank, while the negative
    // marker takes none; it is written in full and the entry stays.
    if (const Entry* bottom = findEntry(entries, "BtmTray")) {
      EXPECT_EQ(bottom->value, std::string(row.units).find("-2111111111") != std::string::npos
                                   ? "-2111111111"
                                   : " 8");
    }
  }
}

// One tray whose "LiqSurfTension" (a double here) holds `value`.
Json oneStage(const std::string& value) {
  // The schema has to declare the property as a double with a unit. The value is placed under what
  // the server calculates for tray 1, so it is read through the copied stream and not from the
  // column itself.
  Json doc = columnDoc(R"({"NumberOfTrays": 1})");
  doc["schema"]["SrBulkProp"]["LiqSurfTension"] = {"DOUBLE", "SURF"};
  doc["trays"]["C1"] = Json::array(
      {{{"tray", 1}, {"calculated", {{"SrBulkProp", {{"LiqSurfTension", Json::parse(value)}}}}}}});
  return doc;
}

TEST_F(ColumnTest, StageNumbersKeepTheirBlankAndMarkersAreReplaced) {
  struct Row {
    const char* name;
    const char* value;
    const char* text;  // nullptr = no entry
  };
  const Row rows[] = {
      {"positive", "0.0071865", " 0.0071865"},
      {"zero", "0", " 0"},
      {"negative", "-0.5", "-0.5"},
      {"second marker, not missing for the writer", "-211111111", "-32767"},
      {"missing real", "-1e35", nullptr},
      {"below the replacement threshold, missing for the writer", "-2e35", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    open(oneStage(row.value));
    const auto entries = blockResults("C1");
    const Entry* e = findEntry(entries, "Stage(1).LiqSurfTension");
    if (!row.text) {
      EXPECT_EQ(e, nullptr);
    } else {
      ASSERT_NE(e, nullptr);
      // The whole entry is compared, so a replaced marker has to keep its unit too. The last field
      // is empty because a stage property has no component.
      EXPECT_EQ(*e, (Entry{"Stage(1).LiqSurfTension", row.text, "SURF", ""}));
    }
    EXPECT_THAT(messageTexts(), IsEmpty());
  }
}

// Three trays, each with its own vapour molecular weight.
Json threeStages() {
  // The weights are 41.5, 42.5 and 43.5. Since they differ, a value taken from the wrong stage
  // shows up when whole entries are compared.
  Json doc = columnDoc(R"({"NumberOfTrays": 3})");
  for (int t = 1; t <= 3; ++t)
    doc["trays"]["C1"].push_back(
        {{"tray", t}, {"calculated", {{"SrBulkProp", {{"VapMwOfPhase", 40.5 + t}}}}}});
  return doc;
}

// A stage counts as written if it has this one property, which threeStages gives to each tray.
std::vector<int> stagesWithEntries(const std::vector<Entry>& entries) {
  std::vector<int> out;
  for (int t = 1; t <= 3; ++t)
    if (findEntry(entries, "Stage(" + std::to_string(t) + ").VapMwOfPhase")) out.push_back(t);
  return out;
}

// A fault that names tray 2 hits one stage and leaves 1 and 3. The other faults name no tray and
// hit all three stages, and the three messages show that the loop goes on after each failure.
TEST_F(ColumnTest, AFailingStageShowsOneSystemModalMessageAndTheNextStageFollows) {
  struct Row {
    const char* name;
    const char* fault;
    std::vector<int> failing, written;
  };
  const std::vector<Row> rows = {
      {"tray copy", R"({"call": "CopyTrayToStream", "tray": 2})", {2}, {1, 3}},
      {"creating the stream", R"({"call": "CreateObject", "id": "TMPSTRM"})", {1, 2, 3}, {}},
      {"calculating", R"({"call": "CalculateStreamProps", "stream": "TMPSTRM"})", {1, 2, 3}, {}},
      {"activating the bulk properties", R"({"call": "ActivateObject", "class": "SrBulkProp"})",
       {1, 2, 3}, {}},
      // No object is no failure: the properties are skipped without a word.
      {"bulk properties not there",
       R"({"call": "ActivateObject", "class": "SrBulkProp", "result": null})", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json doc = threeStages();
    Json fault = Json::parse(row.fault);
    // A row with a result describes a call that succeeds and returns that result. The others get
    // an error number and text, which then have to appear in the message.
    if (!fault.contains("result")) {
      fault["error"] = 1004;
      fault["description"] = "tray lost";
    }
    doc["faults"]["database"] = Json::array({fault});
    open(doc);
    const auto entries = blockResults("C1");

    // One message for each failing stage, in stage order. More than one per stage would fail the
    // comparison, as would a missing one.
    std::vector<std::string> expected;
    for (int t : row.failing)
      expected.push_back("Error during column stage data transfer for C1, stage " +
                         std::to_string(t) + ", error number 1004, tray lost");
    EXPECT_THAT(messageTexts(), ElementsAreArray(expected));
    // This holds for an empty list too, so the row without messages passes here; the comparison
    // above has already settled the number.
    EXPECT_THAT(messages_, Each(AllOf(Field(&Message::systemModal, true),
                                      Field(&Message::icon, MessageIcon::Error),
                                      Field(&Message::title, "Data Transfer Error"))));
    EXPECT_THAT(stagesWithEntries(entries), ElementsAreArray(row.written));
  }
}

// On replay the stages are told apart by their column and tray. The call for tray 2 must stay
// without an answer and not take the recorded values of tray 1 or 3.
TEST_F(ColumnTest, AStageThatFailedWhenRecordedIsNotMadeUpOnReplay) {
  Json doc = threeStages();
  doc["faults"]["database"] = Json::array(
      {Json{{"call", "CopyTrayToStream"}, {"tray", 2}, {"error", 1004}, {"description", "lost"}}});
  open(doc);
  const auto recorded = blockResults("C1");
  // Fatal, because the comparison with the replay means nothing unless the recorded run itself
  // lost stage 2.
  ASSERT_THAT(stagesWithEntries(recorded), ::testing::ElementsAre(1, 3));
  // Tray 2 left no element of its own: no other tray's answers it.
  const auto replayed = replayedBlockResults("C1");
  EXPECT_THAT(stagesWithEntries(replayed), ::testing::ElementsAre(1, 3));
  // Also compares values and order: the stages could be the right ones and still hold values from
  // another tray.
  EXPECT_THAT(replayed, ElementsAreArray(recorded));
}

// The fault hits the request for the unit, not the value, and has no limit on how often it
// applies. It therefore comes up once on each of the three stages, giving three equal messages,
// and the property is written on none.
TEST_F(ColumnTest, AnUnreadableStagePropertyIsSkippedAfterItsMessage) {
  Json doc = threeStages();
  // A second property on each tray, untouched by the fault, shows that the rest of the stage is
  // still transferred.
  for (Json& tray : doc["trays"]["C1"]) tray["calculated"]["SrBulkProp"]["LiqViscosity"] = 0.0958;
  doc["faults"]["object"] = Json::parse(R"([{"call": "GetAttributeUOM", "class": "SrBulkProp",
      "attribute": "VapMwOfPhase", "error": 1004, "description": "unit lost"}])");
  open(doc);
  const auto entries = blockResults("C1");
  EXPECT_THAT(messageTexts(),
              ElementsAreArray(std::vector<std::string>(
                  3, "Error in GetValueAndUnit, error number 1004, unit lost")));
  EXPECT_THAT(messages_, Each(AllOf(Field(&Message::systemModal, true),
                                    Field(&Message::title, "Data Transfer Error"))));
  EXPECT_THAT(stagesWithEntries(entries), IsEmpty());
  for (const char* name :
       {"Stage(1).LiqViscosity", "Stage(2).LiqViscosity", "Stage(3).LiqViscosity"})
    EXPECT_NE(findEntry(entries, name), nullptr) << name;
}

TEST_F(ColumnTest, AWriterErrorOnAStagePropertyLeavesTheOthersOnTheStage) {
  // The writer activates the column again after the error; the properties
  // after it are still those of the stage.
  Json doc = threeStages();
  // Two more properties for each stage, so that there is something left to read after the one that
  // fails.
  for (Json& tray : doc["trays"]["C1"]) {
    tray["calculated"]["SrBulkProp"]["LiqMwOfPhase"] = 52.5;
    tray["calculated"]["SrBulkProp"]["LiqSurfTension"] = 0.0063;
  }
  // The fault is used up by its first call, on stage 1. Stage 2 therefore has to show the same
  // property again, which tells a passing error from a lasting one.
  doc["faults"]["object"] = Json::parse(R"([{"call": "GetAttributeDataType",
      "class": "SrBulkProp", "attribute": "VapMwOfPhase", "times": 1}])");
  open(doc);
  markLog();
  const auto entries = blockResults("C1");
  EXPECT_EQ(findEntry(entries, "Stage(1).VapMwOfPhase"), nullptr);
  for (const char* name : {"Stage(1).LiqMwOfPhase", "Stage(1).LiqSurfTension",
                           "Stage(2).VapMwOfPhase"})
    EXPECT_NE(findEntry(entries, name), nullptr) << name;
  // An error at this call goes to the log and shows no message, unlike a failure of the stage
  // transfer.
  EXPECT_THAT(logSinceMark(), HasSubstr("The attribute (VapMwOfPhase)"));
  EXPECT_THAT(messageTexts(), IsEmpty());
}

// The fault stays in force for one attribute. The two entries looked for come from other
// attributes, so they have to be there in all four rows.
TEST_F(ColumnTest, AnAttributeErrorDoesNotEndTheColumn) {
  // A side column is not found again under the log tag "Column"; the rows
  // after the error go on with the block as first activated.
  struct Row {
    const char* cls;
    const char* attribute;
  };
  const Row rows[] = {
      {"Column", "TrayPressures"},
      {"SideColumn", "TrayPressures"},
      {"SideColumn", "TrayVaporMoleFracs"},
      {"SideColumn", "NumberOfUnits"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.cls) + " " + row.attribute);
    Json doc = columnDoc(R"({"NumberOfUnits": 1, "ColumnType": [0], "TopTray": [1], "BtmTray": [2],
                             "TrayPressures": [1600.0, 1610.0], "TrayTemperatures": [300.5, 310.5],
                             "TrayVaporMoleFracs": [0.25, 0.75],
                             "TrayLiquidMoleFracs": [0.5, 0.5]})",
                         row.cls);
    // The fault is tied to the row's class, so for a side column it applies to requests made under
    // SideColumn.
    doc["faults"]["object"] = Json::array(
        {{{"call", "GetAttributeDataType"}, {"class", row.cls}, {"attribute", row.attribute}}});
    open(doc);
    // Declared outside the assertion, because the macro runs its statement in a block of its own
    // and the entries are needed after it.
    std::vector<Entry> entries;
    ASSERT_NO_THROW(entries = blockResults("C1"));
    for (const char* name : {"Stage(1).Temperature", "Stage(1).LiquidMoleFrac"})
      EXPECT_NE(findEntry(entries, name), nullptr) << name;
  }
}

}  // namespace
}  // namespace qxsim::testing
