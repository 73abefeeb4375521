// A replay document that does not load: nothing of it stays (not even the
// elements before the fault), every lookup finds nothing, and one diagnostic
// block names the parser's description and the offset.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SimAccessFixture.h"
#include "simaccess/SimDatabase.h"
#include "simaccess/SimMockApp.h"
#include "transfer/Log.h"

namespace qxsim::testing {
namespace {

using ::testing::HasSubstr;

// Each document begins with a well-formed element a partial tree would keep.
constexpr const char* kGoodStart =
    "<SimFile Filename=\"run.pr1\">\r\n"
    "<Database Function=\"GetObjectCount\" ClassName=\"Stream\" Return=\"12\"/>\r\n"
    "<Database Function=\"ActivateObject\" ClassName=\"Stream\" Name=\"S1\" Return = \"True\"/>\r\n";

// One way for a trace to be unloadable. The make function leaves at the path whatever the case
// needs, which may be a directory or nothing at all.
struct BadTrace {
  // Becomes part of the test's name, so GoogleTest needs it unique and made of letters, digits or
  // underscores.
  const char* label;
  std::function<void(const std::string& path)> make;  // path of the .xml file
  const char* description;                             // fragment of the diagnostic
};

// Binary mode keeps the line ends as given, where text mode on Windows would add a second carriage
// return. The temporary stream closes at the end of the statement, so the file is complete before
// it is opened.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class LoadFailureTest : public TraceFixture, public ::testing::WithParamInterface<BadTrace> {};

TEST_P(LoadFailureTest, LeavesAnEmptyDocumentAndOneDiagnostic) {
  GetParam().make(Path("$XSim.xml"));
  // The name is passed without its extension, while the file made above and the one named in the
  // diagnostic end in .xml.
  auto opened = SimMockApp().OpenDatabase(Path("$XSim"));
  auto db = std::dynamic_pointer_cast<SimDatabase>(opened);
  ASSERT_TRUE(db) << "the replay application always gives a database";
  reader_.database = db;

  ASSERT_NE(db->XmlDOM(), nullptr);
  // The document object itself remains, so callers may go on asking it; only its content is gone.
  EXPECT_FALSE(db->XmlDOM()->first_child());
  // The good start records 12 streams and an S1 that can be activated. An answer of 0, false, null
  // or empty text therefore shows that none of it was used.
  EXPECT_EQ(db->GetObjectCount("Stream"), 0);
  EXPECT_FALSE(db->ObjectExists("Stream", "S1"));
  EXPECT_EQ(db->ActivateObject("Stream", "S1"), nullptr);
  EXPECT_EQ(db->GetObjectNames("Stream", 0), "");

  const auto comments = CommentTexts();
  // Four lookups have missed by now, so a single block also means that a miss adds none of its
  // own.
  ASSERT_EQ(comments.size(), 1u) << LogText();
  // As the log writes it: a Windows path's separators are escaped there.
  EXPECT_THAT(comments[0], HasSubstr(EscapeCommentText("OpenFile: the trace " + Path("$XSim.xml") +
                                                       " could not be loaded: ")));
  EXPECT_THAT(comments[0], HasSubstr(GetParam().description));
  // The offset is expected in each case, also where there was no text to parse, as for the missing
  // file and the directory.
  EXPECT_THAT(comments[0], HasSubstr(" at offset "));
  EXPECT_TRUE(TraceLines().empty());
}

// The cases run from no file, through text that breaks off, to text that is complete but
// malformed. NeverClosed writes the good start alone: its lines are whole, but SimFile stays open.
INSTANTIATE_TEST_SUITE_P(
    Faults, LoadFailureTest,
    ::testing::Values(
        BadTrace{"Missing", [](const std::string&) {}, "File was not found"},
        BadTrace{"Directory", [](const std::string& p) { fs::create_directory(p); },
                 "not a regular file"},
        BadTrace{"Empty", [](const std::string& p) { WriteText(p, ""); },
                 "No document element found"},
        BadTrace{"NeverClosed", [](const std::string& p) { WriteText(p, kGoodStart); },
                 "Start-end tags mismatch"},
        BadTrace{"TruncatedMidElement",
                 [](const std::string& p) {
                   // The text ends inside an attribute value, before its closing quote, so the
                   // parser runs out of input in the middle of an element.
                   WriteText(p, std::string(kGoodStart) + "<Object Function=\"Stat");
                 },
                 "Error parsing"},
        BadTrace{"UnescapedQuoteAsOlderWritersLeftIt",
                 [](const std::string& p) {
                   // The value ends at the inner quote after a, and the b that follows stands
                   // where a blank or the element's end is due. The rest is closed properly, so
                   // this quote is the only fault.
                   WriteText(p, std::string(kGoodStart) +
                                    "<Database Function=\"GetObjectNames\" ClassName=\"Stream\" "
                                    "Index=\"0\" Return=\"a\"b\"/>\r\n</SimFile>\r\n");
                 },
                 "Error parsing element attribute"},
        BadTrace{"RepeatedAttribute",
                 [](const std::string& p) {
                   // The markup is balanced here and the only fault is Name given twice. pugixml
                   // does not refuse that by itself, which is why the message names the attribute
                   // and the element.
                   WriteText(p, std::string(kGoodStart) +
                                    "<Database Function=\"ObjectExists\" ClassName=\"Stream\" "
                                    "Name=\"S1\" Name=\"S2\" Return=\"True\"/>\r\n</SimFile>\r\n");
                 },
                 "Attribute Name repeated in element Database"}),
    [](const auto& tc) { return std::string(tc.param.label); });

TEST_F(TraceFixture, FailedLoadWithoutCurrentReaderWritesNothing) {
  // The diagnostic is written through the current reader. Without one the failed load shows only
  // in the return value, and the database must still answer lookups.
  Context().currentReader = nullptr;
  auto db = std::make_shared<SimDatabase>();
  db->SetDebug(true);
  EXPECT_FALSE(db->OpenFile(Path("missing")));
  EXPECT_EQ(db->GetObjectCount("Stream"), 0);
  Context().currentReader = &reader_;
  EXPECT_EQ(LogText(), "");
}

// The text has two SimFile elements side by side, where strict XML allows a single root element; a
// log with several openings depends on this being accepted.
TEST_F(TraceFixture, AWholeLogWithCommentsAndSeveralOpeningsLoads) {
  // The log itself, comment blocks and all, is a loadable document; the
  // first opening answers.
  WriteFile("log.xml", std::string("<!--\r\n     a - - b\r\n     -->\r\n") + kGoodStart +
                           "</SimFile>\r\n<SimFile Filename=\"b.pr1\">\r\n"
                           "<Database Function=\"GetObjectCount\" ClassName=\"Stream\" Return=\"7\"/>\r\n"
                           "</SimFile>\r\n");
  auto db = std::make_shared<SimDatabase>();
  db->SetDebug(true);
  EXPECT_TRUE(db->OpenFile(Path("log")));
  // Both openings record the same call, the first with 12 and the second with 7, so the number
  // tells which of them answered.
  EXPECT_EQ(db->GetObjectCount("Stream"), 12);
}

}  // namespace
}  // namespace qxsim::testing
