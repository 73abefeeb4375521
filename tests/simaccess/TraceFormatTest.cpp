// Escaping of trace attribute values: what is written, and that every byte
// reads back unchanged through the parser as replay configures it.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "simaccess/TraceFormat.h"

namespace qxsim::trace {
namespace {

struct EscapeCase {
  const char* label;
  std::string raw;
  std::string written;
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, WritesEntitiesAndCharacterReferences) {
  EXPECT_EQ(Escape(GetParam().raw), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Values, EscapeTest,
    ::testing::Values(
        EscapeCase{"plain", "Temperature", "Temperature"},
        EscapeCase{"ampersand", "A&B", "A&amp;B"},
        EscapeCase{"an entity's own text", "&amp;", "&amp;amp;"},
        EscapeCase{"angle brackets", "<x>", "&lt;x&gt;"},
        EscapeCase{"double quotes", "say \"hi\"", "say &quot;hi&quot;"},
        EscapeCase{"apostrophe stays", "it's", "it's"},
        EscapeCase{"tab, line feed, carriage return", "a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
        EscapeCase{"other control characters", "\x01\x1f", "&#1;&#31;"},
        EscapeCase{"8-bit text stays", "\xE9t\xE9", "\xE9t\xE9"},
        EscapeCase{"NUL is the replacement character", std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"}),
    [](const auto& tc) {
      std::string n;
      for (char c : std::string(tc.param.label)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

// Every byte but NUL, alone and inside text, survives writing and parsing.
// (NUL comes back as U+FFFD; see NulRule below.)
TEST(EscapeRoundTrip, EveryByteReadsBackUnchanged) {
  std::string doc = "<SimFile>";
  std::string all;
  for (int b = 1; b < 256; ++b) {
    std::string v = "x";
    v += static_cast<char>(b);
    v += 'y';
    all += static_cast<char>(b);
    doc += "<Database ";
    AppendPair(doc, attr::kReturn, v);
    doc += "/>";
  }
  doc += "<Database ";
  AppendPair(doc, attr::kReturn, all);
  doc += "/></SimFile>";

  pugi::xml_document d;
  ASSERT_TRUE(d.load_buffer(doc.data(), doc.size(), pugi::parse_default, pugi::encoding_utf8));
  int b = 1;
  for (pugi::xml_node n : d.child("SimFile").children("Database")) {
    const std::string got = n.attribute("Return").value();
    if (b < 256) {
      std::string want = "x";
      want += static_cast<char>(b);
      want += 'y';
      EXPECT_EQ(got, want) << "byte " << b;
    } else {
      EXPECT_EQ(got, all);
    }
    ++b;
  }
  EXPECT_EQ(b, 257);
}

// A misspelt or repeated Function in the operation table would make one
// operation unreachable from its recorded elements.
TEST(OperationTable, EveryOperationIsFoundByItsRecordedFunction) {
  for (size_t i = 0; i < kOpCount; ++i) {
    const Op op = static_cast<Op>(i);
    const OpShape& s = Shape(op);
    EXPECT_EQ(FindOp(s.element, s.function), op) << s.function;
    EXPECT_FALSE(FindOp(s.element == Element::Database ? Element::Object : Element::Database,
                        s.function))
        << s.function << " is recorded under one element only";
  }
}

}  // namespace
}  // namespace qxsim::trace

namespace qxsim::trace {
namespace {

// The edges of what a character reference may name: NUL, the surrogates and
// everything beyond U+10FFFF become U+FFFD; every other reference is kept
// for the parser.
TEST(UnfitReferences, OnlyReferencesToNoCharacterAreReplaced) {
  const std::pair<const char*, const char*> cases[] = {
      {"&#xD7FF;&#xE000;&#x10FFFF;&#1114111;&#1;", "&#xD7FF;&#xE000;&#x10FFFF;&#1114111;&#1;"},
      {"&#xD800;&#xDFFF;&#55296;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#x110000;&#1114112;&#x0000000000000000000001;", "\xEF\xBF\xBD\xEF\xBF\xBD&#x0000000000000000000001;"},
      {"a&#99999999999999999999;b", "a\xEF\xBF\xBD" "b"},
      {"&#xFFFFFFFFFFFFFFFFFFFF0;&#x", "\xEF\xBF\xBD&#x"},
  };
  for (const auto& [in, out] : cases) {
    std::string text(in);
    text.resize(ReplaceUnfitReferences(text.data(), text.size()));
    EXPECT_EQ(text, out) << in;
  }
}

}  // namespace
}  // namespace qxsim::trace
