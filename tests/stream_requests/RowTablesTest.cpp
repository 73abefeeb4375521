// The row tables of the stream conditions, the bulk and phase properties and
// the liquid totals, checked for copy-and-paste faults: a name repeated
// within a set, a computed row without its formula, a zero list that names
// other results than the rows it stands in for, and a row that never
// reaches the result set when the stream's objects hold every attribute.
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "StreamFixture.h"
#include "streams/BulkPropertyRows.h"
#include "streams/StreamRows.h"

namespace qxsim::testing {
namespace {

using ::testing::IsEmpty;
using json = nlohmann::ordered_json;

template <class Names>
std::vector<std::string> repeated(const Names& names) {
  std::map<std::string, int> seen;
  std::vector<std::string> out;
  for (const auto& n : names)
    if (++seen[std::string(n)] == 2) out.push_back(std::string(n));
  return out;
}

template <size_t N>
std::vector<std::string_view> rowNames(const std::array<BulkRow, N>& rows) {
  std::vector<std::string_view> out;
  for (const BulkRow& r : rows) out.push_back(r.name);
  return out;
}

// Names of the entries each table gives a stream in phase mode 3 (both
// liquids, prefix "Liq") when every attribute has a value.
std::vector<std::string> conditionEntries() {
  std::vector<std::string> out;
  for (const auto& r : kStateRows) out.emplace_back(r.attribute);
  for (const auto& r : kLiquidPhases) out.emplace_back(r.attribute);
  for (const auto& r : kEnergyRows) out.emplace_back(r.attribute);
  out.emplace_back(kTotalEnthalpyRate);
  return out;
}

std::vector<std::string> bulkEntries() {
  std::vector<std::string> out;
  for (const auto& r : kBulkRows) out.emplace_back(r.name);
  out.emplace_back(kVapourRateAttribute);
  for (const auto& r : kVapourRows) out.emplace_back(r.name);
  out.emplace_back(kFirstLiquidRateResult);
  for (const auto& r : kLiquidRows) out.push_back("Liq" + std::string(r.name));
  return out;
}

std::vector<std::string> liquidRateEntries() {
  std::vector<std::string> out;
  for (const auto& r : kLiquidRates) out.push_back("Liq" + std::string(r.suffix));
  return out;
}

TEST(StreamRowTables, NoNameRepeatsWithinASet) {
  EXPECT_THAT(repeated(conditionEntries()), IsEmpty()) << "Stream";
  EXPECT_THAT(repeated(bulkEntries()), IsEmpty()) << "SrBulkProp";
  EXPECT_THAT(repeated(kLiquidZeroNames), IsEmpty()) << "liquid zero rows";
  EXPECT_THAT(repeated(liquidRateEntries()), IsEmpty()) << "liquid totals";
  std::vector<std::string> wholeStream = conditionEntries();
  for (const auto& n : bulkEntries()) wholeStream.push_back(n);
  for (const auto& n : liquidRateEntries()) wholeStream.push_back(n);
  EXPECT_THAT(repeated(wholeStream), IsEmpty()) << "one stream's entries";
}

TEST(StreamRowTables, ComputedRowsHaveAFormulaAndScalarRowsNone) {
  auto check = [](std::string_view set, auto const& rows) {
    for (const BulkRow& r : rows) {
      SCOPED_TRACE(std::string(set) + " " + std::string(r.name));
      if (r.kind == BulkRowKind::Scalar) {
        EXPECT_EQ(r.formula, nullptr);
      } else {
        EXPECT_NE(r.formula, nullptr);
        EXPECT_EQ(r.keep, nullptr);
        EXPECT_EQ(r.store, nullptr);
      }
    }
  };
  check("bulk", kBulkRows);
  check("vapour", kVapourRows);
  check("liquid", kLiquidRows);
}

// Without liquid a stream gets "0.0" under every name a liquid stream gets
// from the liquid rows and the liquid totals, the mole rate aside (that one
// comes only with both liquids).
TEST(StreamRowTables, LiquidZeroRowsNameWhatALiquidStreamGets) {
  std::set<std::string> withLiquid;
  for (const auto& r : kLiquidRows) withLiquid.emplace(r.name);
  for (const auto& r : kLiquidRates)
    if (r.suffix != "MoleRate") withLiquid.emplace(r.suffix);
  const std::set<std::string> zero(kLiquidZeroNames.begin(), kLiquidZeroNames.end());
  EXPECT_EQ(zero, withLiquid);
}

// Every attribute the tables read, each with its own positive value.
json everyAttributeRun() {
  double next = 1.5;
  auto value = [&] { return next += 1.25; };
  json stream = json::object();
  for (const auto& r : kStateRows) stream[std::string(r.attribute)] = value();
  stream["LiquidFraction"] = 0.4;
  stream["WaterFraction"] = 0.3;
  for (const auto& r : kEnergyRows) stream[std::string(r.attribute)] = value();
  stream["StreamThermoMethod"] = "SRK";
  json bulk = json::object();
  for (const auto& r : kBulkRows)
    if (r.kind != BulkRowKind::Calculated) bulk[std::string(r.name)] = value();
  bulk[std::string(kVapourRateAttribute)] = value();
  for (const auto& r : kVapourRows)
    if (r.kind != BulkRowKind::Calculated) bulk[std::string(r.name)] = value();
  bulk[std::string(kFirstLiquidRateAttribute)] = value();
  for (const auto& r : kLiquidRows)
    if (r.kind != BulkRowKind::Calculated)
      bulk[std::string(kLiquidAttributePrefix) + std::string(r.name)] = value();

  // S2: the same stream without vapour and without liquid.
  json none = stream;
  none["LiquidFraction"] = 0.0;
  none["WaterFraction"] = 0.0;
  json noPhases = bulk;
  noPhases[std::string(kVapourRateAttribute)] = 0.0;
  json run = {{"classes",
               {{"StreamIn", {{"S1", {{"StreamName", "FEED"}}}}},
                {"Stream", {{"S1", stream}, {"S2", none}}},
                {"SrBulkProp", {{"S1", bulk}, {"S2", noPhases}}}}}};
  return run;
}

class EveryAttribute : public StreamFixture {};

TEST_F(EveryAttribute, EveryRowReachesTheResultSetOnce) {
  Open(everyAttributeRun().dump());
  const std::vector<Entry> got = Results("S1");
  const std::vector<std::string> names = namesOf(got);
  EXPECT_THAT(repeated(names), IsEmpty());
  for (const auto& set : {conditionEntries(), bulkEntries(), liquidRateEntries()})
    for (const std::string& n : set) EXPECT_TRUE(HasEntry(got, n)) << n;
  EXPECT_TRUE(HasEntry(got, "StreamName"));
}

TEST_F(EveryAttribute, EveryZeroRowReachesTheResultSetOnce) {
  Open(everyAttributeRun().dump());
  const std::vector<Entry> got = Results("S2");
  EXPECT_THAT(repeated(namesOf(got)), IsEmpty());
  for (const BulkRow& r : kVapourRows) {
    const Entry e = EntryNamed(got, std::string(r.name));
    EXPECT_EQ(e.value, "0.0") << r.name;
  }
  for (std::string_view n : kLiquidZeroNames) {
    const Entry e = EntryNamed(got, "Liq" + std::string(n));
    EXPECT_EQ(e.value, "0.0") << n;
  }
}

}  // namespace
}  // namespace qxsim::testing
