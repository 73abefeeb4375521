// Missing-value tests, value text and indexed result names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/AutomationError.h"
#include "transfer/AttributeWriters.h"

namespace qxsim {
namespace {

// A value, the type word it is judged under, and whether it must count as missing. The same value
// can differ by word: -1E+35 is missing as REAL but ordinary text as STRING.
struct EmptyCase {
  const char* label;
  Variant value;
  const char* dataType;
  bool missing;
};

TEST(IsEmptyValue, SentinelsEmptyValuesAndTypeWords) {
  // The sentinels are upper bounds, not single values: under INTEGER anything at or below
  // -2111111111 is missing, under REAL and DOUBLE anything at or below -1E+35. Under STRING only
  // empty values count, and blanks are a value. Any other type word makes even 5.0 missing.
  const EmptyCase cases[] = {
      {"empty REAL", Variant(), "REAL", true},
      {"empty STRING", Variant(), "STRING", true},
      {"empty INTEGER", Variant(), "INTEGER", true},
      {"integer above sentinel", Variant(int32_t{-2111111110}), "INTEGER", false},
      {"integer at sentinel", Variant(int32_t{-2111111111}), "INTEGER", true},
      {"integer below sentinel", Variant(int32_t{-2111111112}), "INTEGER", true},
      {"16-bit zero", Variant(int16_t{0}), "INTEGER", false},
      {"double at sentinel under INTEGER", Variant(-2111111111.0), "INTEGER", true},
      {"real at sentinel", Variant(-1E+35), "REAL", true},
      {"real below sentinel", Variant(-1E+36), "REAL", true},
      {"real just above sentinel", Variant(-9.99E+34), "REAL", false},
      {"single sentinel", Variant(-1E+35f), "REAL", true},
      {"double at sentinel", Variant(-1E+35), "DOUBLE", true},
      {"ordinary double", Variant(300.15), "DOUBLE", false},
      {"zero real", Variant(0.0), "REAL", false},
      {"numeric text compares as a number", Variant("-1E+35"), "REAL", true},
      {"numeric text above sentinel", Variant("12.5"), "REAL", false},
      {"type word in lower case", Variant(-1E+35), "real", true},
      {"empty text", Variant(""), "STRING", true},
      {"blank text is a value", Variant("  "), "STRING", false},
      {"text", Variant("ABC"), "STRING", false},
      {"a sentinel number is text under STRING", Variant(-1E+35), "STRING", false},
      {"unit word", Variant(5.0), "UOM", true},
      {"unrecorded type word", Variant(5.0), "", true},
      {"unknown word", Variant("ABC"), "BOOLEAN", true},
      {"null", Variant::null(), "REAL", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh copy for each case, because the call writes to its second argument; that needs a
    // string variable and not the literal.
    std::string dataType = c.dataType;
    EXPECT_EQ(IsEmptyValue(c.value, dataType), c.missing);
    EXPECT_EQ(dataType, toUpperAscii(c.dataType));  // upper-cased in the caller's variable
  }
}

TEST(IsEmptyValue, TextThatIsNoNumberUnderANumberTypeRaises) {
  for (const char* type : {"INTEGER", "REAL", "DOUBLE"}) {
    SCOPED_TRACE(type);
    std::string dataType = type;
    // Caught by hand because the error's number is checked as well as its type. The line after the
    // call is reached only if nothing was raised.
    try {
      IsEmptyValue(Variant("n/a"), dataType);
      ADD_FAILURE() << "no error";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), err::kTypeMismatch);
    }
  }
}

// The one rule by which a value becomes a number to compute with, or none.
TEST(PresentNumber, MissingValuesAndNumbersOfEveryType) {
  // No number in the last field means that the value must count as missing.
  struct Case {
    const char* label;
    Variant value;
    std::optional<double> number;
  };
  // No type word is passed here, so the value's own type picks the sentinel. Text is measured
  // against the real one only. Doubles are rounded to 15 digits and singles to 7: 0.1 + 0.2 is
  // stored as 0.30000000000000004 and must come back as 0.3, and 28.286f must come back as the
  // double 28.286.
  const Case cases[] = {
      {"empty", Variant(), std::nullopt},
      {"null", Variant::null(), std::nullopt},
      {"empty text", Variant(""), std::nullopt},
      {"blank text", Variant("   "), std::nullopt},
      {"number text", Variant("12.5"), 12.5},
      {"sentinel as text", Variant("-1E+35"), std::nullopt},
      {"text below the real sentinel", Variant("-3E+36"), std::nullopt},
      // Text has no integer type: the integer marker as text is a number.
      {"integer sentinel as text", Variant("-2111111111"), -2111111111.0},
      {"double", Variant(300.15), 300.15},
      {"double at the sentinel", Variant(-1E+35), std::nullopt},
      {"double just above the sentinel", Variant(-9.99E+34), -9.99E+34},
      // The digits a trace keeps, so recording and replay agree.
      {"double beyond 15 digits", Variant(0.1 + 0.2), 0.3},
      {"single at its shown digits", Variant(28.286f), 28.286},
      {"single sentinel", Variant(-1E+35f), std::nullopt},
      {"16-bit integer", Variant(int16_t{-7}), -7.0},
      {"32-bit integer above the sentinel", Variant(int32_t{-2111111110}), -2111111110.0},
      {"32-bit integer at the sentinel", Variant(int32_t{-2111111111}), std::nullopt},
      {"32-bit integer below the sentinel", Variant(int32_t{-2111111112}), std::nullopt},
      {"zero", Variant(0.0), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Compares exactly, without a tolerance, so a result that still carried binary noise would
    // fail.
    EXPECT_EQ(PresentNumber(c.value), c.number);
  }
}

TEST(PresentNumber, TextThatIsNoNumberRaisesTypeMismatch) {
  try {
    PresentNumber(Variant("n/a"));
    ADD_FAILURE() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), err::kTypeMismatch);
    // The message must quote the text that could not be read, so a user can find it in the input.
    EXPECT_THAT(e.what(), ::testing::HasSubstr("n/a"));
  }
}

struct TextCase {
  const char* dataType;
  Variant value;
  const char* text;
};

TEST(StringizeValue, NumberTextWithoutBlanksAndTrimmedText) {
  // Number text drops trailing zeros, turns -0.0 into 0 and writes exponents with a sign and at
  // least two digits, as in 1E-05. Fifteen digits are kept, so 1234567890123456 is rounded to
  // 1.23456789012346E+15. STRING trims the outer blanks and leaves the inner ones alone.
  const TextCase cases[] = {
      {"REAL", Variant(300.0), "300"},
      {"REAL", Variant(300.15), "300.15"},
      {"REAL", Variant(-2.5), "-2.5"},
      {"REAL", Variant(0.00001), "1E-05"},
      {"REAL", Variant(1.5E+20), "1.5E+20"},
      {"REAL", Variant(0.5), "0.5"},
      {"REAL", Variant(-0.0), "0"},
      {"REAL", Variant(0.1f), "0.1"},  // a single keeps 7 digits, not its binary noise
      {"DOUBLE", Variant(1234567890123456.0), "1.23456789012346E+15"},
      {"INTEGER", Variant(int16_t{42}), "42"},
      {"INTEGER", Variant(int32_t{-2111111110}), "-2111111110"},
      {"REAL", Variant(" 12.50 "), "12.5"},  // numeric text gets number text
      {"STRING", Variant("  ABC "), "ABC"},
      {"STRING", Variant("A  B"), "A  B"},
      {"STRING", Variant(300.15), "300.15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dataType) + " " + c.text);
    EXPECT_EQ(StringizeValue(c.dataType, "", c.value), c.text);
    EXPECT_EQ(StringizeValue(c.dataType, "TEMP", c.value), c.text);  // the unit plays no part
  }
}

TEST(StringizeValue, ValueWithoutNumberTextRaises) {
  // Three ways to have no text: words under a number type, an array under a number type, and an
  // array under STRING, where ordinary text would pass.
  EXPECT_THROW(StringizeValue("REAL", "", Variant("abc")), AutomationError);
  EXPECT_THROW(StringizeValue("DOUBLE", "", Variant::array({Variant(1.0)})), AutomationError);
  EXPECT_THROW(StringizeValue("STRING", "", Variant::array({Variant("a")})), AutomationError);
}

// The arguments of IndexedName in call order, then the name expected. The index counts from 0.
struct NameCase {
  const char* attribute;
  const char* baseName;
  int16_t index;
  const char* prefix;
  bool prefixed;
  const char* name;
};

TEST(IndexedName, ItemNumberIsIndexPlusOne) {
  // A base name replaces the attribute when it is not empty. The item number goes to the prefix if
  // one is used, and otherwise to the name itself, so Temperature(2) keeps its own number behind
  // HotSideCurves(1). A prefix takes part only when it is not empty and the flag is set. The index
  // 32767 is the largest a 16-bit integer holds, so the sum has to be formed in a wider type to
  // give 32768 and not a negative number.
  const NameCase cases[] = {
      {"Pressure", "", 4, "Stage", true, "Stage(5).Pressure"},
      {"Pressure", "", 4, "Stage", false, "Pressure(5)"},  // prefix ignored without the flag
      {"Pressure", "", 4, "", true, "Pressure(5)"},        // flag ignored without a prefix
      {"Pressure", "", 0, "", false, "Pressure(1)"},
      {"attr", "", 2, "", false, "attr(3)"},
      {"Temperature", "HotSideCurves", 1, "", false, "HotSideCurves(2)"},
      {"Temperature", "Temperature(2)", 0, "HotSideCurves", true,
       "HotSideCurves(1).Temperature(2)"},
      {"Pressure", "", 32767, "", false, "Pressure(32768)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IndexedName(c.attribute, c.baseName, c.index, c.prefix, c.prefixed), c.name);
  }
}

}  // namespace
}  // namespace qxsim
