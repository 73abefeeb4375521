// Every row table of the stream transfers, walked against a stand-in object
// that holds every attribute: no name twice within a set, and every row
// reaches the result set under its name with its own attribute's value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "stream_requests/StreamFixture.h"
#include "streams/HydrocarbonWaterRows.h"
#include "streams/RefineryRows.h"
#include "streams/TwoLiquidRows.h"

namespace qxsim::testing {
namespace {

using ::testing::ElementsAreArray;

// Gives one element for each occurrence after the first: A, B, A gives A, and three times A gives
// A twice. An empty result means that all names differ. Each name is copied into a string, so
// tables of views and lists of strings both work.
template <class Names>
std::vector<std::string> Repeated(const Names& names) {
  std::set<std::string> seen;
  std::vector<std::string> twice;
  for (const auto& n : names)
    if (!seen.insert(std::string(n)).second) twice.push_back(std::string(n));
  return twice;
}

// An object holding each attribute with its own value (1, 2, 3, …), and the
// value text of each attribute.
struct HeldObject {
  // Starts with the open brace, so a length above 1 tells Hold that a comma is needed. Json() adds
  // the closing brace to a copy, and more attributes can still follow.
  std::string json = "{";
  std::map<std::string, std::string> valueOf;
  // The first attribute gets 1.5, the second 2.5 and so on; the number comes from the map size
  // before insertion. Holding a name again changes nothing, so an attribute shared by two tables
  // keeps its value and appears once in the JSON.
  void Hold(const std::string& attribute) {
    const std::string value = std::to_string(valueOf.size() + 1);
    if (!valueOf.emplace(attribute, value).second) return;
    json += (json.size() > 1 ? ", \"" : "\"") + attribute + "\": " + value + ".5";
    valueOf[attribute] = value + ".5";
  }
  std::string Json() const { return json + "}"; }
};

class RowTables : public StreamFixture {};

TEST_F(RowTables, RefineryRowsAllReachTheResultSet) {
  EXPECT_THAT(Repeated(kRefineryRows), ::testing::IsEmpty());
  HeldObject held;
  for (std::string_view a : kRefineryRows) held.Hold(std::string(a));
  Open(R"({"classes": {"SrRefProp": {"S1": )" + held.Json() + "}}}");
  Begin("S1", MakeState(0, "Liq"));
  ASSERT_TRUE(ClassHasResults("S1", "SrRefProp", object_));
  WriteRefineryProperties(object_, *results_);
  // Checks the order as well as the names, so the entries have to follow the table row by row.
  EXPECT_THAT(Names(), ElementsAreArray(kRefineryRows));
  for (const Entry& e : Entries()) EXPECT_EQ(e.value, held.valueOf[e.name]) << e.name;
}

TEST_F(RowTables, HydrocarbonWaterRowsAllReachTheResultSet) {
  // Liquid rows have an attribute to read and a suffix to write under. Both are checked for
  // repeats, since two rows with the same suffix would give two entries of one name even if they
  // read different attributes.
  std::vector<std::string_view> liquidAttributes, liquidSuffixes;
  for (const HydrocarbonLiquidRow& row : kHydrocarbonLiquidRows) {
    liquidAttributes.push_back(row.attribute);
    liquidSuffixes.push_back(row.suffix);
    // The entry is the attribute's own suffix, "Mole" dropped at most.
    EXPECT_TRUE(row.attribute.starts_with("HCLiq") && row.attribute.ends_with(row.suffix))
        << row.attribute << " / " << row.suffix;
  }
  for (const auto& set :
       {Repeated(kHydrocarbonTotalRows), Repeated(kHydrocarbonVapourRows),
        Repeated(liquidAttributes), Repeated(liquidSuffixes), Repeated(kDecantedWaterRows)})
    EXPECT_THAT(set, ::testing::IsEmpty());
  EXPECT_EQ(std::count(kDecantedWaterRows.begin(), kDecantedWaterRows.end(), kDecantedWaterRate),
            1);

  // One object holds the attributes of all four tables, so every mode below runs against the same
  // data and only the mode decides what is written.
  HeldObject held;
  for (std::string_view a : kHydrocarbonTotalRows) held.Hold(std::string(a));
  for (std::string_view a : kHydrocarbonVapourRows) held.Hold(std::string(a));
  for (std::string_view a : liquidAttributes) held.Hold(std::string(a));
  for (std::string_view a : kDecantedWaterRows) held.Hold(std::string(a));
  Open(R"({"classes": {"SrDecProp": {"S1": )" + held.Json() + "}}}");

  // An empty liquidWord means that the mode writes no liquid rows; otherwise it is what stands
  // before the suffix in their entry names.
  struct Row {
    int16_t mode;
    const char* liquidWord;
    size_t water;  // decanted-water rows written
  };
  // Mode 1 writes the liquid rows but no decanted water, mode 3 writes the liquid under another
  // word and all water rows, and mode 2 writes no liquid and a single water row. The total and
  // vapour rows come in every mode.
  for (const Row& row :
       {Row{1, "HCLiq", 0}, Row{3, "HCTotLiq", kDecantedWaterRows.size()}, Row{2, "", 1}}) {
    SCOPED_TRACE(row.mode);
    // Begun again for each mode, so that the entries counted below come from this mode alone.
    Begin("S1", MakeState(row.mode, "Liq"));
    WriteHydrocarbonWaterProperties("S1", object_, *results_, Context().stream);
    const size_t liquid = *row.liquidWord ? kHydrocarbonLiquidRows.size() : 0;
    const auto entries = Entries();
    ASSERT_EQ(entries.size(),
              kHydrocarbonTotalRows.size() + kHydrocarbonVapourRows.size() + liquid + row.water);
    EXPECT_THAT(Repeated(Names()), ::testing::IsEmpty());
    // Traces each entry back to the attribute it was read from. Most entries bear the attribute's
    // own name; a liquid entry is the mode's word plus a suffix, and the table gives the attribute
    // for that suffix.
    for (const Entry& e : entries) {
      std::string attribute = e.name;
      for (const HydrocarbonLiquidRow& r : kHydrocarbonLiquidRows)
        if (*row.liquidWord && e.name == row.liquidWord + std::string(r.suffix))
          attribute = std::string(r.attribute);
      // Stops before the look-up by operator[], which would add an empty value for an unknown
      // name.
      ASSERT_TRUE(held.valueOf.count(attribute)) << e.name;
      EXPECT_EQ(e.value, held.valueOf[attribute]) << e.name;
    }
  }
}

TEST_F(RowTables, LiquidPhaseRowsAllReachTheResultSetForBothPhases) {
  std::vector<std::string_view> suffixes;
  std::vector<double PhaseValues::*> stores;
  for (const LiquidPhaseRow& row : kLiquidPhaseRows) {
    suffixes.push_back(row.suffix);
    // A row either keeps the value it reads or is computed, not both.
    EXPECT_FALSE(row.store && row.calc) << row.suffix;
    // Rows that store nothing are passed over, as two null member pointers are equal and would be
    // reported as a clash.
    if (!row.store) continue;
    // No value stored by two rows.
    for (auto earlier : stores) EXPECT_NE(earlier, row.store) << row.suffix;
    stores.push_back(row.store);
  }
  EXPECT_THAT(Repeated(suffixes), ::testing::IsEmpty());

  // Only rows that are read are held; computed ones must come from the transfer. L1 and L2
  // attributes get different numbers, so a value taken from the wrong phase shows up.
  HeldObject held;
  for (const char* prefix : {"L1", "L2"})
    for (const LiquidPhaseRow& row : kLiquidPhaseRows)
      if (!row.calc) held.Hold(prefix + std::string(row.suffix));
  Open(R"({"classes": {
      "CompIn": {"1": {}}, "CompCalc": {"1": {"ComponentId": ["H2"], "MolWeight": [2.0]}},
      "StreamLLE": {"S1": {"L1Fraction": 0.5, "L2Fraction": 0.5, "L1Enthalpy": 1.0,
                           "L2Enthalpy": 2.0, "L1Composition": [1.0], "L2Composition": [1.0]}},
      "SrLLEProp": {"S1": )" +
       held.Json() + "}}}");
  Begin("S1", MakeState(4, "Liq"));
  WriteTwoLiquidProperties("S1", object_, *results_);

  std::vector<std::string> expected, phaseRows;
  // The first phase's rows all come before the second's. Computed rows are expected too: the held
  // values are all above 0, so no division is suppressed.
  for (const char* prefix : {"L1", "L2"})
    for (const LiquidPhaseRow& row : kLiquidPhaseRows)
      expected.push_back(prefix + std::string(row.suffix));
  const std::set<std::string> rowNames(expected.begin(), expected.end());
  for (const Entry& e : Entries()) {
    // Fractions, compositions and component rates are written by the same transfer but are not
    // rows of the table.
    if (!rowNames.count(e.name)) continue;
    phaseRows.push_back(e.name);
    // A computed row has no held value, so for it only presence and place are checked.
    if (held.valueOf.count(e.name)) {
      EXPECT_EQ(e.value, held.valueOf[e.name]) << e.name;
    }
  }
  EXPECT_EQ(phaseRows, expected);
}

}  // namespace
}  // namespace qxsim::testing
