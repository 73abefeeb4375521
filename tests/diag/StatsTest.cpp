// trace stats: the figures of a small log whose counts are known, the same
// figures whatever pieces the text arrives in, and the torn lines a crashed
// run leaves counted, never taken for calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../tool/RunTool.h"
#include "../tool/TempDir.h"
#include "qxsimread/ExitCode.h"
#include "qxsimread/diag/TraceStats.h"

namespace qxsim::tool::diag {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempDir;

// Two openings: the first closed, with CR LF line ends, escapes in values,
// five access errors on one attribute and class (four objects) and one other
// error text; the second never closed, with LF line ends and a line torn off
// in the middle of its last write.
const std::string kLog =
    "<SimFile Filename=\"C:\\Runs\\plant &amp; co.pr1\">\r\n"
    "<Database Function=\"GetObjectCount\" ClassName=\"Column\" Return=\"2\"/>\r\n"
    "<Database Function=\"ActivateObject\" ClassName=\"Column\" Name=\"C1\" Return = \"True\"/>\r\n"
    "<!--\r\n"
    "     ClassHasResults: Column(C1) = True\r\n"
    "     -->\r\n"
    "<Object Function=\"GetAttribute\" ClassName=\"Column\" Name=\"C1\" PropName=\"TrayTemperatures\" Index=\"0\" Return=\"300.15\" ReturnType=\"5\"/>\r\n"
    "<Object Function=\"GetAttribute\" ClassName=\"Column\" Name=\"C1\" PropName=\"TrayTemperatures\" Index=\"1\" Return=\"301\" ReturnType=\"5\"/>\r\n"
    "<Object Function=\"Status\" ClassName=\"Column\" Name=\"C1\" Return=\"0\" ReturnType=\"2\"/>\r\n"
    "<Object Function=\"GetAttribute\" ClassName=\"Stream\" Name=\"S&quot;1\" PropName=\"Temp&#10;erature\" Index=\"-1\" Return=\"a&lt;b\" ReturnType=\"8\"/>\r\n"
    "<Object Function=\"GetAttributeUOM\" ClassName=\"Stream\" Name=\"S2\" PropName=\"Pressure\" Return=\"PRES\" ReturnType=\"8\"/>\r\n"
    "<!--\r\n     Error: The attribute (TrayLiquidMoleFracs) for object C1 defined on COLUMN can not be accessed\r\n     -->\r\n"
    "<!--\r\n     Error: The attribute (TrayLiquidMoleFracs) for object C2 defined on COLUMN can not be accessed\r\n     -->\r\n"
    "<!--\r\n     Error: The attribute (TrayLiquidMoleFracs) for object C1 defined on COLUMN can not be accessed\r\n     -->\r\n"
    "<!--\r\n     Error: The attribute (TrayLiquidMoleFracs) for object C3 defined on COLUMN can not be accessed\r\n     -->\r\n"
    "<!--\r\n     Error: The attribute (TrayLiquidMoleFracs) for object C4 defined on COLUMN can not be accessed\r\n     -->\r\n"
    "<!--\r\n     Error: The attribute (Pressure) for object S2 defined on STREAM can not be accessed\r\n     -->\r\n"
    "<!--\r\n     Error: something else went wrong\r\n     -->\r\n"
    "<!--\r\n         Temperature = 300.15(TEMP)\r\n     -->\r\n"
    "</SimFile>\r\n"
    "<SimFile Filename=\"second.pr1\">\n"
    "<Database Function=\"ObjectExists\" ClassName=\"Stream\" Name=\"S2\" Return=\"True\"/>\n"
    "<Object Function=\"GetAttribute\" ClassName=\"Stream\" Name=\"S2\" PropName=\"Pressure\" Index=\"-1\" Return=\"5\" ReturnType=\"5\"/>\n"
    "<Object Function=\"GetAttribute\" ClassName=\"Stream\" Name=\"S2\" PropName=\"Temper";

// The figures a support engineer reads off the summary, as one table.
struct Figure {
  // Label printed with a failed check, so a wrong count can be told apart from the others in the
  // table.
  const char* what;
  uint64_t expected;
  // Plain function pointer: the table's lambdas convert to it only because they capture nothing. A
  // getter that needed a captured value would not compile here.
  uint64_t (*actual)(const TraceStats&);
};

// Both the element and the function must match, because the same function name could occur under
// Database and under Object. An entry that is absent gives 0, so a figure the scan never recorded
// fails as a wrong number and not as a crash.
uint64_t functionCount(const TraceStats& t, const std::string& element, const std::string& function) {
  for (const auto& f : t.byFunction)
    if (f.element == element && f.function == function) return f.count;
  return 0;
}
// Linear search by exact key, used for the calls by class as well as the comments by kind. A
// missing key reads as 0.
uint64_t tallyOf(const std::vector<Tally>& tallies, const std::string& key) {
  for (const auto& x : tallies)
    if (x.key == key) return x.count;
  return 0;
}
// Gives distinct objects, not calls: the small log has four Stream calls, but they name only S"1
// and S2, so the expected figure is 2.
uint64_t objectCount(const TraceStats& t, const std::string& c) {
  for (const auto& x : t.objects)
    if (x.className == c) return x.objects;
  return 0;
}
// Error groups carry the class as the message spells it, so callers pass "COLUMN" here where the
// calls themselves say "Column". The comparison is case-sensitive.
uint64_t errorCount(const TraceStats& t, const std::string& attribute, const std::string& c) {
  for (const auto& g : t.errorGroups)
    if (g.attribute == attribute && g.className == c) return g.count;
  return 0;
}

// Expected figures counted by hand from kLog; any edit to that text means recounting here. The
// table must stay below kLog in this file, since the "bytes" row reads kLog.size() while the
// globals are initialized in order of definition. The rows overlap: the 9 comment blocks are the 7
// error blocks, one ClassHasResults block and one result listing. The 9 elements leave out the
// torn last line, which counts as a line and as malformed.
const std::vector<Figure> kFigures = {
    {"lines", 40, [](const TraceStats& t) { return t.lines; }},
    {"bytes", kLog.size(), [](const TraceStats& t) { return t.bytes; }},
    {"openings", 2, [](const TraceStats& t) { return uint64_t{t.openings.size()}; }},
    {"elements", 9, [](const TraceStats& t) { return t.elements; }},
    {"Object GetAttribute", 4, [](const TraceStats& t) { return functionCount(t, "Object", "GetAttribute"); }},
    {"Database ActivateObject", 1, [](const TraceStats& t) { return functionCount(t, "Database", "ActivateObject"); }},
    {"class Column", 5, [](const TraceStats& t) { return tallyOf(t.byClass, "Column"); }},
    {"class Stream", 4, [](const TraceStats& t) { return tallyOf(t.byClass, "Stream"); }},
    {"Stream objects", 2, [](const TraceStats& t) { return objectCount(t, "Stream"); }},
    {"Column objects", 1, [](const TraceStats& t) { return objectCount(t, "Column"); }},
    {"comment blocks", 9, [](const TraceStats& t) { return t.comments; }},
    {"written by ClassHasResults", 1, [](const TraceStats& t) { return tallyOf(t.commentsByKind, "ClassHasResults"); }},
    {"result listings", 1, [](const TraceStats& t) { return tallyOf(t.commentsByKind, "(result listing)"); }},
    {"error blocks", 7, [](const TraceStats& t) { return t.errors; }},
    {"TrayLiquidMoleFracs on COLUMN", 5, [](const TraceStats& t) { return errorCount(t, "TrayLiquidMoleFracs", "COLUMN"); }},
    {"Pressure on STREAM", 1, [](const TraceStats& t) { return errorCount(t, "Pressure", "STREAM"); }},
    {"error groups", 3, [](const TraceStats& t) { return uint64_t{t.errorGroups.size()}; }},
    {"malformed (the torn last line)", 1, [](const TraceStats& t) { return t.malformed; }},
};

// Uses EXPECT so that one run reports every wrong figure. The text in how tells which way of
// feeding the log produced it.
void expectFigures(const TraceStats& t, const std::string& how) {
  for (const Figure& f : kFigures) EXPECT_EQ(f.actual(t), f.expected) << f.what << " (" << how << ")";
}

// Checks the totals first, then what the table cannot express: the bounds of each opening and the
// order inside the lists.
TEST(TraceStats, SmallLogGivesItsKnownFigures) {
  const TraceStats t = scanText(kLog);
  expectFigures(t, "whole");

  // Stops the test on a wrong count, because the lines below index both openings.
  ASSERT_EQ(t.openings.size(), 2u);
  // The log holds "plant &amp; co.pr1", so the file name of an opening must come out unescaped.
  EXPECT_EQ(t.openings[0].file, "C:\\Runs\\plant & co.pr1");
  EXPECT_EQ(t.openings[0].firstLine, 1u);
  EXPECT_EQ(t.openings[0].lastLine, 36u);
  EXPECT_TRUE(t.openings[0].closed);
  EXPECT_EQ(t.openings[0].elements, 7u);
  EXPECT_EQ(t.openings[0].errors, 7u);
  EXPECT_EQ(t.openings[1].firstLine, 37u);
  // An opening without a closing tag reaches to the last line of the text, even though that line
  // is torn and has no line end.
  EXPECT_EQ(t.openings[1].lastLine, 40u);
  EXPECT_FALSE(t.openings[1].closed);
  EXPECT_EQ(t.openings[1].elements, 2u);

  // The biggest group first, with the first three objects it names.
  ASSERT_FALSE(t.errorGroups.empty());
  EXPECT_EQ(t.errorGroups[0].attribute, "TrayLiquidMoleFracs");
  // The five messages name C1, C2, C1, C3, C4 in that order. C1 is listed once although it occurs
  // twice, and C4 is left out because the list stops at three, while the group's count is still 5.
  EXPECT_THAT(t.errorGroups[0].objects, ElementsAre("C1", "C2", "C3"));
  ASSERT_EQ(t.firstMalformed.size(), 1u);
  // Line numbers start at 1, and the torn line is the 40th.
  EXPECT_EQ(t.firstMalformed[0].line, 40u);
}

// The attribute name written as Temp&#10;erature must be tallied with a real line feed in it.
TEST(TraceStats, EscapedValuesAreCountedUnescaped) {
  const TraceStats t = scanText(kLog);
  std::vector<std::string> streamAttributes;
  for (const auto& c : t.attributes)
    if (c.className == "Stream")
      for (const auto& a : c.attributes) streamAttributes.push_back(a.key);
  EXPECT_THAT(streamAttributes, ElementsAre("Pressure", "Temp\nerature"));
}

// The scan keeps no more than a line between pieces: every cut of the text,
// down to single bytes, gives the same figures.
TEST(TraceStats, PiecesOfAnySizeGiveTheSameFigures) {
  for (size_t piece : {1u, 2u, 3u, 7u, 64u, 1000u}) {
    TraceScanner scanner;
    // substr shortens the last piece to what is left, so the text length need not be a multiple of
    // the piece size.
    for (size_t pos = 0; pos < kLog.size(); pos += piece) scanner.feed(std::string_view(kLog).substr(pos, piece));
    expectFigures(scanner.finish(), "pieces of " + std::to_string(piece));
  }
}

// A file is read in pieces that threads scan apart and put together in
// order: cut anywhere (inside comment blocks, error blocks, openings, lines),
// with or without threads, it gives the summary of one pass, byte for byte.
TEST(TraceStats, FilePiecesGiveTheSummaryOfOnePass) {
  const std::string call = "<Object Function=\"Status\" ClassName=\"Stream\" Name=\"S1\" Return=\"0\" ReturnType=\"2\"/>";
  // Five blocks for five different objects, more than the three a group lists, so joining the
  // pieces must keep the first three in text order and still add up the full count.
  std::string errors;
  for (int i = 1; i <= 5; ++i)
    errors += "<!--\n     Error: The attribute (P) for object S" + std::to_string(i) +
              " defined on STREAM can not be accessed\n     -->\n";
  // Puts the states a cut could lose next to each other: a byte order mark, blocks with either
  // line end, a close with no opening, a call outside openings, a block broken off by markup and
  // an end in the middle of a block.
  const std::string edges =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<SimFile Filename=\"a\">\r\n" + call + "\r\n" + errors +
      "<!--\r\n     qxsimread: this opening lost 1,234 lines\r\n     -->\r\n"
      "<!--\n\n     Write Temperature\n     more text\n     -->\n"
      "</SimFile>\n</SimFile>\n" + call + "\n"  // a close without its opening, a call outside
      "<SimFile Filename=\"b\">\n<!--\n     WriteScalar\n" + call + "\n"  // a block torn by markup
      "<!-- ClassHasResults: x --> " + call + "\n" + errors + "stray text\n" +
      "<Object Function=\"Status\" ClassName=\"a<b\" Name=\"x\"/>\n"  // repaired
      "<SimFile Filename=\"c\">\n" + call + "\n<!--\n     WriteC";  // never closed, block never ends
  struct Case {
    const char* what;
    std::string text;
  };
  // The third text joins them at awkward places: the unfinished block of the edges runs into the
  // log's first opening tag, and the torn last line of the first log copy runs into the opening
  // tag of the second.
  const std::vector<Case> texts = {{"the small log", kLog}, {"the edges", edges}, {"both", edges + "\n" + kLog + kLog}};
  TempDir dir;
  for (const Case& c : texts) {
    const std::string path = dir.write("log.txt", c.text);
    const TraceStats one = scanText(c.text);
    // The JSON form is compared so that everything it reports is covered at once. The fixed name
    // "log" keeps the temporary path out of the comparison.
    const std::string expected = statsJson(one, "log");
    // Each text is scanned 18 times, nine piece sizes for each of the two thread settings. The
    // smallest size, 2, is shorter than the three-byte mark the edges begin with.
    for (const size_t threads : {size_t{0}, size_t{3}})
      for (const size_t piece : {2u, 3u, 5u, 8u, 13u, 40u, 97u, 256u, 1000u}) {
        std::string problem;
        const auto t = scanFile(path, problem, {piece, threads});
        // Must stop on failure, since the result is dereferenced right below.
        ASSERT_TRUE(t) << problem;
        EXPECT_EQ(statsJson(*t, "log"), expected) << c.what << ", pieces of " << piece << ", threads " << threads;
        // Compared on its own so the check does not depend on the JSON reporting it.
        EXPECT_EQ(t->validUtf8, one.validUtf8) << c.what;
      }
  }
}

// Each case pairs damage with sound calls, so the element count shows whether the scan found its
// way back after the damage.
TEST(TraceStats, TornPlacesAreCountedAndTheScanGoesOn) {
  struct Case {
    const char* what;
    std::string text;
    // Cases that give only three numbers expect no repaired line, through the default of 0.
    uint64_t elements, comments, malformed, repaired = 0;
  };
  // The sound call added to nearly every case. With a damaged element in front, 1 element means
  // the damaged one was dropped, and 2 means it was repaired and counted as well.
  const std::string call = "<Database Function=\"GetObjectCount\" ClassName=\"Stream\" Return=\"1\"/>\r\n";
  const std::vector<Case> cases = {
      {"a comment block cut off before its end, then a new opening", "<!--\r\n     Write\r\n<SimFile Filename=\"b\">\r\n" + call, 1, 1, 1},
      {"an element cut in a value, then the next line", "<Database Function=\"GetObj\r\n" + call, 1, 0, 1},
      // Written unescaped by an older writer: counted as the cut mends them.
      {"an unknown reference", "<Object Function=\"Status\" ClassName=\"A&bogus;\" Name=\"x\" Return=\"0\"/>\r\n" + call, 2, 0, 0, 1},
      {"a raw < in a value", "<Object Function=\"Status\" ClassName=\"a<b\" Name=\"x\"/>\r\n" + call, 2, 0, 0, 1},
      {"a quote in a value", "<Object Function=\"Status\" ClassName=\"Stream\" Name=\"6\" pipe\" Return=\"0\" ReturnType=\"2\"/>\r\n" + call, 2, 0, 0, 1},
      // Lines the repair leaves out stay malformed.
      {"a raw < under an unknown attribute", "<Object Function=\"Status\" Bogus=\"a<b\"/>\r\n" + call, 1, 0, 1},
      {"an attribute given twice", "<Object Function=\"Status\" Function=\"Status\"/>\r\n" + call, 1, 0, 1},
      {"stray text", "hello\r\n" + call, 1, 0, 1},
      {"a comment never ended at the end", call + "<!--\r\n     Write", 1, 1, 1},
      {"two calls on one line", "<Database Function=\"A\"/> <Database Function=\"B\"/>\r\n", 2, 0, 0},
      {"a one-line comment", "<!-- ClassHasResults: x -->" + call, 1, 1, 0},
      {"a byte order mark and a declaration", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n" + call, 1, 0, 0},
      {"a byte order mark anywhere else is text", call + "\xEF\xBB\xBF" + call, 1, 0, 1},
  };
  for (const Case& c : cases) {
    const TraceStats t = scanText(c.text);
    EXPECT_EQ(t.elements, c.elements) << c.what;
    EXPECT_EQ(t.comments, c.comments) << c.what;
    EXPECT_EQ(t.malformed, c.malformed) << c.what;
    EXPECT_EQ(t.repaired, c.repaired) << c.what;
    // In every case with a repair the damaged element stands on the first line, so the list of
    // repaired lines must be exactly 1.
    if (c.repaired) {
      EXPECT_THAT(t.firstRepaired, ElementsAre(1u)) << c.what;
    }
  }
}

// A value longer than the line buffer: the element still counts by the keys
// in front of it, and memory stays at the buffer.
TEST(TraceStats, OverlongLineCountsByItsKeys) {
  // More than twice the buffer, so the value overflows it however the text is fed.
  const std::string huge(kMaxLine * 2 + 17, 'x');
  // The long value is in Return, behind Function, ClassName, Name and PropName, so the keys to
  // count by have been read before the buffer is full. The second call shows that scanning resumes
  // after the long line.
  const std::string text = "<Object Function=\"GetAttribute\" ClassName=\"Stream\" Name=\"S1\" PropName=\"Note\" Index=\"-1\" Return=\"" +
                           huge + "\" ReturnType=\"8\"/>\r\n<Object Function=\"Status\" ClassName=\"Stream\" Name=\"S1\" Return=\"0\" ReturnType=\"2\"/>\r\n";
  // Once in small pieces, so the line grows over many feeds, and once with the whole text in a
  // single feed.
  for (size_t piece : {size_t{4096}, text.size()}) {
    TraceScanner scanner;
    for (size_t pos = 0; pos < text.size(); pos += piece) scanner.feed(std::string_view(text).substr(pos, piece));
    const TraceStats t = scanner.finish();
    EXPECT_EQ(t.elements, 2u);
    // Being too long is a figure of its own and does not make the line malformed.
    EXPECT_EQ(t.longLines, 1u);
    EXPECT_EQ(t.malformed, 0u);
    EXPECT_EQ(t.lines, 2u);
  }
}

TEST(TraceStats, AccessErrorMessagesTakenApart) {
  struct Case {
    const char* message;
    // Whether the message has the expected form; the three texts below it matter only when it is
    // true.
    bool ok;
    const char *attribute, *object, *className;
  };
  // The name in parentheses may hold parentheses itself: "(Stage(3).Pressure)" must not end at the
  // first closing one. An empty object name is accepted, but a message lacking "defined on" is
  // not.
  const std::vector<Case> cases = {
      {" The attribute (TrayLiquidMoleFracs) for object C1 defined on COLUMN can not be accessed", true,
       "TrayLiquidMoleFracs", "C1", "COLUMN"},
      {"The attribute (Stage(3).Pressure) for object HC1.S7(0) defined on HCURVECALC can not be accessed", true,
       "Stage(3).Pressure", "HC1.S7(0)", "HCURVECALC"},
      {"The attribute (A) for object  defined on X can not be accessed", true, "A", "", "X"},
      {"The attribute (A) for object B can not be accessed", false, "", "", ""},
      {"something else", false, "", "", ""},
  };
  for (const Case& c : cases) {
    AccessError e;
    ASSERT_EQ(parseAccessError(c.message, e), c.ok) << c.message;
    // After a refusal the fields are not looked at, so callers should not rely on what they hold
    // then.
    if (!c.ok) continue;
    EXPECT_EQ(e.attribute, c.attribute);
    EXPECT_EQ(e.objectId, c.object);
    EXPECT_EQ(e.className, c.className);
  }
}

TEST(TraceStats, ReferencesUnescaped) {
  struct Case {
    const char *raw, *text;
    bool ok;
  };
  // The references become UTF-8: &#xE9; gives the two bytes C3 A9. In the last entry the expected
  // text is split before "b", because b is a hex digit and would otherwise be read as part of the
  // \xBD escape.
  const std::vector<Case> cases = {
      {"a&amp;b&lt;&gt;&quot;&apos;", "a&b<>\"'", true}, {"&#9;&#10;&#13;", "\t\n\r", true},
      {"&#xE9;", "\xC3\xA9", true},                         {"&#x1F600;", "\xF0\x9F\x98\x80", true},
      {"&nbsp;", "&nbsp;", false},                          {"a & b", "a & b", false},
      // A reference to no character XML carries reads as U+FFFD, as replay reads it.
      {"&#0;", "\xEF\xBF\xBD", true},                          {"&#x110000;", "\xEF\xBF\xBD", true},
      {"&#xD800;", "\xEF\xBF\xBD", true},                      {"a&#99999999999999999999;b", "a\xEF\xBF\xBD" "b", true},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(unescapeValue(c.raw, out), c.ok) << c.raw;
    // The output is checked after a refusal as well: for "&nbsp;" and "a & b" it must be the raw
    // text, unchanged.
    EXPECT_EQ(out, c.text) << c.raw;
  }
}

TEST(TraceStatsCommand, TableJsonAndExitStatus) {
  TempDir dir;
  // Cuts the log before its last "<Object", which removes only the torn line. The second opening
  // still has no closing tag, so the status 0 expected below also shows that an unclosed opening
  // alone is not reported as incomplete.
  const std::string whole = kLog.substr(0, kLog.rfind("<Object"));
  const std::string clean = dir.write("clean.log", whole), torn = dir.write("torn.log", kLog);

  const auto table = testing::runTool({"trace", "stats", clean});
  EXPECT_EQ(table.code, 0) << table.err;
  EXPECT_THAT(table.out, HasSubstr("5      TrayLiquidMoleFracs  COLUMN  C1, C2, C3"));

  const auto json = testing::runTool({"trace", "stats", clean, "--format", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  // The same 9 as for the full log, since the torn line was never counted as an element.
  EXPECT_EQ(j["elements"], 9);
  EXPECT_EQ(j["openings"][0]["file"], "C:\\Runs\\plant & co.pr1");
  EXPECT_EQ(j["errorGroups"][0]["count"], 5);

  const auto tornRun = testing::runTool({"trace", "stats", torn});
  // One malformed line is enough to change the status, yet the summary is still printed.
  EXPECT_EQ(tornRun.code, exitcode::kIncomplete);
  EXPECT_THAT(tornRun.out, HasSubstr("Malformed lines: 1"));

  // A log in a Windows code page, with a line written before values were escaped.
  const std::string legacy = dir.write(
      "legacy.log",
      "<SimFile Filename=\"K\xF6hler.prz\">\r\n"
      "<Object Function=\"Status\" ClassName=\"Stream\" Name=\"A&B\" Return=\"0\" ReturnType=\"2\"/>\r\n"
      "<Object Function=\"Status\" ClassName=\"Stream\" Name=\"K\xF6hler\" Return=\"0\" ReturnType=\"2\"/>\r\n"
      "</SimFile>\r\n");
  const auto read = testing::runTool({"trace", "stats", legacy});
  // Neither the guessed code page nor a repaired line counts as trouble: the status stays 0.
  EXPECT_EQ(read.code, 0) << read.err;
  EXPECT_THAT(read.out, HasSubstr("  1  K\u00F6hler.prz  1-4    2 "));
  EXPECT_THAT(read.out, HasSubstr("Repaired lines: 1 (values or comments written unescaped; read as the cut mends them)\n  line 2\n"));
  EXPECT_THAT(read.out, ::testing::Not(HasSubstr("Malformed")));
  // Compared in full, so the note about the encoding must be the only thing on the error stream,
  // and it appears even though the command succeeds.
  EXPECT_EQ(read.err, "qxsimread: read " + legacy + " as WINDOWS-1252 (it is not UTF-8; --encoding names another code page)\n");
  const auto named = testing::runTool({"trace", "stats", legacy, "--encoding", "ISO-8859-15", "-f", "json"});
  ASSERT_EQ(named.code, 0) << named.err;
  const auto n = nlohmann::json::parse(named.out);
  EXPECT_EQ(n["encoding"], "ISO-8859-15");
  // The byte F6 is the same letter in ISO-8859-15, so naming that page gives the same file name as
  // the guess did.
  EXPECT_EQ(n["openings"][0]["file"], "K\u00F6hler.prz");
  EXPECT_EQ(n["objects"][0]["objects"], 2);
  EXPECT_EQ(n["repaired"], 1);
  EXPECT_EQ(n["firstRepaired"], nlohmann::json::array({2}));
  EXPECT_EQ(n["malformed"], 0);
  const auto unknown = testing::runTool({"trace", "stats", legacy, "--encoding", "NO-SUCH-PAGE"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_THAT(unknown.err, HasSubstr("unknown encoding \"NO-SUCH-PAGE\""));
  // UTF-8 as it is, whatever piece a sequence is cut in.
  const std::string utf8 = "<SimFile Filename=\"K\u00F6hler \u20AC \U0001F600.prz\">\r\n";
  // The text holds sequences of two, three and four bytes, so these piece sizes cut them at
  // different places, down to single bytes.
  for (size_t piece = 1; piece <= 5; ++piece) {
    TraceScanner scanner;
    for (size_t pos = 0; pos < utf8.size(); pos += piece) scanner.feed(std::string_view(utf8).substr(pos, piece));
    TraceStats t = scanner.finish();
    EXPECT_TRUE(t.validUtf8) << piece;
    TraceScanner cut;
    // Drops the closing > and the line end, then adds the first two bytes of the three-byte euro
    // sign. Only finish() can tell that the third never comes, so the verdict has to be made
    // there.
    cut.feed(utf8.substr(0, utf8.size() - 3) + "\xE2\x82");  // a sequence never finished
    EXPECT_FALSE(cut.finish().validUtf8);
  }

  EXPECT_EQ(testing::runTool({"trace", "stats", dir.file("missing.log")}).code, 1);
  // A folder given as the log fails with the same status as a file that does not exist.
  EXPECT_EQ(testing::runTool({"trace", "stats", dir.path()}).code, 1);
  // A format the command does not offer gives 2, unlike the 1 for an unknown encoding or a log
  // that cannot be read.
  EXPECT_EQ(testing::runTool({"trace", "stats", clean, "--format", "csv"}).code, 2);
}

}  // namespace
}  // namespace qxsim::tool::diag
