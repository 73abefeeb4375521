// A trace read straight from its text against the same trace parsed by
// pugixml and indexed over the document: every form the recorder (old or
// new) writes is taken and indexed alike; whatever else a text holds is
// declined, to be parsed, so pugixml keeps its word on what the text means.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <pugixml.hpp>

#include "simaccess/TraceIndex.h"
#include "support/TraceGenerator.h"

namespace qxsim::testing {
namespace {

using ::testing::HasSubstr;

// Trace puts a body inside the root element, so a case built with it tests markup below the root.
// Cases about what stands before, after or instead of the root join these pieces by hand. The
// kCases initializer uses these strings, so they must stay defined above it.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SimFile Filename=\"r.prz\">\r\n";
const std::string kTail = "</SimFile>\r\n";
std::string Trace(const std::string& body) { return kHead + body + kTail; }

// The flag taken is what Scan must return for the text. The label also becomes the test's name, so
// two labels must still differ once their punctuation and blanks have turned into underscores.
struct ScanCase {
  const char* label;
  std::string text;
  bool taken;
};
// GoogleTest finds this overload by argument type and prints the label for a failing case instead
// of the whole text.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.label; }

const std::string kCall =
    R"(<Object Function="GetAttribute" ClassName="Stream" Name="S1" PropName="Temp" Index="-1" Return="1.5" ReturnType="5"/>)";

const ScanCase kCases[] = {
    {"recorded forms", Trace(
         "<!-- WriteScalarAttribute: a -- b --->\r\n"
         "<Database Function=\"GetObjectCount\" ClassName=\"Stream\" Return=\"2\"/>\r\n"
         "<Database Function=\"ActivateObject\" ClassName=\"Stream\" Name=\"S1\" Return = \"True\"/>\r\n" +
         kCall + "\r\n" +
         R"(<Object Function="GetAttribute" ClassName="Stream" Name="S1" PropName="Temp" Index="-1" Return="9" ReturnType="5"/>)"
         "\r\n<Database Function=\"Unknown\" ClassName=\"Stream\" Return=\"1\"/>\n"), true},
    {"entities and quotes", Trace(
         R"(<Object Function='GetAttribute' ClassName='Str"eam' Name="S&amp;1 &lt;&gt; &quot;&apos;" PropName='T&apos;' Index="-1" Return="a'b" ReturnType="8"/>)"),
         true},
    {"blanks around = and between attributes", Trace(
         "<Object\tFunction = \"Status\"\r\n  ClassName=\"Stream\"  Name=\"S1\" Return=\"1\" ReturnType=\"2\" />"), true},
    {"trays, the no-tray tag and untagged", Trace(
         R"(<Object Function="Status" ClassName="Stream" Name="T" Column="C1" TrayNo="2" Return="1" ReturnType="2"/>)"
         R"(<Object Function="Status" ClassName="Stream" Name="T" Column="" TrayNo="-1" Return="2" ReturnType="2"/>)"
         R"(<Object Function="Status" ClassName="Stream" Name="T" Return="3" ReturnType="2"/>)"
         R"(<Object Function="Status" ClassName="Stream" Name="U" Column="C1" TrayNo="3" Return="4" ReturnType="2"/>)"), true},
    {"answers missing or empty", Trace(
         R"(<Object Function="GetAttributeUOM" ClassName="Stream" Name="S1" PropName="T" ReturnType="8"/>)"
         R"(<Object Function="GetAttributeUOM" ClassName="Stream" Name="S2" PropName="T" Return=""/>)"
         R"(<Database Function="GetObjectCount" ClassName=""/>)"), true},
    {"nesting, end tags, other attributes", Trace(
         "<Group Kind=\"a\" Note=\"b\"><Object Function=\"Status\" ClassName=\"S\" Name=\"1\" Return=\"1\" "
         "ReturnType=\"2\" Extra=\"&amp;\"></Object ></Group>"), true},
    {"no declaration, a comment after the root", "<SimFile>" + kCall + "</SimFile><!-- end -->", true},

    // Character references, decimal and hexadecimal, of every length of UTF-8
    // they give; those that name no character XML carries read as U+FFFD.
    {"a character reference", Trace(R"(<Database Function="GetObjectCount" ClassName="S&#38;" Return="1"/>)"), true},
    {"character references of every UTF-8 length", Trace(
         R"(<Object Function="GetAttribute" ClassName="&#x41;&#9;&#10;&#13;" Name="&#xe9;&#xE9;&#233;" )"
         R"(PropName="&#x20AC;&#8364;" Index="&#x1F600;&#128512;" Return="&#0065;&#x0000041;" ReturnType="5"/>)"), true},
    {"references to no character", Trace(
         R"(<Object Function="Status" ClassName="&#0;&#x0;" Name="&#xD800;&#57343;" )"
         R"(Return="&#x110000;&#99999999999999999999;" ReturnType="2"/>)"), true},
    {"a reference with an upper-case X", Trace(R"(<Database Function="GetObjectCount" ClassName="&#X41;" Return="1"/>)"), false},
    {"a reference without digits", Trace(R"(<Database Function="GetObjectCount" ClassName="&#;&#x;" Return="1"/>)"), false},
    {"a reference cut by another character", Trace(R"(<Database Function="GetObjectCount" ClassName="&#12a;" Return="1"/>)"), false},
    {"a reference never ended", Trace(R"(<Database Function="GetObjectCount" ClassName="&#65" Return="1"/>)"), false},
    {"an entity pugixml keeps as it is", Trace(R"(<Database Function="GetObjectCount" ClassName="S&nbsp;" Return="1"/>)"), false},
    {"a tab inside a value", Trace("<Database Function=\"GetObjectCount\" ClassName=\"a\tb\" Return=\"1\"/>"), false},
    {"a line end inside a value", Trace("<Database Function=\"GetObjectCount\" ClassName=\"a\r\nb\" Return=\"1\"/>"), false},
    {"< inside a value", Trace(R"(<Database Function="GetObjectCount" ClassName="a<b" Return="1"/>)"), false},
    {"text", Trace("words " + kCall), false},
    {"CDATA", Trace("<![CDATA[x]]>" + kCall), false},
    {"a document type", "<!DOCTYPE SimFile>" + Trace(kCall), false},
    {"another instruction", Trace("<?pi x?>" + kCall), false},
    {"a declaration after the root", Trace(kCall) + "<?xml version=\"1.0\"?>", false},
    {"a field repeated", Trace(R"(<Database Function="GetObjectCount" ClassName="a" ClassName="b" Return="1"/>)"), false},
    {"another attribute repeated", Trace(R"(<Group X="1" Y="2" X="3"/>)"), false},
    {"no blank between attributes", Trace(R"(<Database Function="GetObjectCount"ClassName="a" Return="1"/>)"), false},
    {"the root left open (a torn opening)", kHead + kCall, false},
    {"end tags crossed", Trace("<A><B></A></B>"), false},
    {"two roots", Trace(kCall) + "<SimFile/>", false},
    {"a NUL in a comment", Trace(std::string("<!-- a\0b -->", 12) + kCall), false},
    {"a NUL in a value", Trace(std::string("<Group X=\"a\0b\"/>", 16)), false},
    {"a byte-order mark", "\xEF\xBB\xBF" + Trace(kCall), false},
    {"a comment never closed", Trace(kCall + "<!-- open"), false},
    {"a name beyond ASCII", Trace("<Gr\xC3\xBCppe \xC3\xA9t\xC3\xA9=\"1\"/>" + kCall), true},
    {"nothing", "", false},
    {"no element", "<?xml version=\"1.0\"?>\r\n<!-- only -->\r\n", false},
};

class ScanAgreesWithParse : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanAgreesWithParse, TakesThePlainFormsAlikeAndDeclinesTheRest) {
  const ScanCase& c = GetParam();
  trace::TraceIndex scanned;
  ASSERT_EQ(scanned.Scan(c.text), c.taken);
  if (!c.taken) {
    EXPECT_EQ(scanned.Entries(), 0u) << "a declined scan leaves nothing";
    return;
  }
  // As the replay loads a document: a reference to no character first made U+FFFD.
  std::string text = c.text;
  text.resize(trace::ReplaceUnfitReferences(text.data(), text.size()));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8));
  trace::TraceIndex built;
  ASSERT_TRUE(built.Build(doc).ok);
  EXPECT_GT(built.Entries(), 0u);
  EXPECT_EQ(scanned.Describe(), built.Describe());
}

INSTANTIATE_TEST_SUITE_P(Texts, ScanAgreesWithParse, ::testing::ValuesIn(kCases),
                         [](const auto& tc) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "a field repeated" becomes "a_field_repeated". The cast
                           // matters because isalnum is undefined for a negative char.
                           std::string name;
                           for (const char* p = tc.param.label; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// What a scanned index answers: the texts it copied, unescaped, with no
// element (there is no document), and the no-tray answer of a tagged key.
TEST(ScannedIndex, AnswersWithItsOwnCopiesOfTheTexts) {
  // Both elements share function, class and name and differ only in their tag: C1 with tray 2,
  // then an empty column with tray -1.
  std::string text = Trace(
      R"(<Object Function="Status" ClassName="Stream" Name="T" Column="C1" TrayNo="2" Return="1" ReturnType="2"/>)"
      R"(<Object Function="Status" ClassName="Stream" Name="T" Column="" TrayNo="-1" Return="&lt;2&gt;" ReturnType="2"/>)");
  trace::TraceIndex index;
  ASSERT_TRUE(index.Scan(text));
  // The string is overwritten in place, so an index still pointing into it would answer with x's
  // below.
  std::fill(text.begin(), text.end(), 'x');  // the text need not outlive the index
  const trace::TraceQuery untagged = trace::ObjectQuery(trace::Op::Status, "Stream", "T", {});
  // With false, an untagged query takes the first element of the key whatever its tag, here the C1
  // one that returns 1.
  const auto first = index.Lookup(untagged, false);
  ASSERT_TRUE(first.found);
  EXPECT_FALSE(first.element);
  EXPECT_STREQ(first.returnText, "1");
  EXPECT_STREQ(first.returnType, "2");
  // With true, the same query passes over the C1 element and gets the one tagged with no tray, its
  // entities already turned into characters.
  const auto noTray = index.Lookup(untagged, true);
  ASSERT_TRUE(noTray.found);
  EXPECT_STREQ(noTray.returnText, "<2>");
  const auto tagged = index.Lookup(trace::WithTag(untagged, "C1", 2), false);
  ASSERT_TRUE(tagged.found);
  EXPECT_STREQ(tagged.returnText, "1");
}

// A file is read in pieces cut where a line of markup begins: any piece size
// gives the index of the whole text; a unit longer than a piece makes the
// buffer grow; a read that fails or a text cut short declines.
TEST(ScanInPieces, GivesTheIndexOfTheWholeText) {
  tracegen::Options o;
  o.elements = 3000;
  o.seed = 7;
  const tracegen::Trace t = tracegen::Generate(o);
  std::string text = t.text;
  // The comment is 5009 characters long, so pieces of 16, 100 and 4096 bytes cannot hold it, while
  // the largest piece can. It goes in before the first Database element, which the generated text
  // must therefore contain.
  text.insert(text.find("<Database"), "<!-- " + std::string(5000, 'x') + " -->\n");  // longer than a piece
  trace::TraceIndex whole;
  ASSERT_TRUE(whole.Scan(text));

  // The returned callable holds references to the text and to the position, so both must outlive
  // it, and the caller sets the position to 0 before each scan.
  auto reader = [](const std::string& from, size_t& at, size_t failAt) {
    return [&from, &at, failAt](char* into, size_t n) -> ptrdiff_t {
      // The check comes before the copy, so the read that crosses failAt still succeeds and the
      // next one returns -1. Passing npos means no read fails.
      if (at >= failAt) return -1;
      // A request for 4096 bytes yields at most 777, so Scan must not take a short read for the
      // end. At the end of the text the count is 0.
      const size_t got = std::min({n, from.size() - at, size_t{777}});  // short reads too
      std::memcpy(into, from.data() + at, got);
      at += got;
      return static_cast<ptrdiff_t>(got);
    };
  };
  for (size_t piece : {size_t{16}, size_t{100}, size_t{4096}, size_t{1} << 20}) {
    size_t at = 0;
    trace::TraceIndex pieces;
    ASSERT_TRUE(pieces.Scan(reader(text, at, std::string::npos), piece)) << piece;
    EXPECT_EQ(pieces.Describe(), whole.Describe()) << "pieces of " << piece;
  }
  size_t at = 0;
  trace::TraceIndex failed;
  EXPECT_FALSE(failed.Scan(reader(text, at, text.size() / 2), 4096)) << "a read that fails";
  EXPECT_EQ(failed.Entries(), 0u);
  const std::string torn = text.substr(0, text.size() / 2);
  // The failed scan can leave the position past the middle, which is beyond the end of torn; the
  // subtraction in the reader would then wrap around and copy out of bounds.
  at = 0;
  // No read fails this time: the input simply ends halfway, before the root is closed.
  EXPECT_FALSE(failed.Scan(reader(torn, at, std::string::npos), 4096)) << "a text cut short";
}

// A trace with a refused call: its key (tagged and untagged forms alike)
// keeps every element's answer, read whole, in pieces and built over the
// document alike. A key refused at its first or second element is gathered
// as it is read; one refused at its third needs a second reading after the
// rewind, so a reading in pieces that cannot rewind declines it, and so
// does one whose second reading differs.
struct InOrderCase {
  const char* label;
  std::string before;  // elements ahead of the tray's two
  std::string described;  // the untagged key's line
  int rewinds;
};
void PrintTo(const InOrderCase& c, std::ostream* os) { *os << c.label; }

class ScanInOrder : public ::testing::TestWithParam<InOrderCase> {};

TEST_P(ScanInOrder, KeysWithARefusedCallKeepEveryAnswerOnEveryPath) {
  const InOrderCase& c = GetParam();
  const std::string text = Trace(
      c.before +
      R"(<Object Function="Status" ClassName="Stream" Name="T" Column="C1" TrayNo="2" Return="1" ReturnType="2"/>)"
      "\r\n"
      R"(<Object Function="Status" ClassName="Stream" Name="T" Column="C1" TrayNo="2" Error="1004" Description="a &lt;b&gt;"/>)"
      "\r\n"
      R"(<Object Function="Status" ClassName="Stream" Name="U" Return="5" ReturnType="2"/>)"
      "\r\n"
      R"(<Object Function="Status" ClassName="Stream" Name="T" Column="" TrayNo="-1" Return="3" ReturnType="2"/>)"
      "\r\n");
  trace::TraceIndex whole;
  ASSERT_TRUE(whole.Scan(text));
  const std::string described = whole.Describe();
  EXPECT_THAT(described, HasSubstr(c.described));
  EXPECT_THAT(described, HasSubstr("Status tagged [Stream] [T] [C1] [2]: Return [1] ReturnType [2]; "
                                   "no tray: none; in order: {tray: Return [1] ReturnType [2]} "
                                   "{tray: no Return no ReturnType Error [1004] Description [a <b>]}\n"));
  EXPECT_THAT(described, HasSubstr("Status untagged [Stream] [U]: Return [5] ReturnType [2]; no tray: the same\n"));

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8));
  trace::TraceIndex built;
  ASSERT_TRUE(built.Build(doc).ok);
  EXPECT_EQ(built.Describe(), described);

  size_t at = 0;
  std::string from = text;
  auto read = [&from, &at](char* into, size_t n) -> ptrdiff_t {
    const size_t got = std::min(n, from.size() - at);
    std::memcpy(into, from.data() + at, got);
    at += got;
    return static_cast<ptrdiff_t>(got);
  };
  trace::TraceIndex pieces;
  int rewinds = 0;
  ASSERT_TRUE(pieces.Scan(read, 64, 0, {}, [&] {
    ++rewinds;
    at = 0;
    return true;
  }));
  EXPECT_EQ(rewinds, c.rewinds);
  EXPECT_EQ(pieces.Describe(), described);

  at = 0;
  EXPECT_EQ(pieces.Scan(read, 64), c.rewinds == 0) << "no way back to the start";
  EXPECT_EQ(pieces.Entries() != 0, c.rewinds == 0);
  at = 0;
  EXPECT_EQ(pieces.Scan(read, 64, 0, {}, [&] {
    at = 0;
    from.replace(from.find("Name=\"U\""), 8, "Name=\"V\"");
    return true;
  }), c.rewinds == 0) << "a text that changed in between";
  from = text;

  // Without a cursor, the first element answers, as for any other key.
  const auto first = whole.Lookup(trace::ObjectQuery(trace::Op::Status, "Stream", "T", {}), false);
  ASSERT_TRUE(first.found);
  EXPECT_STREQ(first.returnText, c.rewinds == 0 ? "1" : "0");
  EXPECT_EQ(first.error, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ScanInOrder,
    ::testing::Values(
        InOrderCase{"at the second element", "",
                    "Status untagged [Stream] [T]: Return [1] ReturnType [2]; no tray: Return [3] "
                    "ReturnType [2]; in order: {tray: Return [1] ReturnType [2]} {tray: no Return no "
                    "ReturnType Error [1004] Description [a <b>]} {Return [3] ReturnType [2]}\n",
                    0},
        InOrderCase{"at the third element",
                    R"(<Object Function="Status" ClassName="Stream" Name="T" Return="0" ReturnType="2"/>)"
                    "\r\n",
                    "Status untagged [Stream] [T]: Return [0] ReturnType [2]; no tray: the same; in "
                    "order: {Return [0] ReturnType [2]} {tray: Return [1] ReturnType [2]} {tray: no "
                    "Return no ReturnType Error [1004] Description [a <b>]} {Return [3] ReturnType [2]}\n",
                    1}));

}  // namespace
}  // namespace qxsim::testing
