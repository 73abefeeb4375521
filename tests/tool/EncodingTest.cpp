// Text in and out: code pages read through iconv, and output that stays
// valid UTF-8 whatever bytes the run held.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "intake/Encoding.h"
#include "qxsimread/Output.h"

namespace qxsim::tool {
namespace {

// One row of the table below: raw bytes in, the code page to read them as, then what decodeText
// must give back. With encoding left as nullopt the decoder has to choose for itself, and assumed
// is the name it must report.
struct DecodeCase {
  const char* label;
  std::string bytes;
  std::optional<std::string> encoding;
  std::string text;      // UTF-8
  std::string assumed;   // what it was read as
  // Rows that omit it expect 0. The row named UTF-8 but broken expects 0 too, although its text
  // holds a U+FFFD, so this is not simply the number of replacement characters.
  size_t undecodable = 0;
};

TEST(Decoding, ReadsEachCodePageAsNamedOrGuessed) {
  const DecodeCase cases[] = {
      {"UTF-8 stays as it is", "Vorw\xC3\xA4rmer", std::nullopt, "Vorw\xC3\xA4rmer", "UTF-8"},
      {"a byte order mark is dropped", "\xEF\xBB\xBFS1", std::nullopt, "S1", "UTF-8"},
      {"not UTF-8: Windows-1252", "Vorw\xE4rmer \x80 \x93x\x94", std::nullopt,
       "Vorw\xC3\xA4rmer \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D", "WINDOWS-1252"},
      {"a byte Windows-1252 lacks", "a\x81z", std::nullopt, "a\xEF\xBF\xBDz", "WINDOWS-1252", 1},
      {"named: Cyrillic", "\xCF\xE5\xF7\xFC", "CP1251",
       "\xD0\x9F\xD0\xB5\xD1\x87\xD1\x8C", "CP1251"},
      {"named: Japanese", "\x83\x5E\x83\x93\x83\x4E", "CP932",
       "\xE3\x82\xBF\xE3\x83\xB3\xE3\x82\xAF", "CP932"},
      {"named UTF-8 but broken", "a\xFFz", "utf-8", "a\xEF\xBF\xBDz", "UTF-8"},
  };
  for (const DecodeCase& c : cases) {
    const Decoded d = decodeText(c.bytes, c.encoding);
    ASSERT_TRUE(d.ok) << c.label << ": " << d.error;
    EXPECT_EQ(d.text, c.text) << c.label;
    EXPECT_EQ(d.encoding, c.assumed) << c.label;
    EXPECT_EQ(d.undecodable, c.undecodable) << c.label;
    EXPECT_TRUE(isValidUtf8(d.text)) << c.label;
  }
  // A name that iconv does not know has to fail and be quoted in the error. Falling back to a
  // guess would hide the user's typing mistake, since E4 reads well enough as Windows-1252.
  const Decoded unknown = decodeText("x\xE4", std::string("NO-SUCH-CODEPAGE"));
  EXPECT_FALSE(unknown.ok);
  EXPECT_NE(unknown.error.find("NO-SUCH-CODEPAGE"), std::string::npos);
}

// Byte strings a trace may hand the output writers.
const std::string kAwkward[] = {
    std::string("nul\0inside", 10),
    "\x01\x02\x1F controls\x7F",
    "tab\tline\nreturn\r",
    "lone \x80 continuation",
    "cut \xE2\x82",
    "overlong \xC0\xAF and \xE0\x80\xAF",
    "surrogate \xED\xA0\x80",
    "above U+10FFFF \xF4\x90\x80\x80",
    "\xFF\xFE",
    "quote \" comma , backslash \\",
    "Vorw\xE4rmer",
    "fine \xE2\x82\xAC \xF0\x9F\x98\x80",
};

// The text as every output must carry it: valid UTF-8, NUL as U+FFFD.
TEST(SanitizedText, IsValidUtf8AndKeepsWhatWasValid) {
  for (const std::string& s : kAwkward) {
    const std::string clean = sanitizeUtf8(s);
    EXPECT_TRUE(isValidUtf8(clean)) << s;
    EXPECT_EQ(clean.find('\0'), std::string::npos) << s;
    // The string with a NUL inside is valid UTF-8 but still has to change, so it is left out of
    // the comparison. The remaining valid strings must come back byte for byte.
    if (isValidUtf8(s) && s.find('\0') == std::string::npos) {
      EXPECT_EQ(clean, s);
    }
  }
}

// Puts s into each text field, so one awkward string meets every column and key the writers fill
// from text. One component, one stream and one block, with one result each, make three data rows
// in the CSV.
DumpResult runOf(const std::string& s) {
  DumpResult r;
  r.file = s;
  r.run = {s, s, s};
  r.components.push_back({s, s, {{s, s, s, s}}});
  r.streams.push_back({s, {{s, s, s, s}}});
  r.blocks.push_back({s, s, {{s, s, s, s}}, {s}, {s}});
  return r;
}

// RFC 4180 records back into fields.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  // Starts with one row of one empty field, so rows.back().back() exists from the first character
  // on.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Taken anew for each character: the emplace_back calls below may move the strings and leave
    // an older reference dangling.
    std::string& field = rows.back().back();
    if (quoted) {
      // A doubled quote inside a quoted field stands for one quote, so "a""b" in quotes reads as
      // a"b; the second one is skipped here so that it does not close the field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      // The line end after the last record opens no further row. Without this test, a text of four
      // records would count as five.
      if (i + 1 < text.size()) rows.emplace_back(1);
    } else {
      field += c;
    }
  }
  return rows;
}

TEST(OutputOfAnyBytes, JsonParsesBackStrictlyAndCsvRoundTrips) {
  for (const std::string& s : kAwkward) {
    const DumpResult r = runOf(s);
    const std::string json = toJson(r);
    EXPECT_TRUE(isValidUtf8(json)) << s;
    EXPECT_EQ(json.find('\0'), std::string::npos) << s;
    for (char c : json)
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << "raw control in JSON: " << s;
    nlohmann::json j;
    ASSERT_NO_THROW(j = nlohmann::json::parse(json)) << s;  // strict: no replacement on reading
    const std::string clean = sanitizeUtf8(s);
    // JSON carries NUL escaped (\u0000), the other outputs as U+FFFD.
    std::string expected;
    // Splits at each NUL and sanitizes the pieces between. For "nul\0inside" the first NUL is at
    // 3, so "nul" and a NUL are added, from becomes 4, and the last piece is "inside".
    size_t from = 0;
    for (size_t nul; (nul = s.find('\0', from)) != std::string::npos; from = nul + 1)
      expected += sanitizeUtf8(s.substr(from, nul - from)) + '\0';
    expected += sanitizeUtf8(s.substr(from));
    EXPECT_EQ(j["streams"][0]["results"][0]["value"].get<std::string>(), expected) << s;
    EXPECT_EQ(j["blocks"][0]["feeds"][0].get<std::string>(), expected) << s;

    const std::string csv = toCsv(r);
    EXPECT_TRUE(isValidUtf8(csv)) << s;
    EXPECT_EQ(csv.find('\0'), std::string::npos) << s;
    const auto rows = parseCsv(csv);
    // The header plus one row each for the component, the stream and the block.
    ASSERT_EQ(rows.size(), 4u) << csv;
    for (size_t k = 1; k < rows.size(); ++k) {
      ASSERT_EQ(rows[k].size(), 6u) << csv;
      // Field 0 is the kind and does not come from s; fields 1 to 5 do.
      for (size_t f = 1; f < 6; ++f) EXPECT_EQ(rows[k][f], clean) << s;
    }

    const std::string table = toTable(r);
    EXPECT_TRUE(isValidUtf8(table)) << s;
    EXPECT_EQ(table.find('\0'), std::string::npos) << s;
  }
}

}  // namespace
}  // namespace qxsim::tool
