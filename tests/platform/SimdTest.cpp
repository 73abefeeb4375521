// The byte searches give the first byte a one-at-a-time reading gives, on
// every place of a stop across the sixteen-byte steps and on every byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Simd.h"

namespace qxsim::simd {
namespace {

TEST(Simd, FindsTheFirstStopWhereverItStands) {
  const auto valueStop = [](unsigned char c) { return c < 0x20 || c == '"' || c == '\'' || c == '&' || c == '<'; };
  for (int c = 0; c < 256; ++c) {
    for (size_t at : {0, 1, 15, 16, 17, 31, 33, 40}) {
      std::string text(41, 'a');
      text[at] = static_cast<char>(c);
      const char* begin = text.data();
      const char* end = begin + text.size();
      const unsigned char u = static_cast<unsigned char>(c);
      EXPECT_EQ(FirstValueStop(begin, end) - begin, valueStop(u) ? static_cast<ptrdiff_t>(at) : 41)
          << "byte " << c << " at " << at;
      EXPECT_EQ(FirstOfOrNul(begin, end, '-') - begin, c == '-' || c == 0 ? static_cast<ptrdiff_t>(at) : 41)
          << "byte " << c << " at " << at;
      const bool ofFour = c == '>' || c == '<' || c == 'q' || c == '\'';
      EXPECT_EQ(FirstOfFour(begin, end, '>', '<', 'q', '\'') - begin, ofFour ? static_cast<ptrdiff_t>(at) : 41)
          << "byte " << c << " at " << at;
    }
  }
}

// The bits of a byte among sixty-four are its places, whatever the bytes
// beside them (a byte above 0x7F among them too).
TEST(Simd, MasksEveryPlaceOfAByte) {
  for (int c : {0, int{'\n'}, 0x80, 0xFF}) {
    std::string text(64, static_cast<char>(c == '\n' ? 0x8A : '\n'));
    uint64_t want = 0;
    for (size_t at : {0, 1, 15, 16, 31, 32, 47, 48, 62, 63}) {
      text[at] = static_cast<char>(c);
      want |= uint64_t{1} << at;
    }
    EXPECT_EQ(ByteMask64(text.data(), static_cast<char>(c)), want) << "byte " << c;
    EXPECT_EQ(LowestBit64(want), 0u);
    EXPECT_EQ(LowestBit64(want & ~uint64_t{3}), 15u);
    EXPECT_EQ(LowestBit64(uint64_t{1} << 63), 63u);
  }
}

// The search for a text agrees with std::string_view::find wherever the
// needle stands, half-written needles (first and last byte right, middle
// wrong) standing before it, on every length of text around the steps (of
// sixteen places and of sixty-four).
TEST(Simd, FindsATextWhereFindDoes) {
  struct Case {
    std::string_view needle, decoy;
  } cases[] = {
      {"<SimFile", "<SimFixe"},  // first and last byte alike, middle not
      {"<SimFile", "<Sim"},      // a prefix cut short
      {"</SimFile>", "<//SimFile>"},
      {"ab", "aa"},
      {"a", "b"},
      {"abcabd", "abcabc"},  // overlapping tries
  };
  for (const Case& c : cases) {
    for (size_t length = 0; length <= 150; ++length) {
      for (size_t at = 0; at <= length; ++at) {  // at == length: no needle
        std::string text(length, '.');
        for (size_t i = 0; i + c.decoy.size() <= text.size(); i += c.decoy.size() + 3)
          text.replace(i, c.decoy.size(), c.decoy);
        if (at + c.needle.size() <= text.size()) text.replace(at, c.needle.size(), c.needle);
        const std::string_view view(text);
        const size_t want = view.find(c.needle);
        const char* got = Find(text.data(), text.data() + text.size(), c.needle);
        EXPECT_EQ(got == text.data() + text.size() ? std::string_view::npos
                                                   : static_cast<size_t>(got - text.data()),
                  want)
            << "needle " << c.needle << " in \"" << text << '"';
      }
    }
  }
  const std::string text = "abc";
  EXPECT_EQ(Find(text.data(), text.data() + 3, ""), text.data());
  EXPECT_EQ(Find(text.data(), text.data() + 3, "abcd"), text.data() + 3);
}

// The mask of 64 bytes sets the bit of each place the byte stands, whatever
// the byte and the place, and tells a byte at or above 0x80 wherever it is.
TEST(Simd, MasksEveryPlaceOfTheByte) {
  for (int c = 0; c < 256; ++c) {
    for (size_t at : {0, 1, 15, 16, 17, 31, 32, 47, 48, 62, 63}) {
      std::string text(64, 'a');
      text[at] = static_cast<char>(c);
      text[(at + 7) % 64] = '\n';
      uint64_t high = 0;
      const uint64_t bits = Mask64(text.data(), '\n', high);
      uint64_t want = uint64_t{1} << ((at + 7) % 64);
      if (c == '\n') want |= uint64_t{1} << at;
      EXPECT_EQ(bits, want) << "byte " << c << " at " << at;
      EXPECT_EQ(high != 0, c >= 0x80) << "byte " << c << " at " << at;
    }
  }
}

}  // namespace
}  // namespace qxsim::simd
