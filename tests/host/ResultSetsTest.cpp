/*
 * Checks the containers that carry results, ids and connectivity between reader and host: entries
 * keep the order they were added in, repeats stay, and positions run from 1 to the count. The
 * three result sets go through the same test bodies by way of a table of factories and the
 * IResultSet interface. Positions out of range are checked by turning the raised error into a
 * number. The last test creates the classes by ProgID, which needs registerHostLibrary to have run
 * first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/HostLibrary.h"
#include "platform/AutomationError.h"
#include "platform/ClassRegistry.h"

namespace qxsim::host {
namespace {

// Runs the call and gives the number of the AutomationError it raised, or -1.
int errorNumberOf(const std::function<void()>& call) {
  // Just AutomationError is turned into a number; another exception passes through and fails the
  // test. The -1 lets a caller also assert that a call raised nothing.
  try {
    call();
  } catch (const AutomationError& e) {
    return e.number();
  }
  return -1;
}

// Holds a factory rather than an object, so each test starts from an empty set and no entries pass
// from one test to another.
struct ResultSetKind {
  const char* name;
  std::function<std::shared_ptr<IResultSet>()> make;
};

const ResultSetKind kResultSetKinds[] = {
    {"BlockResultSet", [] { return std::make_shared<BlockResultSet>(); }},
    {"StreamResultSet", [] { return std::make_shared<StreamResultSet>(); }},
    {"ComponentResultSet", [] { return std::make_shared<ComponentResultSet>(); }},
};

TEST(ResultSets, KeepOrderRepeatedNamesAndEveryField) {
  for (const auto& kind : kResultSetKinds) {
    SCOPED_TRACE(kind.name);
    auto set = kind.make();
    set->Add("Temperature", " 300.15", "TEMP");
    set->Add("Pressure", " 101.3");  // two texts: no units, no qualifier
    set->Add("Temperature", " 310", "TEMP", "Vapour");
    // An entry of four empty texts still takes a position, which is why the count is 4.
    set->Add("", "", "", "");

    // Ends the test on a wrong count, before the loop asks for positions that may not exist.
    ASSERT_EQ(set->Count(), 4);
    struct Expected {
      const char *name, *value, *units, *qualifier;
    };
    const Expected expected[] = {{"Temperature", " 300.15", "TEMP", ""},
                                 {"Pressure", " 101.3", "", ""},
                                 {"Temperature", " 310", "TEMP", "Vapour"},
                                 {"", "", "", ""}};
    for (int32_t i = 1; i <= 4; ++i) {
      // Positions start at 1 and the array at 0: item 3 is compared with expected[2], the second
      // Temperature, which must not have replaced the first.
      const auto& e = expected[i - 1];
      auto item = set->Item(i);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->Name(), e.name) << "item " << i;
      EXPECT_EQ(item->Value(), e.value) << "item " << i;
      EXPECT_EQ(item->Units(), e.units) << "item " << i;
      EXPECT_EQ(item->Qualifier(), e.qualifier) << "item " << i;
    }
  }
}


// The texts a writer hands over are the ones the set holds: a long name's
// buffer is the same one, not a copy. Every entry's texts reach one visit,
// in order, as Item gives them, also on a set that only has Item.
TEST(ResultSets, TakeTheTextsOverAndHandThemToOneVisitInOrder) {
  // Overrides Add, Count and Item but not ForEachEntry, so a visit runs the one IResultSet itself
  // provides. It stands for a set class that does not supply its own visit.
  class ItemOnly : public IResultSet {
   public:
    void Add(std::string name, std::string value, std::string units,
             std::string qualifier) override {
      inner_.Add(std::move(name), std::move(value), std::move(units), std::move(qualifier));
    }
    int32_t Count() const override { return inner_.Count(); }
    std::shared_ptr<IResultItem> Item(int32_t position) const override {
      return inner_.Item(position);
    }

   private:
    BlockResultSet inner_;
  };
  std::vector<std::pair<const char*, std::function<std::shared_ptr<IResultSet>()>>> kinds;
  for (const auto& kind : kResultSetKinds) kinds.emplace_back(kind.name, kind.make);
  kinds.emplace_back("a set with only Item", [] { return std::make_shared<ItemOnly>(); });
  for (const auto& [name, make] : kinds) {
    SCOPED_TRACE(name);
    auto set = make();
    // Long enough to lie on the heap in the usual standard libraries, where a move hands the
    // buffer over. A short text is kept inside the string object, so its address would change with
    // each move and the check would fail without a copy.
    std::string longName(200, 'n');
    // Taken before the move and later compared as an address, never read through.
    const char* const buffer = longName.data();
    set->Add(std::move(longName), "1.5", "TEMP", "C1");
    set->Add("b", "2");
    set->Add("b", "", "!RefName", "C2");
    std::vector<std::string> visited;
    const char* held = nullptr;
    set->ForEachEntry([&](const ResultTexts& t) {
      // Set on the first entry alone, which is the one with the long name.
      if (!held) held = t.name.data();
      visited.push_back(t.name + "|" + t.value + "|" + t.units + "|" + t.qualifier);
    });
    std::vector<std::string> viaItem;
    for (int32_t i = 1; i <= set->Count(); ++i) {
      const auto e = set->Item(i);
      viaItem.push_back(e->Name() + "|" + e->Value() + "|" + e->Units() + "|" + e->Qualifier());
    }
    // Compares the two ways of reading with each other; the fixed texts below then make sure that
    // both are not wrong in the same way.
    EXPECT_EQ(visited, viaItem);
    ASSERT_EQ(visited.size(), 3u);
    EXPECT_EQ(visited[0], std::string(200, 'n') + "|1.5|TEMP|C1");
    EXPECT_EQ(visited[2], "b||!RefName|C2");
    // The buffer is compared for the three kinds in the table; the set with only Item has to give
    // equal texts, not the same storage. Converting the name to a string makes this compare
    // characters rather than pointers.
    if (std::string(name) != "a set with only Item") {
      EXPECT_EQ(held, buffer);
    }
  }
}

// Thousands of entries, as a stream with its curves holds: each one stays
// where it was added while the set grows, items taken early still read
// their own entry afterwards, and an item outlives its set.
TEST(ResultSets, ManyEntriesKeepTheirPlacesAndItemsOutliveTheSet) {
  for (const auto& kind : kResultSetKinds) {
    SCOPED_TRACE(kind.name);
    auto set = kind.make();
    constexpr int32_t kCount = 5000;
    std::vector<std::shared_ptr<IResultItem>> early;
    for (int32_t i = 1; i <= kCount; ++i) {
      set->Add("n" + std::to_string(i), std::to_string(i) + std::string(20, 'v'));
      // Takes positions 1, 98, 195 and so on up to 4948, so early[k] belongs to position k * 97 +
      // 1. They are taken while the set is still growing, so storage that moves its entries would
      // leave the first ones stale.
      if (i % 97 == 1) early.push_back(set->Item(i));
    }
    ASSERT_EQ(set->Count(), kCount);
    for (int32_t i = 1; i <= kCount; ++i)
      ASSERT_EQ(set->Item(i)->Name(), "n" + std::to_string(i)) << "position " << i;
    int32_t visited = 0;
    set->ForEachEntry([&](const ResultTexts& t) {
      // Counted up before the comparison, so it equals the position of the entry being visited:
      // the first must hold the value for 1.
      ++visited;
      EXPECT_EQ(t.value, std::to_string(visited) + std::string(20, 'v'));
    });
    EXPECT_EQ(visited, kCount);
    // Drops the test's only reference to the set; the items read below must keep their entries
    // alive themselves.
    set.reset();
    for (size_t k = 0; k < early.size(); ++k)
      EXPECT_EQ(early[k]->Name(), "n" + std::to_string(k * 97 + 1));
  }
}

TEST(ResultSets, ItemOutsideOneToCountIsError9) {
  for (const auto& kind : kResultSetKinds) {
    SCOPED_TRACE(kind.name);
    auto set = kind.make();
    EXPECT_EQ(errorNumberOf([&] { set->Item(1); }), err::kSubscriptOutOfRange) << "empty set";
    set->Add("A", "1");
    set->Add("B", "2");
    // 0 and 3 lie just outside the valid 1 to 2. INT32_MIN catches a range check that first
    // subtracts 1 in 32 bits, which would overflow.
    for (int32_t position : {0, -1, 3, INT32_MIN, INT32_MAX})
      EXPECT_EQ(errorNumberOf([&] { set->Item(position); }), err::kSubscriptOutOfRange)
          << "position " << position;
    EXPECT_EQ(set->Item(2)->Name(), "B");
  }
}

TEST(ResultSets, StreamAddItemHandsBackTheStoredEntry) {
  StreamResultSet set;
  set.Add("First", "1");
  auto item = set.AddItem("MolarFlow", " 12.5", "MOLEFLOW");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Qualifier(), "");
  EXPECT_EQ(set.Count(), 2);
  // Comparing shared pointers compares addresses, so Item must hand out the same object each time
  // and not a new wrapper with equal texts.
  EXPECT_EQ(set.Item(2), item);  // the very entry, not a copy
  set.Add("Last", "3");
  EXPECT_EQ(set.Item(3)->Name(), "Last");
  // Asked again after another Add, since growth must not replace the object the caller already
  // holds.
  EXPECT_EQ(set.Item(2), item);
}

TEST(IdLists, KeepOrderAndRepeatedEntries) {
  StreamIdList streams;
  for (const char* id : {"S3", "S1", "S3"}) streams.Add(id);
  ASSERT_EQ(streams.Count(), 3);
  EXPECT_EQ(streams.Item(1), "S3");
  EXPECT_EQ(streams.Item(2), "S1");
  EXPECT_EQ(streams.Item(3), "S3");

  BlockIdList blocks;
  // The texts are block id, sub id, block type and name, in that order, as the field checks on C1
  // show.
  blocks.Add("F1", "", "Flash", "F1");
  blocks.Add("C1", "", "Column", "C1");
  blocks.Add("F1", "", "Flash", "F1");
  ASSERT_EQ(blocks.Count(), 3);
  const auto c1 = blocks.Item(2);
  EXPECT_EQ(c1.blockId, "C1");
  EXPECT_EQ(c1.subId, "");
  EXPECT_EQ(c1.blockType, "Column");
  EXPECT_EQ(c1.name, "C1");
  EXPECT_EQ(blocks.Item(3).blockId, "F1");

  ComponentIdList components;
  components.Add("METHANE", "2");
  components.Add("WATER", "62");
  ASSERT_EQ(components.Count(), 2);
  EXPECT_EQ(components.Item(1).componentName, "METHANE");
  EXPECT_EQ(components.Item(1).libraryId, "2");
  EXPECT_EQ(components.Item(2).componentName, "WATER");
  EXPECT_EQ(components.Item(2).libraryId, "62");
}

TEST(Connectivity, FeedsAndProductsInOrderAdded) {
  BlockConnectivity conn;
  EXPECT_EQ(conn.BlockId(), "");
  conn.SetBlockId("F1");
  conn.AddStream("S1", "Feed", true, Variant());
  conn.AddStream("S2", "Product", false, Variant());
  conn.AddStream("S3", "Product", false, Variant());
  // A feed added after the products must stay fourth; a list that grouped feeds first would give
  // S1, S0, S2, S3.
  conn.AddStream("S0", "Feed", true, Variant());

  EXPECT_EQ(conn.BlockId(), "F1");
  ASSERT_EQ(conn.Count(), 4);
  const struct {
    const char *id, *kind;
    bool isFeed;
  } expected[] = {{"S1", "Feed", true}, {"S2", "Product", false}, {"S3", "Product", false},
                  {"S0", "Feed", true}};
  for (int32_t i = 1; i <= 4; ++i) {
    const auto c = conn.Item(i);
    EXPECT_EQ(c.streamId, expected[i - 1].id) << i;
    EXPECT_EQ(c.kind, expected[i - 1].kind) << i;
    EXPECT_EQ(c.isFeed, expected[i - 1].isFeed) << i;
  }
}

TEST(IdLists, ItemOutsideOneToCountIsError9) {
  StreamIdList streams;
  BlockIdList blocks;
  ComponentIdList components;
  BlockConnectivity conn;
  // Each row wraps one list's own Add and Item calls, whose arguments differ, so that one loop can
  // test them all. The lambdas refer to the lists declared above, which must outlive the table.
  const struct {
    const char* list;
    std::function<void()> fill;
    std::function<void(int32_t)> item;
  } lists[] = {
      {"StreamIdList", [&] { streams.Add("S1"); }, [&](int32_t p) { streams.Item(p); }},
      {"BlockIdList", [&] { blocks.Add("B1", "", "Flash", "B1"); },
       [&](int32_t p) { blocks.Item(p); }},
      {"ComponentIdList", [&] { components.Add("WATER", "62"); },
       [&](int32_t p) { components.Item(p); }},
      {"BlockConnectivity", [&] { conn.AddStream("S1", "Feed", true, Variant()); },
       [&](int32_t p) { conn.Item(p); }},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.list);
    EXPECT_EQ(errorNumberOf([&] { l.item(1); }), err::kSubscriptOutOfRange) << "empty";
    // Filled only after the empty check, because the same position 1 must fail before this call
    // and succeed after it.
    l.fill();
    EXPECT_EQ(errorNumberOf([&] { l.item(1); }), -1);
    for (int32_t position : {0, -1, 2})
      EXPECT_EQ(errorNumberOf([&] { l.item(position); }), err::kSubscriptOutOfRange)
          << "position " << position;
  }
}

// False both for an object without the interface and for an empty reference, so a createObject
// that returned null would fail the check too. Each instance is a plain function, which lets the
// table below hold it as a pointer.
template <class T>
bool implements(const ObjectRef& o) {
  return std::dynamic_pointer_cast<T>(o) != nullptr;
}

TEST(Registration, EveryProgIdCreatesAFreshObjectOfItsInterface) {
  registerHostLibrary();
  registerHostLibrary();  // a second call changes nothing

  const struct {
    const char* progId;
    bool (*implements)(const ObjectRef&);
  } classes[] = {
      {progid::kBlockResultSet, implements<IBlockResultSet>},
      {progid::kStreamResultSet, implements<IStreamResultSet>},
      {progid::kComponentResultSet, implements<IComponentResultSet>},
      {progid::kStreamIdList, implements<IStreamIdList>},
      {progid::kBlockIdList, implements<IBlockIdList>},
      {progid::kComponentIdList, implements<IComponentIdList>},
      {progid::kBlockConnectivity, implements<IBlockConnectivity>},
      {progid::kRegistryKey, implements<IRegistryKey>},
      {progid::kRegistryRoot, implements<IRegistryRoot>},
  };
  for (const auto& c : classes) {
    SCOPED_TRACE(c.progId);
    ObjectRef first = createObject(c.progId);
    ObjectRef second = createObject(c.progId);
    EXPECT_TRUE(c.implements(first));
    // Both objects are still held here, so different addresses prove two objects; had the first
    // been released, the second could have reused its address.
    EXPECT_NE(first, second);  // one object per request, never a shared one
  }
}

}  // namespace
}  // namespace qxsim::host
