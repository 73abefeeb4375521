// The application's life (Initialize, Status, OpenDatabase) and loading of
// database documents: good files, missing ones, and every kind of mistake a
// fixture author can make.
#include <gtest/gtest.h>

#include "SimServerTestSupport.h"
#include "platform/Files.h"
#include "simserver/SimServer.h"

namespace qxsim::simserver {
namespace {

using testing_support::TempFolder;

// Takes the application from construction through Initialize to OpenDatabase, and also parses
// documents directly with fromJsonText and fromFile, checking what loads and what the message says
// when a document is refused. Small documents that differ only in a project name let a test tell
// which file was opened, by reading the name back with projectOf. The direct loaders throw
// DatabaseFormatError, while OpenDatabase turns such an error into nullptr and one line on
// standard error. The project name goes into the JSON unescaped, so it must hold no quotes or
// backslashes.
std::string titleDoc(const std::string& project) {
  return R"({"classes": {"Title": {"1": {"InProject": ")" + project + R"("}}}})";
}

// Without a Title object the result is a marker text, so the comparison in the test fails readably
// instead of dereferencing null.
std::string projectOf(ISimDatabase& db) {
  auto title = db.ActivateObject("Title", "1");
  return title ? title->GetAttribute("InProject").toText() : "<no title>";
}

TEST(Application, StatusIsMinusOneUntilInitializeAndZeroAfter) {
  StandInApplication app("SimDbs.Database.94");
  EXPECT_EQ(app.Status(), -1);
  app.Initialize("/no/such/config", "/no/such/schema", "");
  EXPECT_EQ(app.Status(), 0) << "configuration files that are not there are not the stand-in's business";
  EXPECT_TRUE(app.initialized());
  // The arguments are kept unchanged and in order, even when the paths lead nowhere.
  EXPECT_EQ(app.initializeArguments(), (std::vector<std::string>{"/no/such/config", "/no/such/schema", ""}));
}

TEST(Application, OpensTheStemWithPrzBeforePr1) {
  TempFolder dir;
  const std::string stem = dir.file("$XSim");
  StandInApplication app;
  app.Initialize("", "", "");

  // With only the .pr1 file there, the stem falls back to it. The .prz file is added later while
  // .pr1 stays in place, so the second opening proves the preference and also that the folder is
  // looked at anew each time.
  dir.write("$XSim.pr1", titleDoc("FROM-PR1"));
  auto db = app.OpenDatabase(stem);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(projectOf(*db), "FROM-PR1");

  dir.write("$XSim.prz", titleDoc("FROM-PRZ"));
  db = app.OpenDatabase(stem);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(projectOf(*db), "FROM-PRZ");

  // Openings are listed by stem, without the extension that was found, and a repeated stem is
  // listed again.
  EXPECT_EQ(app.openedStems(), (std::vector<std::string>{stem, stem}));
  // The cast brings the opened interface pointer to the concrete type, so that this compares
  // identity: lastDatabase is the object handed out last, not an equal one.
  EXPECT_EQ(app.lastDatabase().get(), dynamic_cast<StandInDatabase*>(db.get()));
}

// One way for OpenDatabase to fail and the texts its line on standard error must contain. With
// initialize false the call to Initialize is left out, so a good document is refused because of
// the application's state.
struct OpenFailure {
  const char* name;
  const char* fileName;  // written under the stem's folder; nullptr: nothing written
  const char* content;
  bool initialize;
  std::vector<std::string> stderrParts;  // "@" stands for the stem
};

TEST(Application, OpenDatabaseGivesNothingAndSaysWhyOnStandardError) {
  const OpenFailure cases[] = {
      {"no file", nullptr, "", true, {"@.prz", "@.pr1"}},
      {"ill-formed JSON", "db.prz", R"({"classes": {"Stream": )", true, {"@.prz", "parse error"}},
      {"not a database", "db.prz", R"({"classes": []})", true, {"@.prz", "classes: expected a JSON object"}},
      {"not initialised", "db.prz", "{}", false, {"Initialize"}},
  };
  for (const OpenFailure& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    if (c.fileName) dir.write(c.fileName, c.content);
    // Matches the "db.prz" of the rows. When nothing is written, the message must name both files
    // that were looked for.
    const std::string stem = dir.file("db");
    StandInApplication app;
    if (c.initialize) app.Initialize("", "", "");
    ::testing::internal::CaptureStderr();
    auto db = app.OpenDatabase(stem);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(db, nullptr);
    // One line break means the reason is given once and on a single line, even when it comes from
    // the JSON parser.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // A copy, because "@" is replaced in it: "@.prz" becomes the stem followed by ".prz", which is
    // known only once the temporary folder exists.
    for (std::string part : c.stderrParts) {
      if (part[0] == '@') part = stem + part.substr(1);
      EXPECT_NE(err.find(part), std::string::npos) << "missing \"" << part << "\" in: " << err;
    }
  }
}

TEST(Loading, FromFileNamesTheFileInItsErrors) {
  TempFolder dir;
  // A file that is not there raises the same type as one with bad content, so a caller needs a
  // single handler.
  EXPECT_THROW(StandInDatabase::fromFile(dir.file("absent.prz")), DatabaseFormatError);
  const std::string bad = dir.write("bad.prz", "[1, 2");
  try {
    StandInDatabase::fromFile(bad);
    FAIL() << "no error";
  } catch (const DatabaseFormatError& e) {
    // fromJsonText is given only a text, so the path in the message has to be added by fromFile.
    EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
  }
  EXPECT_NE(StandInDatabase::fromFile(dir.write("good.prz", titleDoc("X"))), nullptr);
}

// A document that must not load and a piece of the message expected for it. The piece is searched
// for anywhere in the message, so the wording around it may change.
struct FormatMistake {
  const char* text;
  const char* messagePart;  // where the message points
};

// A database checked before a run is handed to the run's opening of the same
// text, once; any other text is read as ever, and the one kept stays kept.
TEST(Loading, ADatabaseKeptForOpeningGoesToTheFirstFileOfItsTextAlone) {
  TempFolder dir;
  const std::string text = titleDoc("KEPT");
  const auto kept = StandInDatabase::fromJsonText(text);
  StandInDatabase::keepForOpening(text, kept);
  const auto other = StandInDatabase::fromFile(dir.write("other.prz", titleDoc("OTHER")));
  EXPECT_EQ(projectOf(*other), "OTHER");
  const std::string copy = dir.write("copy.prz", text);
  // Compares the pointers: the kept object itself comes back. It is found by its text, since
  // keepForOpening was never told a file name.
  EXPECT_EQ(StandInDatabase::fromFile(copy), kept);
  // The first opening used up the kept database, so this one is parsed from the file. Handing out
  // the same object twice would let one user's changes, such as installed calculation results,
  // show up for the other.
  const auto again = StandInDatabase::fromFile(copy);
  EXPECT_NE(again, kept) << "a second opening gets a database of its own";
  EXPECT_EQ(projectOf(*again), "KEPT");
}

TEST(Loading, RejectsDocumentsThatDoNotSayWhatTheyMean) {
  // Expected pieces often begin with the path to the mistake: classes.Stream.S1.N is class, object
  // and attribute, and trays.C1[0].phse counts list entries from 0. The numbers lie beyond what
  // their types hold: 3000000000 is above 2147483647, the largest signed 32-bit integer, 1e300 is
  // above the roughly 3.4e38 of a single, and 70000 is above the 32767 of an I2. Null, an empty
  // list and true are refused without a schema entry because the value alone does not settle a
  // data type.
  const FormatMistake cases[] = {
      {R"([])", "expected a JSON object"},
      {R"({"clases": {}})", "clases: unknown key"},
      {R"({"format": "qxsim-database-2"})", "format"},
      {R"({"classes": {"Stream": {"S1": {}, "S1": {}}}})", "classes.Stream: the key \"S1\" is given twice"},
      {R"({"classes": {"Stream": {"S1": {"T": 1, "T": 2}}}})", "classes.Stream.S1: the key \"T\""},
      {R"({"schema": {"Stream": {"N": "INTEGER"}}, "classes": {"Stream": {"S1": {"N": 1.5}}}})",
       "classes.Stream.S1.N: an INTEGER value must be a whole number"},
      {R"({"schema": {"Stream": {"N": "INTEGER"}}, "classes": {"Stream": {"S1": {"N": 3000000000}}}})",
       "must fit 32 bits"},
      {R"({"schema": {"Stream": {"R": "REAL"}}, "classes": {"Stream": {"S1": {"R": 1e300}}}})",
       "does not fit a single"},
      {R"({"schema": {"Stream": {"M": "STRING"}}, "classes": {"Stream": {"S1": {"M": 5}}}})",
       "a STRING value must be a text"},
      {R"({"classes": {"Stream": {"S1": {"X": null}}}})", "classes.Stream.S1.X: a null value needs a declared"},
      {R"({"classes": {"Stream": {"S1": {"X": []}}}})", "needs a declared data type"},
      {R"({"classes": {"Stream": {"S1": {"X": [1, "a"]}}}})", "mixes texts and numbers"},
      {R"({"classes": {"Stream": {"S1": {"X": true}}}})", "needs a declared data type"},
      {R"({"classes": {"Stream": {"S1": {"X": {"value": 1, "automationType": "I8"}}}}})", "unknown automation type"},
      {R"({"classes": {"Stream": {"S1": {"X": {"value": 70000, "automationType": "I2"}}}}})",
       "cannot be held as that automation type"},
      {R"({"classes": {"Stream": {"S1": {"X": {"valu": 1}}}}})", "classes.Stream.S1.X.valu: unknown key"},
      {R"({"schema": {"Stream": {"X": ["DOUBLE", "TEMP", "extra"]}}})", "schema.Stream.X"},
      {R"({"schema": {"Stream": {"X": {"uom": "TEMP"}}}})", "needs a \"type\""},
      {R"({"trays": {"C9": []}})", "trays.C9: no \"Column\" or \"SideColumn\""},
      {R"({"classes": {"Column": {"C1": {}}}, "trays": {"C1": [{"objects": {}}]}})", "needs a \"tray\""},
      {R"({"classes": {"Column": {"C1": {}}}, "trays": {"C1": [{"tray": 1, "phse": 0}]}})",
       "trays.C1[0].phse: unknown key"},
      {R"({"calculated": {"S9": {}}})", "calculated.S9: no \"Stream\" object"},
      {R"({"faults": {"objects": []}})", "faults.objects: unknown key"},
      {R"({"faults": {"database": [{"class": "Stream"}]}})", "needs a \"call\""},
      {R"({"faults": {"database": [{"call": "GetAttribute"}]}})", "not a call of this group"},
      {R"({"faults": {"database": [{"call": "GetObjectCount", "id": "S1"}]}})",
       "GetObjectCount has no argument to select on by \"id\""},
      {R"({"faults": {"database": [{"call": "ActivateObject", "result": true}]}})", "only result"},
      {R"({"faults": {"database": [{"call": "GetObjectCount", "result": 40000}]}})", "out of range"},
      {R"({"faults": {"database": [{"call": "ObjectExists", "result": true, "error": 5}]}})", "not both"},
      {R"({"faults": {"application": [{"call": "Initialize", "result": 0}]}})", "answers nothing"},
      {R"({"faults": {"object": [{"call": "Status", "times": 0}]}})", "times: out of range"},
      {R"({"classes": {"Stream": {"S1": {"X": 1}})", "parse error"},
  };
  for (const FormatMistake& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      StandInDatabase::fromJsonText(c.text);
      // ADD_FAILURE lets the loop go on to the remaining rows, whereas FAIL would return from the
      // test.
      ADD_FAILURE() << "loaded";
    } catch (const DatabaseFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
    }
  }
}

TEST(Loading, RefusesNestingBeyondAnyUseBeforeBuildingIt) {
  std::string deep = R"({"description": )";
  // The brackets are never closed, so the text is also ill-formed. The message must still speak of
  // nesting, which shows that the depth limit stopped the load before the end of the text was
  // reached.
  for (int i = 0; i < 10000; ++i) deep += "[";
  try {
    StandInDatabase::fromJsonText(deep);
    FAIL() << "loaded";
  } catch (const DatabaseFormatError& e) {
    EXPECT_NE(std::string(e.what()).find("nested more than"), std::string::npos) << e.what();
  }
}

// A text with half a surrogate pair loads, that half as U+FFFD; whole pairs,
// and escaped backslashes before a "u", stay what they are.
TEST(Loading, AnUnpairedSurrogateInATextIsUFFFD) {
  auto db = StandInDatabase::fromJsonText(
      R"({"classes": {"Stream": {"S\ud800": {"StreamName": "a\udc00b\ud83d\ude00c\\ud800\udbff"}}}})");
  // The object is found under its replaced name; EF BF BD is U+FFFD in UTF-8.
  auto s = db->ActivateObject("Stream", "S\xEF\xBF\xBD");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetAttribute("StreamName").toText(),
            "a\xEF\xBF\xBD" "b\xF0\x9F\x98\x80" "c\\ud800\xEF\xBF\xBD");
  // In place, keeping every place in the text (the tool's syntax check
  // names a line and column); outside strings nothing is an escape.
  std::string text = R"({"\ud800\ud800\udc00": "\udfff\\\udbff"} \ud800)";
  EXPECT_TRUE(replaceLoneSurrogates(text));
  EXPECT_EQ(text, R"({"\uFFFD\ud800\udc00": "\uFFFD\\\uFFFD"} \ud800)");
  // The result tells whether anything was replaced, and a second pass over its own output finds
  // nothing.
  EXPECT_FALSE(replaceLoneSurrogates(text));
}

TEST(Loading, TheEmptyDocumentIsAnEmptyDatabase) {
  auto db = StandInDatabase::fromJsonText("{}");
  // A class the document never mentions is no error: it counts 0 objects, and lookups in it answer
  // false or null.
  EXPECT_EQ(db->GetObjectCount("Stream"), 0);
  EXPECT_FALSE(db->ObjectExists("Stream", "S1"));
  EXPECT_EQ(db->ActivateObject("Stream", "S1"), nullptr);
}

}  // namespace
}  // namespace qxsim::simserver

namespace qxsim::simserver {
namespace {

// The first example of the format description is a working database that
// behaves as the text under it says.
TEST(Loading, TheDocumentedExampleBehavesAsDescribed) {
  std::string doc;
  // Reads the documentation from the source tree, so an edit to the first JSON block there can
  // make this test fail.
  ASSERT_TRUE(readFile(std::string(QXSIM_SOURCE_DIR) + "/docs/database-format.md", doc));
  const auto start = doc.find("```json\n");
  ASSERT_NE(start, std::string::npos);
  const auto end = doc.find("```", start + 8);
  // 8 is the length of the opening fence with its line break. Starting the search for the end
  // after it keeps the opening fence from being found as the closing one.
  auto db = StandInDatabase::fromJsonText(doc.substr(start + 8, end - start - 8));

  auto vap = db->ActivateObject("Stream", "VAP");
  ASSERT_NE(vap, nullptr);
  // The read succeeds and gives the marker kMissingReal as an ordinary value; it does not raise.
  EXPECT_TRUE(vap->GetAttribute("Pressure") == Variant(kMissingReal));
  EXPECT_EQ(vap->UnitCount("TotalComposition"), 0);

  auto bulk = db->ActivateObject("SrBulkProp", "FEED");
  // The object is fetched once, before the calculation. Reading 612.5 through the same pointer
  // afterwards shows that CalculateStreamProps changes objects already handed out, so callers need
  // not activate them again.
  EXPECT_TRUE(bulk->GetAttribute("BulkDensityAct") == Variant(0.0f));
  EXPECT_TRUE(db->CalculateStreamProps("FEED"));
  EXPECT_TRUE(bulk->GetAttribute("BulkDensityAct") == Variant(612.5f));

  EXPECT_EQ(testing_support::errorNumberOf([&] { db->ActivateObject("Flash", "F1")->GetAttribute("TempCalc"); }),
            440);
}

}  // namespace
}  // namespace qxsim::simserver
