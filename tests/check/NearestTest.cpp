// The nearest-element search and the line numbers it names, over a small
// trace written inline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qxsimread/check/Nearest.h"

namespace qxsim::check {
namespace {

using trace::Op;

// Lines counted from 1. The comment block and the line feeds that line 8's
// value decodes to (in the parser's buffer) must not shift the lines after.
constexpr const char* kTrace =
    "<?xml version=\"1.0\"?>\r\n"                                                                      // 1
    "<SimFile Filename=\"t.prz\">\r\n"                                                                 // 2
    "<Object Function=\"GetAttribute\" ClassName=\"Stream\" Name=\"S1\" PropName=\"Temperature\" Index=\"-1\" Return=\"300.15\" ReturnType=\"5\"/>\r\n"  // 3
    "<Object Function=\"GetAttribute\" ClassName=\"Stream\" Name=\"S1\" PropName=\"Pressure\" Index=\"-1\" Return=\"101.3\" ReturnType=\"5\"/>\r\n"      // 4
    "<!--\r\n"                                                                                         // 5
    "     a comment, <Object Function=\"GetAttribute\"/> in it &#10;\r\n"                              // 6
    "     -->\r\n"                                                                                     // 7
    "<Object Function=\"GetAttribute\" ClassName=\"Stream\" Name=\"S2\" PropName=\"Enthalpy\" Index=\"-1\" Return=\"a&#10;b&#13;&#10;c\" ReturnType=\"8\"/>\r\n"  // 8
    "<Object Function=\"GetAttribute\" ClassName=\"SrBulkProp\" Name=\"S1\" PropName=\"MoleFrac\" Index=\"2\" Return=\"0.1\" ReturnType=\"5\"/>\r\n"      // 9
    "<Object Function=\"GetAttribute\" ClassName=\"SrBulkProp\" Name=\"S1\" PropName=\"MoleFrac\" Index=\"5\" Return=\"0.4\" ReturnType=\"5\"/>\r\n"      // 10
    "<Object Function=\"GetAttribute\" ClassName=\"SrBulkProp\" Name=\"TMPSTRM\" Column=\"C1\" TrayNo=\"3\" PropName=\"VapMw\" Index=\"-1\" Return=\"34.5\" ReturnType=\"5\"/>\r\n"  // 11
    "<Object Function=\"GetAttributeUOM\" ClassName=\"Stream\" Name=\"S3\" PropName=\"Density\" Return=\"\" ReturnType=\"8\"/>\r\n"  // 12
    "<Database Function=\"ActivateObject\" ClassName=\"Stream\" Name=\"S1\" Return = \"True\"/>\r\n"  // 13
    "<Object Function=\"Status\" ClassName=\"Flash\" Name=\"F1\" Return=\"0\" ReturnType=\"2\"/>\r\n"  // 14
    "<Object Function=\"GetAttribute\" ClassName=\"Stream\" Name=\"S5\" PropName=\"Pressur\" Index=\"-1\" Return=\"7\" ReturnType=\"5\"/>\r\n"  // 15
    "</SimFile>\r\n";

// The parsed nodes point into text_, because the buffer is parsed in place, so text_ has to
// outlive doc_ and must not be changed after loading. Declaring it first gives that: members are
// destroyed in reverse order, calls_ and doc_ before the text they rest on.
class Nearest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on an empty calls_
  // after a failed parse.
  void SetUp() override {
    // The parser writes its decoded values and terminators into the buffer it is given, so it
    // needs a writable copy; the literal itself may not be modified.
    text_ = kTrace;
    ASSERT_TRUE(doc_.load_buffer_inplace(text_.data(), text_.size()));
    calls_ = CallElements(doc_);
  }
  std::string text_;
  pugi::xml_document doc_;
  std::vector<CallElement> calls_;
};

TEST_F(Nearest, ElementsAndTheirLines) {
  LineMap lines = LineMap::OfText(kTrace);
  std::vector<size_t> got;
  for (const CallElement& e : calls_) got.push_back(lines.LineOf(e.node));
  EXPECT_EQ(got, (std::vector<size_t>{3, 4, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(lines.LineOf(doc_.child("SimFile")), 2u);
}

TEST_F(Nearest, EachKindOfMissNamesItsNearestElementAndHowItDiffers) {
  // A query that has no exact recording, with what the best suggestion for it has to say. Just the
  // first element found is compared, so a row says nothing about the ones ranked after it.
  struct Case {
    const char* what;
    trace::TraceQuery call;
    size_t line;                            // of the nearest element
    std::vector<std::string> differs;       // attributes, in the call's order
    bool emptyReturn;
  };
  const Case cases[] = {
      {"attribute name", trace::ObjectQuery(Op::GetAttribute, "Stream", "S1", {"Temperatur", "-1"}), 3,
       {"PropName"}, false},
      {"index: the closer one", trace::ObjectQuery(Op::GetAttribute, "SrBulkProp", "S1", {"MoleFrac", "4"}),
       10, {"Index"}, false},
      {"identifier", trace::ObjectQuery(Op::GetAttribute, "Stream", "S9", {"Enthalpy", "-1"}), 8,
       {"Name"}, false},
      {"another tray",
       trace::WithTag(trace::ObjectQuery(Op::GetAttribute, "SrBulkProp", "TMPSTRM", {"VapMw", "-1"}), "C1", 4),
       11, {"TrayNo"}, false},
      {"another column and tray",
       trace::WithTag(trace::ObjectQuery(Op::GetAttribute, "SrBulkProp", "TMPSTRM", {"VapMw", "-1"}), "C2", 1),
       11, {"Column", "TrayNo"}, false},
      {"an empty Return", trace::ObjectQuery(Op::GetAttributeUOM, "Stream", "S4", {"Density"}), 12,
       {"Name"}, true},
      {"class", trace::ObjectQuery(Op::Status, "Flash", "F2", {}), 14, {"Name"}, false},
      {"database call", trace::DatabaseQuery(Op::ActivateObject, {"Stream", "S7"}), 13, {"Name"}, false},
  };
  NearestIndex index(calls_);
  LineMap lines = LineMap::OfText(kTrace);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<NearElement> found = index.Find(c.call);
    // Fatal, since the checks below read found[0].
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(lines.LineOf(found[0].node), c.line);
    // The attribute names are gathered in the order reported, so the comparison also fails if
    // Column and TrayNo come out swapped.
    std::vector<std::string> differs;
    for (const Difference& d : found[0].differences) differs.push_back(d.attribute);
    EXPECT_EQ(differs, c.differs);
    EXPECT_EQ(found[0].emptyReturn, c.emptyReturn);
  }
}

TEST_F(Nearest, RanksFewerAndLessTellingDifferencesFirst) {
  NearestIndex index(calls_);
  // S1's Temperature differs in PropName only; S2's Enthalpy in the name and
  // the attribute; Pressure (also one attribute) is further from the text.
  const auto found = index.Find(trace::ObjectQuery(Op::GetAttribute, "Stream", "S1", {"Temperatura", "-1"}));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(std::string(found[0].node.attribute("PropName").value()), "Temperature");
  EXPECT_EQ(std::string(found[1].node.attribute("PropName").value()), "Pressure");
  // The one difference carries both sides: the value asked for and the value the element holds.
  ASSERT_EQ(found[0].differences.size(), 1u);
  EXPECT_EQ(found[0].differences[0].asked, "Temperatura");
  EXPECT_EQ(found[0].differences[0].recorded, "Temperature");
}

// By closeness alone, two elements of S1 could fill both places, as they differ in the same
// attribute. Pressure takes the place for PropName, and the second goes to S5, whose PropName
// matches exactly, instead of to Temperature.
TEST_F(Nearest, EachWayOfDifferingShowsBeforeTheNextBestOfOneWay) {
  NearestIndex index(calls_);
  // S1's Pressure and Temperature differ in PropName, S5's Pressur in Name:
  // of two, the best of each way.
  const auto found = index.Find(trace::ObjectQuery(Op::GetAttribute, "Stream", "S1", {"Pressur", "-1"}), 2);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(std::string(found[0].node.attribute("PropName").value()), "Pressure");
  EXPECT_EQ(std::string(found[1].node.attribute("Name").value()), "S5");
}

TEST_F(Nearest, AnAbsentTagIsReportedAsAbsent) {
  NearestIndex index(calls_);
  // A tagged call: the untagged S1 elements lack the tag and differ in it.
  const auto found = index.Find(
      trace::WithTag(trace::ObjectQuery(Op::GetAttribute, "Stream", "S1", {"Density", "-1"}), "C1", 2));
  ASSERT_FALSE(found.empty());
  // Starting from false makes the test fail in two cases: when Column is not reported at all, and
  // when it is reported with some recorded value, even an empty one.
  bool columnAbsent = false;
  for (const Difference& d : found[0].differences)
    if (d.attribute == "Column") columnAbsent = !d.recorded.has_value();
  EXPECT_TRUE(columnAbsent);
}

// Stream and S1 both occur in the trace, but no element has the function UnitCount or
// GetObjectCount. A matching class or name is not enough for a suggestion, and the result is
// empty, not a poor match.
TEST_F(Nearest, NothingOfTheFunctionAndFirstValueGivesNothing) {
  NearestIndex index(calls_);
  EXPECT_TRUE(index.Find(trace::ObjectQuery(Op::UnitCount, "Stream", "S1", {"Count"})).empty());
  EXPECT_TRUE(index.Find(trace::DatabaseQuery(Op::GetObjectCount, {"Stream"})).empty());
}

// Of a set of candidates far larger than is scored whole, the nearest by
// value are still found, whatever their place in the document.
TEST(NearestLargeSet, FindsTheNearestValuesFarIntoTheDocument) {
  std::string text = "<SimFile>\n";
  for (int i = 0; i < 3000; ++i)
    if (i != 2200)
      text += "<Database Function=\"GetObjectNames\" ClassName=\"Stream\" Index=\"" + std::to_string(i) +
              "\" Return=\"S" + std::to_string(i) + "\"/>\n";
  text += "</SimFile>\n";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer_inplace(text.data(), text.size()));
  const std::vector<CallElement> calls = CallElements(doc);
  NearestIndex index(calls);
  const auto found = index.Find(trace::DatabaseQuery(Op::GetObjectNames, {"Stream", "2200"}));
  std::vector<std::string> indexes;
  for (const NearElement& n : found) indexes.emplace_back(n.node.attribute("Index").value());
  EXPECT_EQ(indexes, (std::vector<std::string>{"2199", "2201", "2198"}));
}

// Parsing turns the entities into plain characters, so the writer has to escape them again:
// A&amp;B is held as A&B and written as A&amp;B.
TEST(NearestText, ElementsAndCallsAreWrittenEscaped) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(
      "<Object Function=\"GetAttribute\" ClassName=\"Stream\" Name=\"A&amp;B\" PropName=\"T\" Index=\"-1\" Return=\"&quot;\" ReturnType=\"8\"/>"));
  // The text equals the input, attribute order included, so it can be found again in the trace by
  // searching.
  EXPECT_EQ(ElementText(doc.first_child()),
            "<Object Function=\"GetAttribute\" ClassName=\"Stream\" Name=\"A&amp;B\" PropName=\"T\" "
            "Index=\"-1\" Return=\"&quot;\" ReturnType=\"8\"/>");
  // The query holds the raw A&B. Its text begins with the bare function name and has no Return or
  // ReturnType, which belong to an answer and not to a call.
  EXPECT_EQ(CallText(trace::ObjectQuery(Op::GetAttribute, "Stream", "A&B", {"T", "-1"})),
            "GetAttribute ClassName=\"Stream\" Name=\"A&amp;B\" PropName=\"T\" Index=\"-1\"");
}

}  // namespace
}  // namespace qxsim::check
