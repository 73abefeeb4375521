// Escaping of trace attribute values: what is written, and that every byte
// reads back unchanged through the parser as replay configures it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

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

namespace qxsim::trace {
namespace {

// The one unescaping, held to the parser: each raw value it takes reads the
// same through pugixml (after the rule of references to no character, as
// the replay loads a document); what it refuses, the parser keeps as it
// stands. And the escaping reads back through it unchanged.
TEST(Unescape, ReadsEveryValueAsTheParserDoes) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"plain", "plain"},
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"&#65;&#x41;&#x6a;&#x6A;&#0065;", "AAjjA"},
      {"&#9;&#10;&#13;&#1;", "\t\n\r\x01"},
      {"&#xe9;&#x20ac;&#x1F600;&#1114111;", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {"&#0;&#xD800;&#57343;&#x110000;&#99999999999999999999;",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a & b", std::nullopt},
      {"&nbsp;", std::nullopt},
      {"&#X41;", std::nullopt},
      {"&#;", std::nullopt},
      {"&#x;", std::nullopt},
      {"&#12a;", std::nullopt},
      {"&#65", std::nullopt},
      {"&amp", std::nullopt},
  };
  for (const auto& [raw, expected] : cases) {
    EXPECT_EQ(Unescape(raw), expected) << raw;
    std::string text = std::string("<a v=\"") + raw + "\"/>";
    text.resize(ReplaceUnfitReferences(text.data(), text.size()));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) << raw;
    const std::string parsed = doc.first_child().attribute("v").value();
    if (expected) {
      EXPECT_EQ(parsed, *expected) << raw;
    }
    // A refused '&' the parser keeps as it stands, with the text after it.
    std::string kept;
    EXPECT_EQ(AppendUnescaped(kept, raw), expected.has_value()) << raw;
    EXPECT_EQ(kept, parsed) << raw;
  }
  std::string every;
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  EXPECT_EQ(Unescape(Escape(every)), every);
  EXPECT_EQ(Unescape(Escape(std::string("a\0b", 3))), "a\xEF\xBF\xBD" "b");
}

// The repair's escaping of a value an old writer left unescaped: what
// cannot stand is escaped, references and control characters stay.
TEST(Escaping, TheRepairsFormKeepsReferencesAndControlCharacters) {
  const std::string raw = "a & b &amp; &#38; &#X41; <c> \"d\"\t";
  EXPECT_EQ(Escape(raw), "a &amp; b &amp;amp; &amp;#38; &amp;#X41; &lt;c&gt; &quot;d&quot;&#9;");
  std::string mended;
  AppendEscaped(mended, raw, {.keepReferences = true, .gt = false, .controls = false});
  EXPECT_EQ(mended, "a &amp; b &amp; &#38; &amp;#X41; &lt;c> &quot;d&quot;\t");
  mended.clear();
  AppendEscaped(mended, raw, {.keepReferences = true, .gt = true, .controls = false});
  EXPECT_EQ(mended, "a &amp; b &amp; &#38; &amp;#X41; &lt;c&gt; &quot;d&quot;\t");
}

}  // namespace
}  // namespace qxsim::trace
