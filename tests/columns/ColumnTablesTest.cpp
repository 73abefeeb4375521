// The column's row tables: no attribute or result name repeated where the
// entries share a name space, and every row reaching the result set, under
// its own name and with its own value, when the column holds everything.
#include <set>

#include "ColumnFixture.h"

namespace qxsim::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Inserts every name, failing for each one already there.
void expectNew(std::set<std::string_view>& seen, std::string_view name, const char* set) {
  EXPECT_TRUE(seen.insert(name).second) << name << " repeated in " << set;
}

TEST(ColumnTables, NoNameRepeatsWhereEntriesShareANameSpace) {
  // One column object answers all three vector tables.
  std::set<std::string_view> columnAttributes;
  for (auto rows : {StageProfileRows(), PumparoundRows(), TrayCompositionRows()})
    for (const ColumnVectorRow& row : rows) expectNew(columnAttributes, row.attribute, "column");

  // Profiles, compositions (with their companions) and stage properties all
  // give Stage(s).name entries.
  std::set<std::string_view> stageNames = {"CompRefName", "CompDbName"};
  for (const ColumnVectorRow& row : StageProfileRows())
    expectNew(stageNames, row.baseName, "Stage");
  for (const ColumnVectorRow& row : TrayCompositionRows())
    expectNew(stageNames, row.baseName, "Stage");
  for (std::string_view p : StagePropertyAttributes()) expectNew(stageNames, p, "Stage");

  std::set<std::string_view> pumparoundNames;
  for (const ColumnVectorRow& row : PumparoundRows())
    expectNew(pumparoundNames, row.baseName, "PumpAround");

  std::set<std::string_view> sizing;
  for (std::string_view a : TraySizingAttributes()) expectNew(sizing, a, "TraySizRat");
}

struct Expected {
  std::string name, value, qualifier;
};

TEST_F(ColumnTest, EveryRowReachesTheResultSetWithItsOwnValue) {
  Json doc;
  Json& c = doc["classes"]["Column"]["C1"];
  c = Json::parse(R"({"NumberOfUnits": 1, "ColumnType": [0], "TopTray": [1], "BtmTray": [1],
                      "NumberOfTrays": 1, "NumberOfPumparounds": 1})");
  std::vector<Expected> expected;
  // Every attribute gets a value of its own, exact in single precision too.
  double next = 0;
  auto value = [&] { return next += 1; };
  auto text = [](double x) { return trimBlanks(numberText(x + 0.5)); };

  auto vectorRows = [&](std::span<const ColumnVectorRow> rows, const std::string& prefix,
                        const std::string& qualifier) {
    for (const ColumnVectorRow& row : rows) {
      const double x = value();
      c[std::string(row.attribute)] = {x + 0.5};
      expected.push_back({prefix + "(1)." + std::string(row.baseName), text(x), qualifier});
    }
  };
  vectorRows(StageProfileRows(), "Stage", "");
  vectorRows(PumparoundRows(), "PumpAround", "");
  vectorRows(TrayCompositionRows(), "Stage", "ETHANE");

  Json& calculated = doc["trays"]["C1"][0];
  calculated["tray"] = 1;
  for (std::string_view p : StagePropertyAttributes()) {
    const double x = value();
    calculated["calculated"]["SrBulkProp"][std::string(p)] = x + 0.5;
    expected.push_back({"Stage(1)." + std::string(p), " " + text(x), ""});
  }
  for (std::string_view a : TraySizingAttributes()) {
    const double x = value();
    doc["classes"]["TraySizRat"]["C1"][std::string(a)] = {x + 0.5};
    expected.push_back({"TraySizRat(1)." + std::string(a), text(x), ""});
  }

  open(doc, {"ETHANE"});
  markLog();
  const std::vector<Entry> entries = blockResults("C1");
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const Entry* found = nullptr;
    for (const Entry& entry : entries)
      if (entry.name == e.name && entry.qualifier == e.qualifier) found = &entry;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value, e.value);
  }
  EXPECT_THAT(logSinceMark(), Not(HasSubstr("can not be accessed")));
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace qxsim::testing
