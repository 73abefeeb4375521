#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/AutomationError.h"
#include "platform/Collection.h"
#include "platform/Variant.h"

namespace qxsim {
namespace {

// The two texts differ only by the blank that holds the sign's place: 42 gives " 42" and "42",
// while -7 gives "-7" in both columns.
struct NumberCase {
  Variant value;
  const char* numberText;  // with its leading blank
  const char* plainText;
};

TEST(NumberText, TableOfSinglesDoublesAndIntegers) {
  // For doubles, fixed notation ends where the digits run out: 123456789012345 has 15 and stays
  // whole, 1234567890123456 has 16 and becomes 1.23456789012346E+15. At the small end 0.0001 stays
  // fixed and 0.00001 turns into 1E-05. Negative zero loses its sign.
  const NumberCase cases[] = {
      {Variant(int16_t{42}), " 42", "42"},
      {Variant(int16_t{-7}), "-7", "-7"},
      {Variant(int32_t{-2111111110}), "-2111111110", "-2111111110"},
      {Variant(0.0), " 0", "0"},
      {Variant(-0.0), " 0", "0"},
      {Variant(300.15), " 300.15", "300.15"},
      {Variant(300.0), " 300", "300"},
      {Variant(-2.5), "-2.5", "-2.5"},
      {Variant(0.5), " 0.5", "0.5"},
      {Variant(-0.25), "-0.25", "-0.25"},
      {Variant(0.0001), " 0.0001", "0.0001"},
      {Variant(0.00001), " 1E-05", "1E-05"},
      {Variant(1.5e20), " 1.5E+20", "1.5E+20"},
      {Variant(-1e35), "-1E+35", "-1E+35"},
      {Variant(1e100), " 1E+100", "1E+100"},
      {Variant(123456789012345.0), " 123456789012345", "123456789012345"},
      {Variant(1234567890123456.0), " 1.23456789012346E+15", "1.23456789012346E+15"},
      {Variant(0.1 + 0.2), " 0.3", "0.3"},
      {Variant(1234.5), " 1234.5", "1234.5"},
      // Singles carry 7 significant digits: the float's binary noise is gone.
      {Variant(0.1f), " 0.1", "0.1"},
      {Variant(1234567.0f), " 1234567", "1234567"},
      {Variant(12345678.0f), " 1.234568E+07", "1.234568E+07"},
      {Variant(3.14159265f), " 3.141593", "3.141593"},
      {Variant(-1e-5f), "-1E-05", "-1E-05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plainText);
    EXPECT_EQ(numberText(c.value), c.numberText);
    EXPECT_EQ(c.value.toText(), c.plainText);
    // Appended to a caller's text, the same plain text follows what was there.
    std::string line = "x=";
    AppendPlainText(line, c.value);
    EXPECT_EQ(line, std::string("x=") + c.plainText);
  }
}

// A caller's buffer of kNumberTextSize holds the longest text of any
// precision: the most digits, the widest exponents, a sign. Bytes past the
// text stay as they were.
TEST(NumberText, LongestTextsFitTheCallersBuffer) {
  const double extremes[] = {-1.7976931348623157e308, -4.9406564584124654e-324,
                             -2.2250738585072014e-308, -1.2345678901234567e-5,
                             -0.00012345678901234567, -12345678901234567.0,
                             -1234567890123456.7};
  for (double x : extremes) {
    // Counts above kMaxSignificantDigits are tried too, since they must give the same text as the
    // maximum does.
    for (int digits = 1; digits <= kMaxSignificantDigits + 3; ++digits) {
      // The eight spare bytes and the '#' fill, a character that no number text holds, make a
      // write past the reported length visible.
      char buf[kNumberTextSize + 8];
      std::memset(buf, '#', sizeof buf);
      const size_t n = WriteNumberText(x, digits, buf);
      // The length is capped because this trace is built before the assertion below has checked n;
      // an oversized n would read past buf.
      SCOPED_TRACE(std::string(buf, std::min(n, sizeof buf)));
      ASSERT_LE(n, kNumberTextSize);
      for (size_t i = n; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#');
      EXPECT_EQ(std::string(buf, n), numberText(x, digits));
      if (digits >= kMaxSignificantDigits) {
        double back = 0;
        ASSERT_TRUE(parseNumber(std::string_view(buf, n), back));
        EXPECT_EQ(back, x) << "17 digits give the double back";
        EXPECT_EQ(numberText(x, digits), numberText(x, kMaxSignificantDigits));
      }
    }
  }
}

// The text of a number at any precision is its correctly rounded digits in
// the C library's %G form (a blank for the sign of a positive number):
// whether the digits come from the number's shortest text or from rounding
// its exact value. Numbers as recorders write them (a few digits, read
// back), halfway cases, powers of two and ten and their neighbours, and
// doubles drawn at random over the whole range.
TEST(NumberText, AnyPrecisionGivesTheCorrectlyRoundedDigits) {
  std::vector<double> xs = {754.2544, 0.1, 2.5, 0.125, 1e15, 999999999999999.5, 1e22, 5e-324,
                            9.5, 0.95, 1.7976931348623157e308, 2.2250738585072014e-308};
  for (int e = -30; e <= 30; ++e) {
    const double p = std::pow(10.0, e), t = std::ldexp(1.0, e * 3);
    for (double x : {p, t}) xs.insert(xs.end(), {x, std::nextafter(x, 0.0), std::nextafter(x, 1e308)});
  }
  std::mt19937_64 random(23);
  for (int i = 0; i < 4000; ++i) {
    uint64_t bits = random() & 0x7FEFFFFFFFFFFFFFULL;
    double x = 0;
    std::memcpy(&x, &bits, sizeof x);
    xs.push_back(x);
    char shortText[32];
    std::snprintf(shortText, sizeof shortText, "%.*g", static_cast<int>(1 + random() % 9),
                  std::ldexp(static_cast<double>(random() % 100000), static_cast<int>(random() % 40) - 20));
    xs.push_back(std::strtod(shortText, nullptr));
  }
  for (double x : xs) {
    if (x == 0 || !std::isfinite(x)) continue;
    for (int digits = 1; digits <= kMaxSignificantDigits; ++digits) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%c%.*G", x < 0 ? '-' : ' ', digits, std::fabs(x));
      char exact[40];
      std::snprintf(exact, sizeof exact, "%.17g", x);
      ASSERT_EQ(numberText(x, digits), expected) << exact << " to " << digits << " digits";
      ASSERT_EQ(numberText(-x, digits), std::string("-") + (expected + 1));
    }
  }
}

TEST(NumberText, PlainTextOfOtherTypes) {
  EXPECT_EQ(Variant().toText(), "");
  EXPECT_EQ(Variant(true).toText(), "True");
  EXPECT_EQ(Variant(false).toText(), "False");
  EXPECT_EQ(Variant("  ABC ").toText(), "  ABC ");
  EXPECT_THROW(Variant::array({Variant(1.0)}).toText(), AutomationError);
}

TEST(NumberText, DoublesRoundTripThroughTheirText) {
  // 15 significant digits must read back within a relative 1e-14 over the
  // whole exponent range.
  for (int e = -300; e <= 300; e += 7) {
    // The factor has more than 15 digits, so its text does lose some. The error is judged as a
    // ratio because one absolute bound cannot suit both 1e-300 and 1e300.
    const double x = 1.2345678901234567 * std::pow(10.0, e);
    double back = 0;
    ASSERT_TRUE(parseNumber(numberText(x), back)) << numberText(x);
    EXPECT_NEAR(back / x, 1.0, 1e-14) << numberText(x);
  }
}

TEST(Conversions, WholeNumbersRoundHalfEvenAndOverflow) {
  EXPECT_EQ(Variant(2.5).toInt16(), 2);
  EXPECT_EQ(Variant(3.5).toInt16(), 4);
  EXPECT_EQ(Variant(-2.5).toInt16(), -2);
  EXPECT_EQ(Variant("32767").toInt16(), 32767);
  EXPECT_EQ(Variant(int32_t{-32768}).toInt16(), -32768);
  try {
    // The range applies to the rounded value: 32767.5 is a tie that goes to the even 32768, one
    // above the int16_t maximum.
    Variant(32767.5).toInt16();
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), err::kOverflow);
  }
  EXPECT_THROW(Variant(int32_t{40000}).toInt16(), AutomationError);
  EXPECT_THROW(Variant(3e9).toInt32(), AutomationError);
  EXPECT_EQ(Variant(2147483647.0).toInt32(), 2147483647);
}

TEST(Conversions, TextToNumberUsesPointWhateverTheLocale) {
  EXPECT_DOUBLE_EQ(Variant(" 1.5 ").toDouble(), 1.5);
  EXPECT_DOUBLE_EQ(Variant("-2E+3").toDouble(), -2000.0);
  EXPECT_DOUBLE_EQ(Variant(true).toDouble(), -1.0);
  EXPECT_DOUBLE_EQ(Variant().toDouble(), 0.0);
  // The whole text must be a number: "1.5x" fails on its tail, and "" fails although an empty
  // Variant converts to 0.
  for (const char* bad : {"", "1,5", "abc", "inf", "nan", "1.5x", "--1"}) {
    try {
      Variant(bad).toDouble();
      ADD_FAILURE() << bad;
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), err::kTypeMismatch) << bad;
    }
  }
  int16_t i = 0;
  EXPECT_TRUE(parseInt16("-32768", i));
  EXPECT_FALSE(parseInt16("32768", i));
  EXPECT_FALSE(parseInt16("12 ", i));
  EXPECT_TRUE(Variant("True").toBool());
  EXPECT_FALSE(Variant(int16_t{0}).toBool());
}

TEST(Collection, KeysIgnoreCaseAndRefuseDuplicates) {
  Collection c;
  c.Add("Water", std::string("Water"));
  c.Add("unkeyed");
  c.Add("unkeyed");
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ(c.Item(1), "Water");
  EXPECT_TRUE(c.HasKey("WATER"));
  try {
    c.Add("water", std::string("water"));
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), err::kDuplicateKey);
  }
  // The refused Add must leave the list as it was. Positions run from 1 to Count, so 0 and 4 both
  // raise.
  EXPECT_EQ(c.Count(), 3);
  EXPECT_THROW(c.Item(0), AutomationError);
  EXPECT_THROW(c.Item(4), AutomationError);
}

TEST(Collection, PositionOfIsTheFirstExactMatch) {
  Collection self;  // every item under itself: found through the keys
  for (const char* id : {"METHANE", "Water", "N2"}) self.Add(id, std::string(id));
  EXPECT_EQ(self.PositionOf("Water"), 2);
  EXPECT_EQ(self.PositionOf("N2"), 3);
  EXPECT_EQ(self.PositionOf("WATER"), 0);  // the key matches, the item does not
  EXPECT_EQ(self.PositionOf("CO2"), 0);

  Collection mixed;  // repeated and differently keyed items: walked
  mixed.Add("A", std::string("k1"));
  mixed.Add("B");
  // The key "B" leads to position 3, but the same item already stands at 2, so a key hit alone
  // cannot give the first match.
  mixed.Add("B", std::string("B"));
  EXPECT_EQ(mixed.PositionOf("B"), 2);
  EXPECT_EQ(mixed.PositionOf("A"), 1);
  EXPECT_EQ(mixed.PositionOf("k1"), 0);
}

}  // namespace
}  // namespace qxsim
