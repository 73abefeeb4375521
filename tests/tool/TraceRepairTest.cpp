// The repair of lines written before values were escaped, and the cut of a
// log whose openings were torn or redirected.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <random>

#include "platform/Files.h"
#include "intake/TraceExtract.h"
#include "intake/TraceRepair.h"
#include "tool/RunTool.h"
#include "tool/TempDir.h"

namespace qxsim::tool {
using namespace intake;
namespace {

using testing::runTool;
using testing::TempDir;

// A row names no fate for a line that survives: the test takes it from whether expected equals
// line, Kept if so and Repaired if not. Lines stand here without their line end, the way the tests
// below hand them to repairLine.
struct RepairCase {
  const char* label;
  const char* line;
  const char* expected;  // nullptr: dropped
  // The block state the line starts in. The same dashes mean different things with it: in "
  // text ---->" the last "-->" ends the block, and the two dashes left over are spread to "- - ".
  bool inCommentBefore = false;
  bool inCommentAfter = false;
};

// Two rules of XML shape the comment rows: comment text may hold no "--" and may not end in a
// dash. So "<!-- x--->" keeps its single spare dash but gains a blank, "x- -->". In the value rows
// a quote ends the value only where an attribute or the element's end can follow. In Name="12"
// Return" Return="True" the first Return has no equals sign, so the value meant is 12" Return.
const RepairCase kRepairs[] = {
    {"bare ampersand", R"(<Object Function="GetAttribute" ClassName="Stream" Name="A&B" PropName="Temperature" Index="-1" Return="300" ReturnType="5"/>)",
     R"(<Object Function="GetAttribute" ClassName="Stream" Name="A&amp;B" PropName="Temperature" Index="-1" Return="300" ReturnType="5"/>)"},
    {"references stay, bare ones are escaped", R"(<Database Function="ObjectExists" ClassName="Stream" Name="A&amp;B &#38; C&D &x;" Return="True"/>)",
     R"(<Database Function="ObjectExists" ClassName="Stream" Name="A&amp;B &#38; C&amp;D &amp;x;" Return="True"/>)"},
    {"less-than, and greater-than in a line rewritten anyway", R"(<Object Function="GetAttribute" ClassName="Title" Name="1" PropName="InDesc1" Index="-1" Return="<base> case" ReturnType="8"/>)",
     R"(<Object Function="GetAttribute" ClassName="Title" Name="1" PropName="InDesc1" Index="-1" Return="&lt;base&gt; case" ReturnType="8"/>)"},
    {"quotes inside a value", R"(<Object Function="GetAttribute" ClassName="Title" Name="1" PropName="InDesc1" Index="-1" Return="Gas "wet" gas" ReturnType="8"/>)",
     R"(<Object Function="GetAttribute" ClassName="Title" Name="1" PropName="InDesc1" Index="-1" Return="Gas &quot;wet&quot; gas" ReturnType="8"/>)"},
    {"a quote just before the next attribute's name", R"(<Database Function="ObjectExists" ClassName="Stream" Name="12" Return" Return="True"/>)",
     R"(<Database Function="ObjectExists" ClassName="Stream" Name="12&quot; Return" Return="True"/>)"},
    {"a quote at a value's end", R"(<Database Function="ObjectExists" ClassName="Stream" Name="6"" Return="True"/>)",
     R"(<Database Function="ObjectExists" ClassName="Stream" Name="6&quot;" Return="True"/>)"},
    {"blanks around the equals sign of ActivateObject", R"(<Database Function="ActivateObject" ClassName="Stream" Name="A&B" Return = "True"/>)",
     R"(<Database Function="ActivateObject" ClassName="Stream" Name="A&amp;B" Return = "True"/>)"},
    {"the opening line", R"(<SimFile Filename="C:\Runs\R&D "new".prz">)",
     R"(<SimFile Filename="C:\Runs\R&amp;D &quot;new&quot;.prz">)"},
    {"a greater-than alone is well-formed", R"(<Database Function="ObjectExists" ClassName="Stream" Name="A>B" Return="True"/>)",
     R"(<Database Function="ObjectExists" ClassName="Stream" Name="A>B" Return="True"/>)"},
    {"dashes in a comment's text", "     Error -- GetAttribute --- failed", "     Error - - GetAttribute - - - failed", true, true},
    {"dashes before a comment's end", "     text ---->", "     text - - -->", true, false},
    {"a one-line comment", "<!-- a -- b -->", "<!-- a - - b -->"},
    {"a dash alone before a comment's end", "<!-- x--->", "<!-- x- -->"},
    {"a dash alone before a block's end", "     x--->", "     x- -->", true, false},
    {"comment text kept as it is", "<!-- a - b -->", "<!-- a - b -->"},
    {"a comment's first line", "<!-- a -- b", "<!-- a - - b", false, true},
    {"the closing line", "</SimFile>", "</SimFile>"},
    {"a blank line", "", ""},
    // Lines that cannot be read as any line of the format.
    {"an unknown attribute beside a bare ampersand", R"(<Database Colour="red" Function="ObjectExists" Name="A&B" Return="True"/>)", nullptr},
    {"a function the format lacks, with a bare ampersand", R"(<Database Function="Paint" Name="A&B" Return="True"/>)", nullptr},
    {"a repeated attribute", R"(<Database Function="ObjectExists" Name="a" Name="b" Return="True"/>)", nullptr},
    {"an unknown element with a bare ampersand", R"(<Stream Name="a&b"/>)", nullptr},
    {"a line torn off", R"(<Object Function="GetAttribute" ClassName="Stream" Name="S1" PropNam)", nullptr},
    {"a value never closed", R"(<Object Function="GetAttribute" ClassName="Stream" Name="S1/>)", nullptr},
    {"text outside any element", "Return=\"1\"/>", nullptr},
};

// Rows do not influence each other, because each one starts with a state of its own. For a dropped
// row neither the text nor the block state afterwards is compared.
TEST(TraceRepair, EachIllFormedLineFormIsRewrittenOrDropped) {
  for (const RepairCase& c : kRepairs) {
    RepairState state{c.inCommentBefore};
    const RepairedLine r = repairLine(c.line, state);
    if (!c.expected) {
      EXPECT_EQ(r.fate, LineFate::Dropped) << c.label << ": " << r.text;
      continue;
    }
    EXPECT_EQ(r.text, c.expected) << c.label;
    // The std::string makes this a comparison of contents. Two plain const char* would compare
    // addresses, and equal literals need not share one.
    EXPECT_EQ(r.fate, std::string(c.line) == c.expected ? LineFate::Kept : LineFate::Repaired)
        << c.label;
    EXPECT_EQ(state.inComment, c.inCommentAfter) << c.label;
    // What the repair wrote is what the parser reads as the value meant.
    if (!c.inCommentBefore && !c.inCommentAfter && c.expected[0] == '<' && c.expected[1] != '/' &&
        c.expected[1] != '!') {
      // Reached only by rows that can stand as a document of their own: comment text, comments and
      // the closing line are filtered out above. An empty expected text stops at its terminating
      // zero, before its second character is looked at.
      std::string doc = c.expected;
      // The opening line is a start tag alone, which the parser would refuse without its end tag.
      if (doc.rfind("<SimFile", 0) == 0) doc += "</SimFile>";
      pugi::xml_document x;
      EXPECT_TRUE(x.load_string(doc.c_str())) << c.label << ": " << doc;
    }
  }
}

// A line that is well-formed on its own is the parser's to read: kept byte
// for byte, whatever names it uses, so a trace written by hand or by another
// tool loses nothing to the repair.
TEST(TraceRepair, LinesWellFormedOnTheirOwnAreKeptByteForByte) {
  // Several rows are the counterpart of a dropped row in kRepairs. An unknown attribute, an
  // unknown element or the function Paint is kept here, and dropped there once a bare ampersand
  // makes the line ill-formed. A wrapping element's start or end counts as well-formed too, though
  // it is no document by itself.
  const std::pair<const char*, const char*> kWellFormed[] = {
      {"a declaration naming its encoding", R"(<?xml version="1.0" encoding="windows-1252"?>)"},
      {"a wrapping element's start", R"(<Runs Note="hand-made">)"},
      {"a wrapping element's end", "</Runs>"},
      {"an unknown element", R"(<Stream Name="a"/>)"},
      {"an unknown attribute", R"(<Database Colour="red" Function="ObjectExists" Return="True"/>)"},
      {"a function the format lacks", R"(<Database Function="Paint" Return="True"/>)"},
      {"extra attributes", R"(<Object Function="Status" ClassName="Stream" Name="S1" Return="0" ReturnType="2" Note="checked"/>)"},
      {"single quotes", R"(<Object Function='Status' ClassName='Stream' Name='S"1' Return='0' ReturnType='2'/>)"},
      {"blanks and tabs around the equals signs", "<Object Function = \"Status\" ClassName\t=\t\"Stream\" Name=\"S1\" Return =\"0\" ReturnType= \"2\" />"},
      {"character references", R"(<Object Function="Status" ClassName="&#83;tream" Name="&#x53;1&amp;2" Return="0" ReturnType="2"/>)"},
      {"an end tag instead of />", R"(<Object Function="Status" ClassName="Stream" Name="S1" Return="0" ReturnType="2"></Object>)"},
      {"an opening line with another attribute", R"(<SimFile Filename="a.prz" Version="10.2" Host="pc7">)"},
      {"two elements on one line", R"(<Database Function="GetObjectCount" ClassName="Stream" Return="1"/> <Database Function="GetObjectCount" ClassName="Flash" Return="0"/>)"},
  };
  for (const auto& [label, line] : kWellFormed) {
    RepairState state;
    const RepairedLine r = repairLine(line, state);
    EXPECT_EQ(r.fate, LineFate::Kept) << label;
    EXPECT_EQ(r.text, line) << label;
    EXPECT_FALSE(state.inComment) << label;
  }
}

// One state runs through the whole trace, since a comment block begun on one line decides how the
// next ones are read. Were its end missed, the last check would find the block still open.
TEST(TraceRepair, KeepsEveryLineOfTheExampleTraceByteForByte) {
  std::string trace;
  ASSERT_TRUE(readFile(std::string(QXSIM_SAMPLE_TRACE), trace));
  RepairState state;
  size_t pos = trace.find('\n') + 1, lineNo = 1;  // past the declaration
  while (pos < trace.size()) {
    size_t end = trace.find('\n', pos);
    // A last line without a line feed still gets its turn: end becomes the size, and pos then
    // moves past it and ends the loop.
    if (end == std::string::npos) end = trace.size();
    std::string_view line(trace.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNo;
    const RepairedLine r = repairLine(line, state);
    ASSERT_EQ(r.fate, LineFate::Kept) << "line " << lineNo << ": " << line;
    ASSERT_EQ(r.text, line) << "line " << lineNo;
    pos = end + 1;
  }
  EXPECT_FALSE(state.inComment);
}

// Every element line of the example written the old way, with a character
// XML forbids put into one of its values: the repaired line loads and gives
// back exactly the values that were meant.
TEST(TraceRepair, RepairedLinesReadBackAsTheValuesMeant) {
  std::string trace;
  ASSERT_TRUE(readFile(std::string(QXSIM_SAMPLE_TRACE), trace));
  // With a fixed seed the same build makes the same lines on each run, so a failure can be
  // repeated.
  std::mt19937 random(7);
  const char kForbidden[] = {'&', '<', '>', '"'};
  size_t tried = 0;
  for (size_t pos = 0; pos < trace.size() && tried < 3000;) {
    size_t end = trace.find('\n', pos);
    if (end == std::string::npos) end = trace.size();
    std::string line = trace.substr(pos, end - pos);
    // Moved on before the `continue` below, because the loop header has no step of its own and a
    // skipped line would otherwise be read again without end.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("<Database ", 0) != 0 && line.rfind("<Object ", 0) != 0) continue;
    pugi::xml_document original;
    ASSERT_TRUE(original.load_string(line.c_str())) << line;
    const pugi::xml_node element = original.first_child();
    // The values meant, one changed; the line as an old log held it.
    std::vector<std::pair<std::string, std::string>> meant;
    // These are the values as the parser decoded them, in the order of the line. A reference in
    // the example is therefore a plain character here and goes back into the old line unescaped.
    for (const pugi::xml_attribute a : element.attributes()) meant.emplace_back(a.name(), a.value());
    // Not the Function: a call of no known function is dropped, not mended.
    auto& target = meant[1 + random() % (meant.size() - 1)].second;
    // The added 1 lets the character land behind the last one too, where a quote stands right
    // before the closing quote, as in Name="6"". An empty value gets it at position 0.
    target.insert(random() % (target.size() + 1), 1, kForbidden[random() % 4]);
    std::string old = std::string("<") + element.name();
    for (const auto& [name, value] : meant) {
      old += ' ';
      old += name;
      // Some lines have blanks around the equals sign of Return. Keeping them puts the repair to
      // work on that spelling as well.
      old += (name == "Return" && line.find("Return = ") != std::string::npos) ? " = \"" : "=\"";
      old += value;
      old += '"';
    }
    old += "/>";
    RepairState state;
    const RepairedLine r = repairLine(old, state);
    ASSERT_NE(r.fate, LineFate::Dropped) << old;  // `>` alone is well-formed and kept
    pugi::xml_document repaired;
    ASSERT_TRUE(repaired.load_string(r.text.c_str())) << old << "\n" << r.text;
    size_t i = 0;
    for (const pugi::xml_attribute a : repaired.first_child().attributes()) {
      // Stops the test before meant is read past its end, should the repair have split one value
      // into additional attributes. The count after the loop catches the opposite, an attribute
      // lost.
      ASSERT_LT(i, meant.size()) << r.text;
      EXPECT_EQ(a.name(), meant[i].first) << r.text;
      EXPECT_EQ(a.value(), meant[i].second) << old << "\n" << r.text;
      ++i;
    }
    EXPECT_EQ(i, meant.size()) << r.text;
    ++tried;
  }
  // Without this the test would also pass on an example with few element lines, or none, having
  // tried next to nothing.
  EXPECT_EQ(tried, 3000u);
}

TEST(TraceRepair, TheCutNamesRepairedAndDroppedLinesAndLoads) {
  const std::string log =
      "<SimFile Filename=\"a.prz\">\r\n"                                                   // 1
      "<Database Function=\"GetObjectCount\" ClassName=\"Stream\" Return=\"1\"/>\r\n"     // 2
      "<Database Function=\"ObjectExists\" ClassName=\"Stream\" Name=\"A&B\" Return=\"True\"/>\r\n"  // 3
      "<Database Function=\"ObjectExists\" Colour=\"red&blue\" Return=\"True\"/>\r\n"       // 4
      "<!--\r\n     a -- b\r\n     -->\r\n"                                              // 5-7
      "</SimFile>\r\n";
  const TraceCut cut = extractOpening(log);
  ASSERT_TRUE(cut.ok) << cut.error;
  EXPECT_EQ(cut.repair.repaired, (std::vector<size_t>{3, 6}));
  // The unknown Colour alone would not cost the line its place. Together with the bare ampersand
  // in its value the line can be neither kept nor mended.
  EXPECT_EQ(cut.repair.dropped, (std::vector<size_t>{4}));
  EXPECT_NE(cut.document.find("Name=\"A&amp;B\""), std::string::npos) << cut.document;
  EXPECT_EQ(cut.document.find("Colour"), std::string::npos);
  // The log has no declaration, so the cut itself put this one in front.
  EXPECT_EQ(cut.document.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);

  // With repair off the same log is refused, and the error points to the first ill-formed line by
  // its number in the log.
  ExtractOptions strict;
  strict.repair = false;
  const TraceCut refused = extractOpening(log, strict);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("line 3 of the log"), std::string::npos) << refused.error;
}

TEST(TraceRepair, DescribesTheFirstFewLines) {
  // A single line takes the singular in both places. Of six lines the count gives all, while the
  // list names five and ends in an ellipsis.
  EXPECT_EQ(describeLines({7}, "repaired"), "1 line repaired (line 7)");
  EXPECT_EQ(describeLines({1, 2, 3, 4, 5, 6}, "repaired"),
            "6 lines repaired (lines 1, 2, 3, 4, 5, …)");
}

// One whole call with its line end, 69 bytes long. The tests below count these calls, and the
// BYTES column of the listing depends on that length.
const std::string kRun =
    "<Database Function=\"GetObjectCount\" ClassName=\"Stream\" Return=\"1\"/>\r\n";

TEST(LogResync, AnOpeningAfterATornBatchOnTheSameLineIsFound) {
  // A failed write left half a line; the next opening began right after it.
  const std::string log = "<SimFile Filename=\"a.prz\">\r\n" + kRun +
                          "<Object Function=\"GetAttribute\" ClassName=\"Stream\" PropNam"
                          "<SimFile Filename=\"b.prz\">\r\n" +
                          kRun + "</SimFile>\r\n" + "<SimFile Filename=\"c.prz\">\r\n" + kRun +
                          "</SimFile>\r\n";
  const LogListing listing = listOpenings(log);
  ASSERT_EQ(listing.openings.size(), 3u);
  EXPECT_EQ(listing.openings[0].fileName, "a.prz");
  // No closing line comes before the next opening begins, so this one counts as incomplete
  // although another opening follows it.
  EXPECT_FALSE(listing.openings[0].complete);
  EXPECT_EQ(listing.openings[1].fileName, "b.prz");
  EXPECT_TRUE(listing.openings[1].complete);
  EXPECT_EQ(listing.openings[1].firstLine, 3u);  // it shares its line with the torn batch
  EXPECT_EQ(listing.openings[2].firstLine, 6u);
  for (int n = 1; n <= 3; ++n) {
    const TraceCut cut = extractOpening(log, n);
    ASSERT_TRUE(cut.ok) << n << ": " << cut.error;
    EXPECT_EQ(cut.closedHere, n == 1);
    pugi::xml_document x;
    ASSERT_TRUE(x.load_string(cut.document.c_str()));
    EXPECT_EQ(x.select_nodes("//Database").size(), 1u) << cut.document;
  }
}

TEST(LogListingCommand, ShowsOpeningsAndWhereRedirectedLogsWent) {
  TempDir dir;
  const std::string note = "<!--\r\n     This opening's log is /tmp/x/sim-qx.4242.1.log "
                           "(sim-qx.log is held by another opening)\r\n     -->\r\n";
  const std::string log = dir.write(
      "sim-qx.log", "<SimFile Filename=\"a.prz\" Version=\"8.2\">\r\n" + kRun + note + kRun +
                        "</SimFile>\r\n<SimFile Filename=\"b&#228;.prz\">\r\n" + kRun +
                        "<SimFile Filename=\"R&D \"new\".prz\">\r\n" + kRun);
  const auto r = runTool({"trace", "list", log});
  ASSERT_EQ(r.code, 0) << r.err;
  // The text is compared whole, padding included. FILE is as wide as its longest name, 13
  // characters plus 2 blanks, and bä.prz is padded by characters, not bytes. BYTES counts the log
  // as written: the second opening is 34 for its first line, reference and line end included, plus
  // 69 for the call, 103 in all.
  const std::string expected =
      "OPENING  FILE           VERSION  LINES  CALLS  STATE     BYTES  SELECTION\n"
      "1        a.prz          8.2      1-7    2      complete  301    whole run\n"
      "-        redirect at line 3: the log of an opening went to /tmp/x/sim-qx.4242.1.log\n"
      "2        bä.prz         -        8-9    1      torn      103    whole run\n"
      "3        R&D \"new\".prz  -        10-11  1      torn      105    whole run\n";
  EXPECT_EQ(r.out, expected);
  // Torn openings still list with exit code 0, as above; a log in which no opening is found is a
  // failure.
  const auto empty = runTool({"trace", "list", dir.write("empty.log", "nothing\r\n")});
  EXPECT_EQ(empty.code, 1);
  EXPECT_NE(empty.err.find("no opening"), std::string::npos);
}

}  // namespace
}  // namespace qxsim::tool
