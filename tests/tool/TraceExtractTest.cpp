// Cutting one opening out of a log that holds several, with comment blocks
// between and inside them, into a document the replay can load.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <sstream>

#include "qxsimread/Cli.h"
#include "intake/TraceExtract.h"
#include "tool/RunTool.h"
#include "tool/TempDir.h"

namespace qxsim::tool {
using namespace intake;
namespace {

using testing::runTool;
using testing::TempDir;
using testing::ToolRun;

// Wraps the text in a comment block of three lines, each ended by CR LF. The cut test searches for
// this same string again, so a block inside an opening has to come through byte for byte.
std::string block(const std::string& text) { return "<!--\r\n     " + text + "\r\n     -->\r\n"; }

// Builds one opening with exactly one Database line, one comment block and one Object line.
// expectReplayable counts on those numbers, so a second Database or Object line here would make
// its checks fail. The count goes into Return and tells the openings apart. With closed set to
// false only the end line is left out; the text still ends on a whole line.
std::string opening(const std::string& file, const std::string& count, bool closed = true) {
  std::string s = "<SimFile Filename=\"" + file + "\">\r\n";
  s += "<Database Function=\"GetObjectCount\" ClassName=\"Stream\" Return=\"" + count + "\"/>\r\n";
  s += block("Stream S1 written");
  s += "<Object Function=\"Status\" ClassName=\"Stream\" Name=\"S1\" Return=\"0\" ReturnType=\"2\"/>\r\n";
  if (closed) s += "</SimFile>\r\n";
  return s;
}

// Three openings; replay comments (no elements) before, between and after.
const std::string kLog = block("replayed before") + opening("a.prz", "1") + block("between") +
                         opening("b.prz", "2") + opening("c.prz", "3") + block("after");

// The document parses, its root is the SimFile of that opening, and the
// opening's own elements are in it and nothing of another opening.
void expectReplayable(const std::string& doc, const std::string& file, const std::string& count) {
  pugi::xml_document x;
  const auto parsed = x.load_string(doc.c_str());
  // A fatal assertion leaves only this helper, and the calling test runs on. The document is
  // printed with the parser's message because the position alone says little about a generated
  // text.
  ASSERT_TRUE(parsed) << parsed.description() << "\n" << doc;
  const auto root = x.document_element();
  EXPECT_STREQ(root.name(), "SimFile");
  EXPECT_EQ(std::string(root.attribute("Filename").value()), file);
  // The query looks at any depth, so a neighbour's element would be counted wherever it had
  // landed. Exactly one match shows that nothing leaked in, and its Return value shows which
  // opening it came from.
  const auto counts = x.select_nodes("//Database[@Function='GetObjectCount']");
  ASSERT_EQ(counts.size(), 1u) << doc;
  EXPECT_EQ(std::string(counts.first().node().attribute("Return").value()), count);
  EXPECT_EQ(x.select_nodes("//Object").size(), 1u);
}

// One choice of opening and what the cut of kLog must then contain.
struct CutCase {
  const char* label;
  // Without a value no number is asked for, and the last opening is expected: number 3 of the
  // three in kLog.
  std::optional<int> wanted;
  const char* file;
  const char* count;
  // The number the cut must report for itself, counted from 1, also when none was asked for.
  int number;
};

class TraceCutOfThree : public ::testing::TestWithParam<CutCase> {};

TEST_P(TraceCutOfThree, CutsExactlyThatOpening) {
  const auto& c = GetParam();
  const TraceCut cut = extractOpening(kLog, c.wanted);
  ASSERT_TRUE(cut.ok) << cut.error;
  // The count covers the whole log, whichever opening was chosen.
  EXPECT_EQ(cut.openings, 3);
  EXPECT_EQ(cut.opening, c.number);
  // Every opening in kLog brings its own end line, so the cut has none to add.
  EXPECT_FALSE(cut.closedHere);
  expectReplayable(cut.document, c.file, c.count);
  // Cut line for line: every line ends CR LF, the comment inside is kept,
  // the ones outside the opening are not.
  EXPECT_NE(cut.document.find(block("Stream S1 written")), std::string::npos);
  // Both words occur in kLog only in the blocks outside the openings, so finding either one means
  // that the cut reached past its bounds.
  EXPECT_EQ(cut.document.find("between"), std::string::npos);
  EXPECT_EQ(cut.document.find("after"), std::string::npos);
  // Steps from one line feed to the next by searching from one past the last hit, and stops at the
  // first that has no carriage return before it.
  for (size_t p = cut.document.find('\n'); p != std::string::npos; p = cut.document.find('\n', p + 1))
    ASSERT_EQ(cut.document[p - 1], '\r') << "bare line feed at " << p;
  // The end line is 10 characters and CR LF adds 2, hence 12. Nothing may follow the root's end,
  // not even a blank line.
  EXPECT_EQ(cut.document.substr(cut.document.size() - 12), "</SimFile>\r\n");
}

// The labels become part of the test names, where GoogleTest takes only letters, digits and
// underscores, so they are written without blanks and must differ from each other. The first and
// last cases must give the same cut, once by default and once by number.
INSTANTIATE_TEST_SUITE_P(Openings, TraceCutOfThree,
                         ::testing::Values(CutCase{"lastByDefault", std::nullopt, "c.prz", "3", 3},
                                           CutCase{"first", 1, "a.prz", "1", 1},
                                           CutCase{"middle", 2, "b.prz", "2", 2},
                                           CutCase{"lastByNumber", 3, "c.prz", "3", 3}),
                         [](const auto& tc) { return std::string(tc.param.label); });

TEST(TraceCut, NumbersOutsideTheLogAreRefused) {
  // Numbers count from 1, so 0 and -1 lie below the range and 4 is one past the three openings.
  // None of them may fall back to the last opening.
  for (int n : {0, -1, 4}) {
    const TraceCut cut = extractOpening(kLog, n);
    EXPECT_FALSE(cut.ok) << n;
    EXPECT_NE(cut.error.find("out of range"), std::string::npos) << cut.error;
    EXPECT_NE(cut.error.find("3 openings"), std::string::npos) << cut.error;
  }
}

TEST(TraceCut, LogWithoutOpeningIsRefused) {
  // An end line alone does not count as an opening: the second log has one after its comment block
  // and must still report 0 openings, like the empty log.
  for (const std::string& log : {std::string(), block("only comments") + "</SimFile>\r\n"}) {
    const TraceCut cut = extractOpening(log);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.openings, 0);
    EXPECT_NE(cut.error.find("no opening"), std::string::npos);
  }
}

// The default choice is the second opening, which has no end line and is followed by half an
// Object line. The half line has to go before the end line is added, or the end tag would land
// inside a broken element.
TEST(TraceCut, UnterminatedLastOpeningIsClosed) {
  // The run crashed in the middle of writing a line.
  const std::string log = opening("a.prz", "1") + opening("b.prz", "2", false) +
                          "<Object Function=\"GetAttribute\" ClassName=\"Str";
  const TraceCut cut = extractOpening(log);
  ASSERT_TRUE(cut.ok) << cut.error;
  EXPECT_TRUE(cut.closedHere);
  EXPECT_TRUE(cut.droppedPartialLine);
  // The opening already holds one whole Object line, so the count of one also shows that the torn
  // Object line is gone.
  expectReplayable(cut.document, "b.prz", "2");
}

TEST(TraceCut, TornEndsAreLeftOutAndWhatStillBreaksIsRefused) {
  const std::string tails[] = {
      // after an unclosed opening of "b.prz"
      "<!--\r\n",                               // a block cut after its first line
      "<!--\r\n     Error: half a text",        // and in its middle
      "<!--\r\n     text\r\n     -->\r\n",  // a whole block stays
      "<Object Function=\"Status\" ClassName=\"Stream\" Name=\"S1\" Return=\"0\"",
  };
  for (const std::string& tail : tails) {
    // The fourth tail lacks its closing slash and bracket. Kept or completed, it would be a second
    // Object, which expectReplayable refuses; the two torn comment blocks would swallow the added
    // end line.
    const TraceCut cut = extractOpening(opening("b.prz", "2", false) + tail);
    ASSERT_TRUE(cut.ok) << tail << cut.error;
    EXPECT_TRUE(cut.closedHere);
    expectReplayable(cut.document, "b.prz", "2");
  }
  // An opening torn off in its own first line cannot be cut at all.
  const TraceCut torn = extractOpening("<SimFile Filename=\"b.p");
  EXPECT_FALSE(torn.ok);
  EXPECT_NE(torn.error.find("does not cut into a loadable document"), std::string::npos)
      << torn.error;
  // A refused cut hands back no text, so a caller cannot mistake a fragment for a document.
  EXPECT_EQ(torn.document, "");
}

// The start of b.prz ends a.prz, which has no end line of its own. The text before it stops at a
// whole line, so a.prz gets an end line but loses nothing, while b.prz is cut as it stands.
TEST(TraceCut, UnterminatedOpeningEndsWhereTheNextBegins) {
  const std::string log = opening("a.prz", "1", false) + opening("b.prz", "2");
  const TraceCut first = extractOpening(log, 1);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.openings, 2);
  EXPECT_TRUE(first.closedHere);
  EXPECT_FALSE(first.droppedPartialLine);
  expectReplayable(first.document, "a.prz", "1");
  const TraceCut second = extractOpening(log, 2);
  ASSERT_TRUE(second.ok);
  EXPECT_FALSE(second.closedHere);
  expectReplayable(second.document, "b.prz", "2");
}

TEST(TraceCut, AcceptsBareLineFeedsAndWritesCrLf) {
  std::string log = opening("a.prz", "7");
  // Each pass removes one carriage return and leaves its line feed, so the pairs run out and the
  // loop ends.
  for (size_t p; (p = log.find("\r\n")) != std::string::npos;) log.erase(p, 1);
  const TraceCut cut = extractOpening(log);
  ASSERT_TRUE(cut.ok);
  expectReplayable(cut.document, "a.prz", "7");
  // Looks at a line in the middle, since the end of the document alone would not show that copied
  // lines get CR LF too.
  EXPECT_NE(cut.document.find("\"7\"/>\r\n"), std::string::npos);
}

TEST(TraceCut, ElementsNamedLikeTheRootDoNotStartAnOpening) {
  // <SimFileX …> is some other line; only <SimFile followed by a blank or ">" opens.
  const std::string log = "<SimFileX a=\"1\"/>\r\n" + opening("a.prz", "1");
  // The line named SimFileX comes first in the log; if it were taken for a start, the count would
  // be 2.
  const TraceCut cut = extractOpening(log);
  ASSERT_TRUE(cut.ok);
  EXPECT_EQ(cut.openings, 1);
}

// A log written before comment texts were kept to one line: identifiers
// with line ends and "<SimFile" put whole trace lines into comment blocks.
// Inside a block they are comment text, so the log cuts to its real openings.
TEST(TraceCut, OpeningsInsideCommentBlocksOfOldLogsAreCommentText) {
  const std::string forged = "<!--\r\n     GetStreamResults for S<SimFile Filename=\"x\">\r\n     -->\r\n"
                             "<!--\r\n     GetStreamResults for A\r\n</SimFile>\r\n"
                             "<SimFile Filename=\"forged.prz\">\r\n"
                             "<Database Function=\"GetObjectCount\" ClassName=\"Stream\" Return=\"9\"/>\r\n"
                             "     -->\r\n";
  std::string first = opening("a.prz", "1");
  first.insert(first.find("<Object"), forged);
  const std::string log = first + opening("b.prz", "2");

  const LogListing listing = listOpenings(log);
  ASSERT_EQ(listing.openings.size(), 2u);
  EXPECT_EQ(listing.openings[0].fileName, "a.prz");
  EXPECT_EQ(listing.openings[0].elements, 2u);  // the forged element is comment text
  EXPECT_TRUE(listing.openings[0].complete);
  EXPECT_EQ(listing.openings[1].fileName, "b.prz");
  for (int n : {1, 2}) {
    const TraceCut cut = extractOpening(log, n);
    ASSERT_TRUE(cut.ok) << cut.error;
    EXPECT_EQ(cut.openings, 2);
    EXPECT_FALSE(cut.repair.any());
    expectReplayable(cut.document, n == 1 ? "a.prz" : "b.prz", n == 1 ? "1" : "2");
  }
  EXPECT_NE(extractOpening(log, 1).document.find(forged), std::string::npos);
}

// A comment block torn off by a failed write never gets its end; the next
// opening, written once the disk had room again, still opens (a "<!--"
// inside an open block is the sign: no comment text ever holds one).
TEST(TraceCut, AnOpeningAfterATornCommentBlockStillOpens) {
  for (const std::string& tear : {std::string("<!--\r\n     GetStreamResults for S"), std::string("<!--\r\n"),
                                  std::string("<!--\r\n     GetStreamResults for S1\r\n")}) {
    const std::string log = opening("a.prz", "1") + opening("b.prz", "2", false) + tear + opening("c.prz", "3");
    const LogListing listing = listOpenings(log);
    ASSERT_EQ(listing.openings.size(), 3u) << tear;
    EXPECT_FALSE(listing.openings[1].complete);
    EXPECT_TRUE(listing.openings[2].complete);
    EXPECT_EQ(listing.openings[2].fileName, "c.prz");
    for (int n : {2, 3}) {
      const TraceCut cut = extractOpening(log, n);
      ASSERT_TRUE(cut.ok) << tear << cut.error;
      EXPECT_EQ(cut.closedHere, n == 2);
      expectReplayable(cut.document, n == 2 ? "b.prz" : "c.prz", n == 2 ? "2" : "3");
    }
  }
}

// The command itself: files, exit codes and messages.
ToolRun extractCommand(std::vector<std::string> args) {
  // The command words go in front, so a test passes only the log path and its options: the path,
  // --opening and 2 run as trace extract, the path, --opening 2.
  args.insert(args.begin(), {"trace", "extract"});
  return runTool(std::move(args));
}

TEST(TraceExtractCommand, WritesTheCutToStdoutOrAFile) {
  TempDir dir;
  const std::string log = dir.write("sim-qx.log", kLog);

  const ToolRun toStdout = extractCommand({log, "--opening", "2"});
  EXPECT_EQ(toStdout.code, 0) << toStdout.err;
  expectReplayable(toStdout.out, "b.prz", "2");

  // No number is given here, so the last opening, c.prz, is written. With -o the document goes to
  // the file alone and standard output stays empty.
  const ToolRun toFile = extractCommand({log, "-o", dir.file("run.xml")});
  EXPECT_EQ(toFile.code, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  expectReplayable(dir.read("run.xml"), "c.prz", "3");
}

TEST(TraceExtractCommand, FailuresExitOneWithAMessage) {
  TempDir dir;
  const std::string log = dir.write("sim-qx.log", kLog);
  const std::string empty = dir.write("empty.log", block("nothing recorded"));

  const ToolRun outOfRange = extractCommand({log, "--opening", "4"});
  EXPECT_EQ(outOfRange.code, 1);
  EXPECT_NE(outOfRange.err.find("out of range"), std::string::npos) << outOfRange.err;
  // The message goes to the error stream and standard output stays empty, so redirected output
  // does not receive half a document.
  EXPECT_EQ(outOfRange.out, "");

  // Zero is a number outside the range, not another way of asking for the default.
  const ToolRun zero = extractCommand({log, "--opening", "0"});
  EXPECT_EQ(zero.code, 1);

  const ToolRun none = extractCommand({empty});
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("no opening"), std::string::npos) << none.err;

  const ToolRun missing = extractCommand({dir.file("absent.log")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("absent.log"), std::string::npos) << missing.err;

  // The cut itself would succeed; the target lies in folders the test never makes, so it is the
  // writing that must turn into exit code 1.
  const ToolRun unwritable = extractCommand({log, "-o", dir.file("no/such/folder.xml")});
  EXPECT_EQ(unwritable.code, 1);
}

TEST(TraceExtractCommand, WarnsWhenItClosesAnOpening) {
  TempDir dir;
  const std::string log = dir.write("sim-qx.log", opening("a.prz", "1", false));
  // Adding the end line is a warning and not a failure: the exit code stays 0, the notice goes to
  // the error stream, and standard output still holds a document that loads.
  const ToolRun r = extractCommand({log});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("no closing line"), std::string::npos) << r.err;
  expectReplayable(r.out, "a.prz", "1");
}

}  // namespace
}  // namespace qxsim::tool

namespace qxsim::tool {
namespace {

// An opening whose close wrote a loss block is listed as damaged, with the
// lines it lost; listings still exit 0.
TEST(TraceListCommand, DamagedOpeningsAreNamedWithWhatTheyLost) {
  TempDir dir;
  std::string damaged = opening("b.prz", "2");
  damaged.insert(damaged.find("</SimFile>"),
                 block("qxsimread: this opening lost 8,349 trace lines (the disk was full)"));
  const std::string log = dir.write("sim-qx.log", opening("a.prz", "1") + damaged);
  const ToolRun list = runTool({"trace", "list", log});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("damaged: 8,349 lines lost"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("damaged"), list.out.rfind("damaged")) << "only the second" << list.out;
  const ToolRun json = runTool({"trace", "list", log, "-f", "json"});
  EXPECT_EQ(json.code, 0) << json.err;
  EXPECT_NE(json.out.find("\"state\": \"damaged\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"linesLost\": 8349"), std::string::npos) << json.out;
  const ToolRun stats = runTool({"trace", "stats", log});
  EXPECT_EQ(stats.code, 0) << stats.err;
  EXPECT_NE(stats.out.find("yes, damaged: 8,349 lines lost"), std::string::npos) << stats.out;
  // A block that only mentions a loss further in is no loss block.
  EXPECT_FALSE(linesLostIn("     WriteLog: qxsimread: this opening lost 3"));
  EXPECT_EQ(linesLostIn("     qxsimread: this opening lost 12 log entries"), 12u);
}

}  // namespace
}  // namespace qxsim::tool

namespace qxsim::tool {
namespace {

// What a text given to replay is, read in pieces of any size: every cut of
// the text, down to single bytes, gives the same shape.
TEST(TextShape, OpeningsTornLinesAndSelectionInPiecesOfAnySize) {
  const std::string decl = "<?xml version=\"1.0\"?>\r\n";
  const std::string sel = block("qxsimread selection: id=\"V1\"");
  struct Case {
    const char* what;
    std::string text;
    bool log, clean;
    const char* selection;
  };
  const std::vector<Case> cases = {
      {"one opening", decl + opening("a.prz", "1"), false, true, nullptr},
      {"two openings", opening("a.prz", "1") + opening("b.prz", "2"), true, true, nullptr},
      {"one never closed", opening("a.prz", "1", false), true, true, nullptr},
      {"an opening after a torn line", "<Database Function=\"GetObj" + opening("a.prz", "1"), true, true, nullptr},
      {"a <SimFile in a comment counts: the cut tells", opening("a.prz", "1") + block("x <SimFile Filename=\"y\">"), true, true, nullptr},
      {"hand-made attributes, no declaration", "<SimFile Filename='a' Note = \"n\">\r\n</SimFile>\r\n", false, true, nullptr},
      {"a quote inside a value, no declaration", "<SimFile Filename=\"a \"b\" c\">\r\n</SimFile>\r\n", false, false, nullptr},
      {"-- in a comment, no declaration", "<SimFile Filename=\"a\">\r\n<!--\r\n     a -- b\r\n     -->\r\n</SimFile>\r\n", false, false, nullptr},
      {"a bare & even with a declaration", decl + "<SimFile Filename=\"R&D\">\r\n</SimFile>\r\n", false, false, nullptr},
      {"the selection of the opening", decl + "<SimFile Filename=\"a\">\r\n" + sel + "</SimFile>\r\n", false, true, "qxsimread selection: id=\"V1\""},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{3}, size_t{17}, c.text.size()}) {
      TextShapeScan scan;
      for (size_t pos = 0; pos < c.text.size() && !scan.done(); pos += piece)
        scan.feed(std::string_view(c.text).substr(pos, piece));
      const TextShape s = scan.finish();
      EXPECT_EQ(s.isLog(), c.log) << c.what << ", pieces of " << piece;
      if (c.log) continue;
      EXPECT_EQ(s.clean, c.clean) << c.what << ", pieces of " << piece;
      EXPECT_EQ(s.selectionText.value_or(""), c.selection ? c.selection : "") << c.what << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace qxsim::tool
