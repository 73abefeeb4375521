// The one tokenizer of trace text: the units of a text as each reader sees
// them, and where and why it stops on markup it cannot read (the reporter
// is told the unit's offset).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simaccess/TraceTokenizer.h"

namespace qxsim::trace {
namespace {

using Unit = TraceTokenizer::Unit;

// Every unit of a text as one line of words: "start Name a=[raw] …/", "end
// Name", "comment [text]", "open comment [text]", "declaration [text]",
// "text [text]", "unreadable N" (the fault's number). `together`: a tag's
// attributes read in one ForEachAttribute instead of one NextAttribute each.
std::string Units(std::string_view text, bool together = false) {
  TraceTokenizer t(text);
  std::string out;
  while (true) {
    const Unit u = t.Next();
    if (!out.empty()) out += " | ";
    switch (u) {
      case Unit::kEnd: return out + "end";
      case Unit::kText: out += "text [" + std::string(t.Text()) + "]"; break;
      case Unit::kComment:
        out += (t.Closed() ? "comment [" : "open comment [") + std::string(t.Text()) + "]";
        break;
      case Unit::kDeclaration: out += "declaration [" + std::string(t.Text()) + "]"; break;
      case Unit::kEndTag: out += "/" + std::string(t.Name()); break;
      case Unit::kStartTag: {
        out += std::string(t.Name());
        auto take = [&out](const AttributeView& a) {
          out += " " + std::string(a.name) + "=[" + std::string(a.raw) + "]";
          if (a.holds) out += std::to_string(a.holds);
          return true;
        };
        if (together) {
          t.ForEachAttribute([](const char*, const char*) { return size_t{0}; }, take);
        } else {
          AttributeView a;
          while (t.NextAttribute(a)) take(a);
        }
        if (t.SelfClosing()) out += "/";
        break;
      }
      case Unit::kUnreadable:
        return out + "unreadable " + std::to_string(static_cast<int>(t.Fault())) + " at " +
               std::to_string(t.UnitOffset());
    }
  }
}

TEST(TraceTokenizer, SplitsATextIntoItsUnits) {
  const std::pair<std::string, std::string> cases[] = {
      {"<?xml version=\"1.0\"?>\r\n<SimFile Filename=\"a.prz\">\r\n</SimFile>\r\n",
       "declaration [xml version=\"1.0\"] | SimFile Filename=[a.prz] | /SimFile | end"},
      {"<a\tb = 'x\"y'\r\n c=\"&amp;\"/>", "a b=[x\"y] c=[&amp;]1/ | end"},
      {"<a b=\"t\tn\nr\r\" c=\"\x01\"/>", "a b=[t\tn\nr\r]2 c=[\x01]/ | end"},
      {std::string("<a b=\"x\0y\"/>", 12), std::string("a b=[x\0y]4/ | end", 17)},
      {"<Gr\xC3\xBCppe \xC3\xA9=\"1\"></Gr\xC3\xBCppe >",
       "Gr\xC3\xBCppe \xC3\xA9=[1] | /Gr\xC3\xBCppe | end"},
      {"<!-- a -- b --->  <!-- open", "comment [ a -- b -] | open comment [ open] | end"},
      {"  words <a/>", "text [words ] | a/ | end"},
      {"<?>", "declaration [] | end"},
      {"", "end"},
  };
  for (const auto& [text, units] : cases) {
    EXPECT_EQ(Units(text), units) << text;
    EXPECT_EQ(Units(text, true), units) << "attributes together: " << text;
  }
}

// A reader that stops in the middle of a tag's attributes finds the
// tokenizer past the last one it took; the rest are read over by Next().
TEST(TraceTokenizer, AReaderStopsAmongTheAttributesAndReadsOn) {
  const std::string text = "<a b=\"1\" c=\"2\" d=\"3\"/><e/>";
  TraceTokenizer t(text);
  ASSERT_EQ(t.Next(), Unit::kStartTag);
  std::string seen;
  EXPECT_FALSE(t.ForEachAttribute([](const char*, const char*) { return size_t{0}; },
                                  [&seen](const AttributeView& a) {
                                    seen += a.name;
                                    return a.name != "c";
                                  }));
  EXPECT_EQ(seen, "bc");
  EXPECT_EQ(t.Fault(), TokenFault::kNone);
  EXPECT_EQ(t.Offset(), text.find(" d="));
  ASSERT_EQ(t.Next(), Unit::kStartTag);
  EXPECT_EQ(t.Name(), "e");
  EXPECT_TRUE(t.ForEachAttribute([](const char*, const char*) { return size_t{0}; },
                                 [](const AttributeView&) { return false; }))
      << "a tag without attributes ends at once";
  EXPECT_TRUE(t.SelfClosing());
  EXPECT_EQ(t.Next(), Unit::kEnd);
}

TEST(TraceTokenizer, StopsWhereItCannotReadAndTellsTheReporter) {
  struct Reporter : TraceTokenizer::Reporter {
    std::vector<std::pair<size_t, TokenFault>> told;
    void Unreadable(size_t offset, TokenFault fault) override { told.push_back({offset, fault}); }
  };
  const std::pair<std::string, TokenFault> cases[] = {
      {"<a/> <", TokenFault::kNoName},
      {"<a/> <1a/>", TokenFault::kNoName},
      {"<a/> <![CDATA[x]]>", TokenFault::kNoName},
      {"<a/> <b c=\"1\"", TokenFault::kTagUnfinished},
      {"<a/> <b / c=\"1\"/>", TokenFault::kSlashInTag},
      {"<a/> <b c=\"1\"d=\"2\"/>", TokenFault::kNoBlank},
      {"<a/> <b c/>", TokenFault::kNotAttribute},
      {"<a/> <b -c=\"1\"/>", TokenFault::kNotAttribute},
      {"<a/> <b c=1/>", TokenFault::kNoQuotedValue},
      {"<a/> <b c=\"1/>", TokenFault::kValueUnfinished},
      {"<a/> <b c=\"1<2\"/>", TokenFault::kLtInValue},
      {"<a/> </b c>", TokenFault::kBadEndTag},
      {"<a/> </>", TokenFault::kBadEndTag},
      {"<a/> <?xml", TokenFault::kDeclarationUnfinished},
  };
  for (const auto& [text, fault] : cases) {
    EXPECT_EQ(Units(text, true), Units(text)) << "attributes together: " << text;
    Reporter reporter;
    TraceTokenizer t(text, &reporter);
    ASSERT_EQ(t.Next(), Unit::kStartTag) << text;
    Unit u = t.Next();
    if (u == Unit::kStartTag) u = t.Next();  // its attributes read over
    EXPECT_EQ(u, Unit::kUnreadable) << text;
    EXPECT_EQ(t.Fault(), fault) << text;
    EXPECT_EQ(t.Next(), Unit::kUnreadable) << "it reads no further: " << text;
    ASSERT_EQ(reporter.told.size(), 1u) << text;
    EXPECT_EQ(reporter.told[0].first, 5u) << "the unit's offset: " << text;
    EXPECT_EQ(reporter.told[0].second, fault) << text;
  }
}

}  // namespace
}  // namespace qxsim::trace
