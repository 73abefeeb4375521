// A walk over every row table of the unit transfers: no attribute is read
// twice and no entry name repeats within a block's set, every row reaches
// the result set when the block's object holds every attribute, each
// routine logs under its own tag, and a failing row leaves the others in
// place because the object comes back under that tag.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "BlocksFixture.h"
#include "blocks/BlockKinds.h"
#include "reader/SimClasses.h"
#include "platform/Variant.h"

namespace qxsim::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// The kinds whose transfer is rows alone; the columns have tests of their own.
std::vector<BlockKind> RowKinds() {
  std::vector<BlockKind> out;
  for (const BlockKind& kind : BlockKinds())
    if (kind.rows) out.push_back(kind);
  return out;
}

// Every vector in the walk holds two items.
constexpr int kItems = 2;

struct Walk {
  std::string object;                  // JSON members of the block object
  std::vector<std::string> entries;    // "name|value" expected, in row order
  std::vector<std::string> repeated;   // attributes read more than once
};

// Each row gets values of its own, so an entry shows which row wrote it.
Walk walkRows(std::span<const BlockRow> rows) {
  Walk w;
  std::set<std::string_view> seen;
  int k = 0;
  for (const BlockRow& row : rows) {
    ++k;
    const std::string attribute(row.attribute);
    if (!seen.insert(row.attribute).second) {
      w.repeated.push_back(attribute);
      continue;  // the stand-in refuses a repeated member
    }
    if (!w.object.empty()) w.object += ", ";
    w.object += "\"" + attribute + "\": ";
    if (row.kind == RowKind::Scalar) {
      w.object += std::to_string(k) + ".5";
      w.entries.push_back(attribute + "|" + std::to_string(k) + ".5");
      continue;
    }
    w.object += "[" + std::to_string(k) + ".25, " + std::to_string(k) + ".75]";
    const std::string base = row.baseName.empty() ? attribute : std::string(row.baseName);
    const std::string head = row.prefix.empty() ? "" : std::string(row.prefix);
    for (int i = 1; i <= kItems; ++i) {
      const std::string name = head.empty() ? base + "(" + std::to_string(i) + ")"
                                            : head + "(" + std::to_string(i) + ")." + base;
      w.entries.push_back(name + "|" + std::to_string(k) + (i == 1 ? ".25" : ".75"));
    }
  }
  return w;
}

std::vector<std::string> nameValues(const IResultSet& results) {
  std::vector<std::string> out;
  for (int32_t i = 1; i <= results.Count(); ++i)
    out.push_back(results.Item(i)->Name() + "|" + results.Item(i)->Value());
  return out;
}

using RowTables = BlocksFixture;

TEST_F(RowTables, EveryRowReachesTheResultSetOnceUnderItsRoutinesTag) {
  for (const BlockKind& t : RowKinds()) {
    SCOPED_TRACE(t.className);
    const std::string cls(t.className);
    const std::string tag(t.logTag);
    const Walk w = walkRows(t.rows());
    EXPECT_THAT(w.repeated, ::testing::IsEmpty()) << "attributes read twice";

    ASSERT_NO_FATAL_FAILURE(
        open(R"({"classes": {")" + cls + R"(": {"B1": {)" + w.object + "}}}}"));
    auto rs = results("B1");
    ASSERT_NE(rs, nullptr);
    const auto got = nameValues(*rs);
    EXPECT_THAT(got, ElementsAreArray(w.entries));
    const auto names = entryNames(*rs);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size())
        << "entry names repeat";

    const std::string log = requestLog();
    EXPECT_THAT(log, Not(HasSubstr("can not be accessed")));
    // One writer line per entry, all under the routine's own tag.
    EXPECT_EQ(occurrences(log, " " + tag + "::"), got.size());
    EXPECT_EQ(occurrences(log, "::"), got.size());
  }
}

// A writer that fails activates the object again under its log tag; when
// that tag names the block's class the rest of the rows still arrive.
TEST_F(RowTables, AFailingRowLeavesTheOthersInPlace) {
  for (const BlockKind& t : RowKinds()) {
    SCOPED_TRACE(t.className);
    const std::string cls(t.className);
    const auto rows = t.rows();
    const Walk w = walkRows(rows);
    const std::string first(rows.front().attribute);
    const std::string fault = R"({"call": "GetAttributeUOM", "class": ")" + cls +
                              R"(", "id": "B1", "attribute": ")" + first + "\"}";

    ASSERT_NO_FATAL_FAILURE(open(R"({"classes": {")" + cls + R"(": {"B1": {)" + w.object +
                                 R"(}}}, "faults": {"object": [)" + fault + "]}}"));
    std::shared_ptr<IBlockResultSet> rs;
    ASSERT_NO_THROW(rs = results("B1"));
    ASSERT_NE(rs, nullptr);
    const size_t firstEntries = rows.front().kind == RowKind::Scalar ? 1 : kItems;
    EXPECT_THAT(nameValues(*rs),
                ElementsAreArray(w.entries.begin() + static_cast<std::ptrdiff_t>(firstEntries),
                                 w.entries.end()));
    const std::string log = requestLog();
    EXPECT_EQ(occurrences(log, "The attribute (" + first + ") for object B1 defined on " +
                                   toUpperAscii(cls) + " can not be accessed"),
              1u);
    EXPECT_EQ(occurrences(log, "Function=\"ActivateObject\" ClassName=\"" + cls + "\" Name=\"B1\""),
              2u)
        << "activated by the dispatch and once more after the failure";
  }
}

// The registry is the one list of kinds: the catalogue lists its classes in
// its order, each class once, every kind has exactly one of rows and
// routine, and only the registry's classes dispatch.
TEST(BlockRegistry, CatalogueAndDispatchFollowTheRegistry) {
  const auto kinds = BlockKinds();
  const SimClasses catalogue;
  ASSERT_EQ(catalogue.Blocks().Count(), static_cast<int32_t>(kinds.size()));
  std::set<std::string_view> classes;
  for (size_t i = 0; i < kinds.size(); ++i) {
    const BlockKind& kind = kinds[i];
    SCOPED_TRACE(std::string(kind.className));
    EXPECT_EQ(catalogue.Blocks().Item(static_cast<int32_t>(i + 1)), kind.className);
    EXPECT_TRUE(classes.insert(kind.className).second) << "class listed twice";
    EXPECT_NE(kind.rows == nullptr, kind.routine == nullptr) << "rows or routine, not both";
    EXPECT_EQ(FindBlockKind(kind.className), &kind);
    EXPECT_FALSE(kind.logTag.empty());
  }
  EXPECT_EQ(FindBlockKind("Stream"), nullptr);
  EXPECT_EQ(FindBlockKind("pump"), nullptr) << "class names are exact";
}

// The runner itself, with the row forms the unit tables do not use: a base
// name and a prefix, and a prefix given with no base name.
TEST_F(RowTables, RunnerNamesVectorItemsByBaseNameAndPrefix) {
  constexpr std::array<BlockRow, 4> kRows = {
      ScalarRow("Duty"),
      VectorRow("Pressures", "Pressure", "Stage"),
      VectorRow("Temps", {}, "Tray"),
      VectorRow("Rates", "Rate"),
  };
  ASSERT_NO_FATAL_FAILURE(open(R"({"classes": {"Column": {"T1": {
      "Duty": 1.5, "Pressures": [10.5, 11.5], "Temps": [300.5], "Rates": [2.5, 3.5]}}}})"));
  Context().currentObjectId = "T1";
  SimObjectRef object = reader_->Database()->ActivateObject("Column", "T1");
  ASSERT_NE(object, nullptr);
  auto rs = createObjectAs<IBlockResultSet>(progid::kBlockResultSet);
  WriteBlockRows(kRows, object, *rs, "Column");
  EXPECT_THAT(nameValues(*rs),
              ElementsAre("Duty|1.5", "Stage(1).Pressure|10.5", "Stage(2).Pressure|11.5",
                          "Tray(1).Temps|300.5", "Rate(1)|2.5", "Rate(2)|3.5"));
}

}  // namespace
}  // namespace qxsim::testing
