// A code page decoded piece by piece gives the text decoded whole, wherever
// the pieces are cut, multibyte characters included.
#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"
#include "Wine.h"

namespace qxsim {
namespace {

struct CodePageCase {
  const char* name;
  std::string bytes;
  std::string utf8;
  size_t undecodable = 0;
};

const CodePageCase kCases[] = {
    {"WINDOWS-1252", "Vorw\xE4rmer \x80 \x93x\x94", "Vorw\xC3\xA4rmer \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
    {"", "\xE4\xF6", "\xC3\xA4\xC3\xB6"},
    {"WINDOWS-1252", "a\x81z", "a\xEF\xBF\xBDz", 1},
    {"CP1251", "\xCF\xE5\xF7\xFC", "\xD0\x9F\xD0\xB5\xD1\x87\xD1\x8C"},
    {"CP932", "\x83\x5E\x83\x93\x83\x4E", "\xE3\x82\xBF\xE3\x83\xB3\xE3\x82\xAF"},
    {"GB18030", "a\x81\x30\x81\x30z", "a\xC2\x80z"},
    // Every byte above ASCII, each after a run of ASCII long enough to be
    // passed over eight bytes at a time: ISO-8859-1 reads each as the code
    // point of its value.
    [] {
      CodePageCase c{"ISO-8859-1", "", ""};
      for (int b = 0x80; b < 0x100; ++b) {
        const std::string run(static_cast<size_t>(b % 11), 'x');
        c.bytes += run + static_cast<char>(b);
        c.utf8 += run + static_cast<char>(0xC0 | (b >> 6)) + static_cast<char>(0x80 | (b & 0x3F));
      }
      return c;
    }(),
};

std::string decodeInPieces(const CodePageCase& c, size_t cut, size_t& undecodable) {
  CodePageCarry carry;
  std::string out;
  undecodable = 0;
  for (size_t at = 0; at < c.bytes.size(); at += cut) {
    const std::string_view piece = std::string_view(c.bytes).substr(at, cut);
    const bool last = at + cut >= c.bytes.size();
    const CodePageResult r = decodeCodePage(c.name, piece, carry, out, last);
    EXPECT_TRUE(r.known) << c.name;
    undecodable += r.undecodable;
  }
  return out;
}

TEST(CodePage, PiecesOfAnyLengthDecodeAsTheWhole) {
  for (const CodePageCase& c : kCases) {
    // Wine 8 has no GB18030 (code page 54936); Windows has.
    if (underWine() && std::string_view(c.name) == "GB18030") continue;
    for (size_t cut = 1; cut <= c.bytes.size(); ++cut) {
      size_t undecodable = 0;
      EXPECT_EQ(decodeInPieces(c, cut, undecodable), c.utf8) << c.name << " in pieces of " << cut;
      EXPECT_EQ(undecodable, c.undecodable) << c.name << " in pieces of " << cut;
    }
  }
}

TEST(CodePage, TheNameItReadsAsAndWhatItDoesNotKnow) {
  CodePageCarry carry;
  std::string out;
  EXPECT_EQ(decodeCodePage("", "x", carry, out, true).name, "WINDOWS-1252");
  EXPECT_EQ(decodeCodePage("CP1251", "x", carry, out, true).name, "CP1251");
  const CodePageResult unknown = decodeCodePage("NO-SUCH-CODEPAGE", "x\xE4", carry, out, true);
  EXPECT_FALSE(unknown.known);
  EXPECT_EQ(out, "xx");
}

TEST(CodePage, ACharacterTornAtTheEndIsUndecodable) {
  CodePageCarry carry;
  std::string out;
  EXPECT_EQ(decodeCodePage("CP932", "a\x83", carry, out, false).undecodable, 0u);
  EXPECT_EQ(out, "a");
  EXPECT_EQ(decodeCodePage("CP932", "", carry, out, true).undecodable, 1u);
  EXPECT_EQ(out, "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qxsim
