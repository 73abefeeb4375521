// One text form, three readers of it: the replay index's scan, trace stats
// and the repair's line classification all read trace text through the one
// tokenizer, so each form of a recorded call gives every one of them the
// same element with the same attributes (unescaped by the one rule), and a
// form none of them can read is refused by all three.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "intake/TraceRepair.h"
#include "qxsimread/diag/TraceStats.h"
#include "simaccess/TraceFormat.h"
#include "simaccess/TraceIndex.h"

namespace qxsim::tool::diag {
namespace {
using namespace qxsim::intake;

using intake::isWellFormedLine;
using intake::LineFate;
using intake::repairLine;
using intake::RepairedLine;
using intake::RepairState;

struct Form {
  const char* what;
  std::string line;  // one GetAttribute call
  // Its class, identifier and attribute name as a reader must see them.
  std::string className, id, propName, returnText;
};

const Form kForms[] = {
    {"as the recorder writes it",
     R"(<Object Function="GetAttribute" ClassName="Stream" Name="S1" PropName="Temp" Index="-1" Return="1.5" ReturnType="5"/>)",
     "Stream", "S1", "Temp", "1.5"},
    {"single quotes, blanks around = and tabs between attributes",
     "<Object Function='GetAttribute'\tClassName = 'Stream'  Name='S\"1' PropName='Temp' Index='-1' Return='1.5' ReturnType='5' />",
     "Stream", "S\"1", "Temp", "1.5"},
    {"the five entities",
     R"(<Object Function="GetAttribute" ClassName="A&amp;B" Name="&lt;S&gt;" PropName="&quot;T&apos;" Index="-1" Return="x&amp;y" ReturnType="8"/>)",
     "A&B", "<S>", "\"T'", "x&y"},
    {"decimal and hexadecimal references",
     R"(<Object Function="GetAttribute" ClassName="&#83;tream" Name="S&#x31;" PropName="T&#9;&#10;&#13;" Index="-1" Return="&#xe9;&#x20AC;&#128512;" ReturnType="8"/>)",
     "Stream", "S1", "T\t\n\r", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"references to no character",
     R"(<Object Function="GetAttribute" ClassName="Stream" Name="S&#0;" PropName="&#xD800;" Index="-1" Return="&#99999999999999999999;" ReturnType="8"/>)",
     "Stream", "S\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    {"8-bit text and an attribute the format lacks",
     "<Object Function=\"GetAttribute\" ClassName=\"Str\xC3\xB6m\" Name=\"S1\" \xC3\xA9xtra=\"1\" PropName=\"Temp\" Index=\"-1\" Return=\"1.5\" ReturnType=\"5\"/>",
     "Str\xC3\xB6m", "S1", "Temp", "1.5"},
};

std::string Trace(const std::string& line) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SimFile Filename=\"r.prz\">\r\n" + line +
         "\r\n</SimFile>\r\n";
}

TEST(OneTokenizer, EveryReaderGetsTheSameElementFromEachForm) {
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.what);
    const std::string text = Trace(f.line);

    trace::TraceIndex index;
    ASSERT_TRUE(index.Scan(text)) << "the scan reads the form itself";
    const trace::TraceQuery q =
        trace::ObjectQuery(trace::Op::GetAttribute, f.className, f.id, {f.propName, "-1"});
    const auto answer = index.Lookup(q);
    ASSERT_TRUE(answer.found);
    EXPECT_EQ(answer.returnText, f.returnText);

    TraceScanner scanner;
    scanner.feed(text);
    const TraceStats t = scanner.finish();
    EXPECT_EQ(t.malformed, 0u);
    EXPECT_EQ(t.repaired, 0u);
    EXPECT_EQ(t.elements, 1u);
    ASSERT_EQ(t.objects.size(), 1u);
    EXPECT_EQ(t.objects[0].className, f.className);
    ASSERT_EQ(t.attributes.size(), 1u);
    ASSERT_EQ(t.attributes[0].attributes.size(), 1u);
    EXPECT_EQ(t.attributes[0].attributes[0].key, f.propName);

    EXPECT_TRUE(isWellFormedLine(f.line));
    RepairState state;
    const RepairedLine r = repairLine(f.line, state);
    EXPECT_EQ(r.fate, LineFate::Kept);
    EXPECT_EQ(r.text, f.line);
  }
}

// What none of them can read: the scan declines (the parser decides), the
// statistics count the line as malformed, the classifier gives it to the
// repair.
TEST(OneTokenizer, AFormNoneCanReadIsRefusedByEveryReader) {
  const struct {
    const char* what;
    std::string line;
  } kBad[] = {
      {"a bare &", R"(<Object Function="Status" ClassName="A & B" Name="S1" Return="0" ReturnType="2"/>)"},
      {"an entity XML does not define", R"(<Object Function="Status" ClassName="A&nbsp;" Name="S1" Return="0" ReturnType="2"/>)"},
      {"a reference with an upper-case X", R"(<Object Function="Status" ClassName="&#X41;" Name="S1" Return="0" ReturnType="2"/>)"},
      {"< inside a value", R"(<Object Function="Status" ClassName="a<b" Name="S1" Return="0" ReturnType="2"/>)"},
      {"attributes not set apart", R"(<Object Function="Status"ClassName="S" Name="S1" Return="0" ReturnType="2"/>)"},
      {"a value never closed", R"(<Object Function="Status" ClassName="S Name="S1" Return="0" ReturnType="2"/>)"},
      {"an attribute given twice", R"(<Object Function="Status" Name="S1" Name="S2" Return="0" ReturnType="2"/>)"},
      {"a slash inside the tag", R"(<Object Function="Status" / ClassName="S" Return="0"/>)"},
  };
  for (const auto& b : kBad) {
    SCOPED_TRACE(b.what);
    const std::string text = Trace(b.line);
    trace::TraceIndex index;
    EXPECT_FALSE(index.Scan(text));
    TraceScanner scanner;
    scanner.feed(text);
    const TraceStats t = scanner.finish();
    EXPECT_EQ(t.malformed + t.repaired, 1u);
    EXPECT_FALSE(isWellFormedLine(b.line));
  }
}

}  // namespace
}  // namespace qxsim::tool::diag
