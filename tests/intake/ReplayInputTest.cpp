// What users hold, read for the replay: the openings of a log found the
// same whatever pieces it is read in, a log's file cut as its text is, and
// each form of input taken for what it is and written as UTF-8 when it is
// not the document to replay as it stands.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "intake/Encoding.h"
#include "intake/ReplayInput.h"
#include "intake/TraceExtract.h"
#include "tool/TempDir.h"

namespace qxsim::intake {
namespace {

using tool::testing::TempDir;

std::string block(const std::string& text) { return "<!--\r\n     " + text + "\r\n     -->\r\n"; }

std::string opening(const std::string& file, const std::string& extra = "", bool closed = true) {
  std::string s = "<SimFile Filename=\"" + file + "\">\r\n";
  s += "<Database Function=\"GetObjectCount\" ClassName=\"Stream\" Return=\"1\"/>\r\n";
  s += extra;
  s += block("Stream S1 written");
  s += "<Object Function=\"Status\" ClassName=\"Stream\" Name=\"S1\" Return=\"0\" ReturnType=\"2\"/>\r\n";
  if (closed) s += "</SimFile>\r\n";
  return s;
}

// Lines of every shape a call line's test looks at: leading blanks, a tab
// after the name, a name alone or cut short, CR LF and LF. Seven are calls.
constexpr const char* kCallShapes = "calls of every shape, blanks and line ends";
constexpr std::string_view kCallLines =
    "<Database Function=\"A\"/>\r\n  <Database Function=\"B\"/>\n<Database\tFunction=\"C\"/>\n"
    "<Database \r\n<Database  x\n<Databases x=\"1\"/>\n<Object Function=\"D\"/>\n<Objec x\n"
    "<Other a=\"1\"/>\n<\n\n\t<Object Function=\"E\"/>\n<D\n<Database x\r\r\n<Object\t \n";

struct LogCase {
  const char* label;
  std::string log;
};

const LogCase kLogs[] = {
    {"closed openings, a selection and a loss block",
     opening("a.prz", block("qxsimread selection: only=streams id=\"S1\"")) +
         opening("b.prz", block("qxsimread: this opening lost 12 lines"))},
    {"a block torn off, the next opening after it",
     opening("a.prz", "<!--\r\n     torn text\r\n     more\r\n", false) + opening("b.prz")},
    {"a torn batch and an opening on one line",
     opening("a.prz", "<Database Function=\"GetObjectCount\" Cl", false) + opening("b.prz")},
    {"a redirect note, an unclosed last opening with a torn line",
     block("This opening's log is /tmp/sim-qx-2.log (sim-qx.log is held by another opening)") +
         opening("a.prz") + opening("b.prz", "", false) + "<Object Function=\"St"},
    {"LF line ends, a value written unescaped",
     "<SimFile Filename=\"a.prz\">\n<Database Function=\"GetObjectCount\" ClassName=\"S&T\" "
     "Return=\"1\"/>\n</SimFile>\n"},
    // What a reading of whole pieces could take for plain text.
    {"comment blocks holding markup, notes, quotes and odd ends",
     opening("a.prz", "<!-- one line -->\r\n<!---->\r\n<!-->\r\n     -->\r\n<!-x\r\n<Object Function=\"S\"/>\r\n-->\r\n" +
                          block("liquid quality, it's a <b> value, q") + "<!--\r\n     x\r\n     --> after\r\n" +
                          block("This opening's log is nowhere") +
                          block("an opening <SimFile Filename=\"x.prz\"> in a comment") +
                          "<!--\r\n</SimFile> at a line's start\r\n-->\r\n" +
                          block("qxsimread selection: only=streams id=\"S1\"")) +
         opening("b.prz", block("qxsimread: this opening lost 3 lines"))},
    {kCallShapes, "<SimFile Filename=\"a.prz\">\n" + std::string(kCallLines) + "</SimFile>\n"},
    {"openings with blanks around their lines, one never closed ending in an endless block",
     "  <SimFile Filename=\"a.prz\">\r\n" + block("x") + "<Object Function=\"S\"/>\r\n  </SimFile> \r\n" +
         opening("b.prz", "", false) + "<Object Function=\"S\"/>\r\n<!--\r\n     torn\r\n     text"},
    {"redirect notes between openings and inside one",
     opening("a.prz") + block("This opening's log is /tmp/sim-qx-2.log (sim-qx.log is held by another opening)") +
         opening("b.prz", block("This opening's log is /tmp/sim-qx-3.log (sim-qx.log is held by another opening)"))},
    {"a line repaired in the last opening",
     opening("a.prz") + opening("b.prz", "<Object Function=\"Status\" ClassName=\"S&T\" Return=\"0\"/>\r\n")},
    {"the last <SimFile in a comment block, a line repaired in the last opening",
     opening("a.prz") + opening("b.prz", "<Object Function=\"Status\" ClassName=\"S&T\" Return=\"0\"/>\r\n") +
         "<!--\r\n     old text <SimFile Filename=\"x.prz\">\r\n     -->\r\n"},
};

TEST(LogPass, FindsTheSameOpeningsWhateverPiecesTheLogIsReadIn) {
  for (const LogCase& c : kLogs) {
    const std::string whole = listingJson(listOpenings(c.log));
    ASSERT_NE(whole.find("\"number\": 1"), std::string::npos) << c.label << "\n" << whole;
    for (size_t piece = 1; piece <= 64; ++piece)
      ASSERT_EQ(listingJson(listOpenings(c.log, piece)), whole) << c.label << " in pieces of " << piece;
  }
}

// A large log's two halves are read at once, the second by a pass of its
// own that cannot know whether it begins inside an opening: joined, they
// list what the pass over the whole log lists, wherever the log is split
// (inside an opening or between two, inside a comment block, where a torn
// line and an opening share a line).
TEST(LogPass, TwoHalvesReadApartListWhatTheWholeLogLists) {
  for (const LogCase& c : kLogs) {
    const std::string whole = listingJson(listOpenings(c.log));
    for (size_t split = 0; split <= c.log.size(); ++split)
      ASSERT_EQ(listingJson(listOpenings(c.log, SIZE_MAX, split)), whole) << c.label << " split at " << split;
    for (size_t split = 0; split <= c.log.size(); split += 7)
      ASSERT_EQ(listingJson(listOpenings(c.log, 5, split)), whole) << c.label << " in pieces, split at " << split;
  }
}

TEST(LogPass, CountsTheCallLinesOfEveryShape) {
  const std::string log = "<SimFile Filename=\"a.prz\">\n" + std::string(kCallLines) + "</SimFile>\n";
  for (size_t piece : {size_t{1}, size_t{7}, log.size()}) {
    const LogListing listing = listOpenings(log, piece);
    ASSERT_EQ(listing.openings.size(), 1u);
    EXPECT_EQ(listing.openings[0].elements, 7u) << "pieces of " << piece;
    EXPECT_TRUE(listing.openings[0].complete);
  }
}

TEST(LogPass, AFileIsListedAndCutAsItsTextIs) {
  TempDir dir;
  for (const LogCase& c : kLogs) {
    const std::string path = dir.write("sim-qx.log", c.log);
    const auto listing = listOpeningsOfFile(path);
    ASSERT_TRUE(listing) << c.label;
    EXPECT_EQ(listingJson(*listing), listingJson(listOpenings(c.log))) << c.label;
    for (int n = 1; n <= static_cast<int>(listing->openings.size()); ++n) {
      ExtractOptions o;
      o.opening = n;
      const TraceCut file = extractOpeningOfFile(path, o), text = extractOpening(c.log, o);
      EXPECT_EQ(file.ok, text.ok) << c.label << " opening " << n << ": " << file.error;
      EXPECT_EQ(file.error, text.error) << c.label << " opening " << n;
      EXPECT_EQ(file.document, text.document) << c.label << " opening " << n;
      EXPECT_EQ(file.logLines, text.logLines) << c.label << " opening " << n;
      EXPECT_EQ(file.repair.repaired, text.repair.repaired) << c.label << " opening " << n;
    }
  }
  EXPECT_FALSE(listOpeningsOfFile(dir.file("missing.log")));
}

// The last opening, cut when none is named (found from the log's end while
// the pass over the whole log runs beside it), is the one the pass names
// last: the same document, numbers and notes, held or streamed, whether
// the look from the end guessed right or not.
TEST(LogPass, TheLastOpeningByDefaultIsTheOneNamedByItsNumber) {
  TempDir dir;
  for (const LogCase& c : kLogs) {
    const std::string path = dir.write("sim-qx.log", c.log);
    const int last = static_cast<int>(listOpenings(c.log).openings.size());
    ExtractOptions named;
    named.opening = last;
    const TraceCut want = extractOpeningOfFile(path, named);
    std::string written;
    const TraceCut held = extractOpeningOfFile(path, {});
    const TraceCut streamed = writeOpeningOfFile(
        path, {}, [&](std::string_view piece) { written += piece; }, [&] { written.clear(); });
    for (const TraceCut* got : {&held, &streamed}) {
      const std::string label = std::string(c.label) + (got == &held ? ", held" : ", streamed");
      ASSERT_EQ(got->ok, want.ok) << label << ": " << got->error;
      EXPECT_EQ(got->error, want.error) << label;
      EXPECT_EQ(got->opening, want.opening) << label;
      EXPECT_EQ(got->openings, want.openings) << label;
      EXPECT_EQ(got->firstLine, want.firstLine) << label;
      EXPECT_EQ(got->lastLine, want.lastLine) << label;
      EXPECT_EQ(got->logLines, want.logLines) << label;
      EXPECT_EQ(got->repair.repaired, want.repair.repaired) << label;
      EXPECT_EQ(got->repair.dropped, want.repair.dropped) << label;
      EXPECT_EQ(got->closedHere, want.closedHere) << label;
      EXPECT_EQ(got->droppedPartialLine, want.droppedPartialLine) << label;
    }
    EXPECT_EQ(held.document, want.document) << c.label;
    if (want.ok) {
      EXPECT_EQ(written, want.document) << c.label;
    }
  }
}

// Cut to a sink a piece at a time, the document is the one the held cut
// checks: in UTF-8, in a code page found only after more than a piece was
// written as UTF-8 (the document begins again), and named either way.
TEST(LogPass, AStreamedCutWritesTheDocumentTheHeldCutHolds) {
  TempDir dir;
  std::string longBody;
  while (longBody.size() < (size_t{3} << 20)) longBody += block("Stream S1 written again");
  const std::string late = opening("a.prz", longBody + block("Name=\"R\xe4ume\"")) + opening("b.prz");
  std::vector<std::pair<std::string, std::optional<std::string>>> logs;
  for (const LogCase& c : kLogs) logs.emplace_back(c.log, std::nullopt);
  logs.emplace_back(opening("a.prz", longBody), std::nullopt);
  logs.emplace_back(late, std::nullopt);
  logs.emplace_back(late, "UTF-8");
  logs.emplace_back(late, "ISO-8859-1");
  logs.emplace_back(late, "no-such-code-page");
  logs.emplace_back(opening("a.prz", block("qxsimread selection: id=\"R\xe4um\"")), std::nullopt);
  for (size_t i = 0; i < logs.size(); ++i) {
    const std::string path = dir.write("sim-qx.log", logs[i].first);
    for (int n = 1; n <= 2; ++n) {
      ExtractOptions o;
      o.opening = n;
      o.encoding = logs[i].second;
      std::string written;
      int starts = 0;
      const TraceCut held = extractOpeningOfFile(path, o);
      const TraceCut streamed = writeOpeningOfFile(
          path, o, [&](std::string_view piece) { written += piece; }, [&] { written.clear(); ++starts; });
      const std::string label = "log " + std::to_string(i) + " opening " + std::to_string(n);
      ASSERT_EQ(streamed.ok, held.ok) << label << ": " << streamed.error << " / " << held.error;
      EXPECT_EQ(streamed.error, held.error) << label;
      EXPECT_LE(starts, 1) << label;
      if (!held.ok) continue;
      EXPECT_EQ(written, held.document) << label;
      EXPECT_EQ(streamed.document, "") << label;
      EXPECT_EQ(streamed.encoding, held.encoding) << label;
      EXPECT_EQ(streamed.undecodable, held.undecodable) << label;
      EXPECT_EQ(streamed.logLines, held.logLines) << label;
      EXPECT_EQ(streamed.repair.repaired, held.repair.repaired) << label;
      EXPECT_EQ(streamed.closedHere, held.closedHere) << label;
      const auto selection = findSelectionText(held.document);
      EXPECT_EQ(streamed.selectionText, selection ? std::optional<std::string>(*selection) : std::nullopt)
          << label;
    }
  }
}

struct FormCase {
  const char* label;
  const char* name;
  std::string bytes;
  ReplayRequest request;
  InputKind kind;
  bool written;
  bool decoded;  // decoded on its way into the replay's scan, nothing written
  const char* encoding;
  int opening, openings;
  size_t firstLogLine;  // the user's line of the cut's opening line (0: no cut)
};

TEST(ReplayInput, EachFormIsTakenForWhatItIsAndWrittenAsUtf8WhenItMustBe) {
  const std::string trace = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + opening("a.prz");
  // Past the first bytes a file is glanced at by, and past a piece of the scan.
  std::string longBody;
  while (longBody.size() < (size_t{3} << 20)) longBody += block("Stream S1 written again");
  ReplayRequest copy;
  copy.copyDocument = true;
  ReplayRequest second;
  second.opening = 2;
  const FormCase cases[] = {
      {"a trace as it stands", "t.xml", trace, {}, InputKind::Trace, false, false, "UTF-8", 0, 0, 0},
      {"a trace under another name", "t.txt", trace, copy, InputKind::Trace, true, false, "UTF-8", 0,
       0, 0},
      {"a trace in Windows-1252", "t.xml", trace + block("Vorw\xE4rmer"), {}, InputKind::Trace, false,
       true, "WINDOWS-1252", 0, 0, 0},
      {"a long trace, its Windows-1252 byte pieces after its start", "t.xml",
       opening("a.prz", longBody + block("Vorw\xE4rmer")), {}, InputKind::Trace, false, true,
       "WINDOWS-1252", 0, 0, 0},
      // The UTF-8 read before the byte that is not reads otherwise in the
      // code page: the whole text is decoded into a copy.
      {"a trace with UTF-8 before a Windows-1252 byte", "t.xml",
       opening("a.prz", block("Vorw\xC3\xA4rmer") + longBody + block("Vorw\xE4rmer")), {},
       InputKind::Trace, true, false, "WINDOWS-1252", 0, 0, 0},
      {"a log renamed .xml: the last opening", "t.xml",
       opening("a.prz") + opening("b.prz") + opening("c.prz", "", false), {}, InputKind::Log, true,
       false, "UTF-8", 3, 3, 15},
      {"a log renamed .xml, its second opening past the first bytes", "t.xml",
       opening("a.prz", longBody) + opening("b.prz"), {}, InputKind::Log, true, false, "UTF-8", 2, 2,
       0},
      {"a log named .log, its second opening past the first bytes", "t.log",
       opening("a.prz", longBody) + opening("b.prz"), {}, InputKind::Log, true, false, "UTF-8", 2, 2,
       0},
      {"one opening named .log: the document it is", "t.log", trace, {}, InputKind::Trace, false,
       false, "UTF-8", 0, 0, 0},
      {"an opening asked for", "t.log", opening("a.prz") + opening("b.prz"), second, InputKind::Log,
       true, false, "UTF-8", 2, 2, 8},
      {"one torn opening", "t.xml", opening("a.prz", "", false), {}, InputKind::Log, true, false,
       "UTF-8", 1, 1, 1},
      {"a long torn opening", "t.xml", opening("a.prz", longBody, false), {}, InputKind::Log, true,
       false, "UTF-8", 1, 1, 1},
  };
  for (const FormCase& c : cases) {
    TempDir dir;
    const std::string path = dir.write(c.name, c.bytes);
    int made = 0;
    const ReplayText r = readForReplay(path, [&] { ++made; return dir.file("copy.xml"); }, c.request);
    ASSERT_TRUE(r.ok) << c.label << ": " << r.error;
    EXPECT_EQ(r.shape.kind, c.kind) << c.label;
    EXPECT_EQ(r.written, c.written) << c.label;
    EXPECT_EQ(r.decoded, c.decoded) << c.label;
    EXPECT_EQ(made, c.written ? 1 : 0) << c.label;
    EXPECT_EQ(r.encoding, c.encoding) << c.label;
    EXPECT_EQ(r.opening, c.opening) << c.label;
    EXPECT_EQ(r.openings, c.openings) << c.label;
    if (c.firstLogLine) {
      ASSERT_GE(r.lines.size(), 2u) << c.label;
      EXPECT_EQ(r.lines[1], c.firstLogLine) << c.label;
    }
    if (c.written) {
      const std::string doc = dir.read("copy.xml");
      EXPECT_TRUE(isValidUtf8(doc)) << c.label;
      if (c.encoding == std::string("WINDOWS-1252")) {
        EXPECT_NE(doc.find("Vorw\xC3\x83\xC2\xA4rmer"), std::string::npos) << c.label;
      }
      // Written as a document the reader takes as it stands.
      const InputShape again = inspectInput(dir.file("copy.xml"));
      EXPECT_EQ(again.kind, InputKind::Trace) << c.label;
      EXPECT_TRUE(again.utf8) << c.label;
    }
  }
  TempDir dir;
  const ReplayText results = readForReplay(dir.write("run.prz", "PK\x03\x04 binary"), [] { return std::string(); });
  EXPECT_FALSE(results.ok);
  ReplayRequest unknown;
  unknown.encoding = "NO-SUCH-CODEPAGE";
  const ReplayText refused = readForReplay(dir.write("t.xml", "<SimFile Filename=\"a\">\r\n</SimFile>\r\n"),
                                           [&] { return dir.file("copy.xml"); }, unknown);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("NO-SUCH-CODEPAGE"), std::string::npos) << refused.error;
}

}  // namespace
}  // namespace qxsim::intake
