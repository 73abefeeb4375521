// The walk over an open reader: what it asks, in which order, and how it
// carries on past requests that raise.
#include <gtest/gtest.h>

#include <sstream>

#include "tool/FakeReader.h"
#include "qxsimread/Dump.h"
#include "qxsimread/Progress.h"

namespace qxsim::tool {
namespace {

using testing::FakeReader;

// The run shared by the tests below. Objects without an entry in results, such as C2 or B2, are
// still listed and asked for, so the walk also meets empty answers. Changing an object here
// changes the expected calls and selections further down.
FakeReader smallRun() {
  FakeReader r;
  r.components = {{"C1", "1001"}, {"C2", "1002"}};
  r.streams = {"S1", "S2"};
  // B1 exists under two classes: a host asks for it once per listing.
  r.blocks = {{"B1", "Flash"}, {"B2", "Column"}, {"B1", "SideColumn"}};
  r.results["C1"] = {{"MolWeight", " 16.043", "MW", ""}};
  r.results["S1"] = {{"Temperature", " 300", "TEMP", ""}};
  r.results["B1"] = {{"Pressure", " 101.3", "PRES", ""}};
  r.feeds["B1"] = {"S1"};
  r.products["B1"] = {"S2"};
  return r;
}

// The expected calls are compared as one exact sequence, so an extra, missing or reordered request
// fails the test. Each list is asked for right before its own objects, and a block's connectivity
// directly after its results. Block requests carry the class, which is what tells the two B1
// entries apart.
TEST(DumpWalk, AsksRunDataThenComponentsStreamsAndBlocksInHostOrder) {
  FakeReader r = smallRun();
  std::ostringstream err;
  Diagnostics diag{err};
  const DumpResult d = collectResults(r, Selection{}, diag);

  const std::vector<std::string> expected = {
      "RunName", "RunDate", "RunDescription",
      "ComponentIDs", "ComponentResults C1", "ComponentResults C2",
      "StreamIDS", "StreamResults S1", "StreamResults S2",
      "BlockIDS",
      "BlockResults B1||Flash", "Connectivity B1|Flash|",
      "BlockResults B2||Column", "Connectivity B2|Column|",
      "BlockResults B1||SideColumn", "Connectivity B1|SideColumn|"};
  EXPECT_EQ(r.calls, expected);
  EXPECT_EQ(diag.failures, 0);
  EXPECT_EQ(err.str(), "");

  ASSERT_EQ(d.blocks.size(), 3u);
  EXPECT_EQ(d.blocks[2].blockClass, "SideColumn");
  // Connectivity lists products before feeds here; the dump splits by kind.
  EXPECT_EQ(d.blocks[0].feeds, std::vector<std::string>{"S1"});
  EXPECT_EQ(d.blocks[0].products, std::vector<std::string>{"S2"});
  EXPECT_EQ(d.components[0].libraryId, "1001");
  EXPECT_EQ(d.run.description, "Desc");
}

// Covers two kinds of failure: those in raising are reported with an error number, those in
// raisingStd with their message alone. Both must be caught around the single request, since a
// wider catch would lose the objects that follow it.
TEST(DumpWalk, ReportsEachFailingRequestWithItsIdentifierAndGoesOn) {
  FakeReader r = smallRun();
  r.raising = {"StreamResults S1", "Connectivity B2"};
  r.raisingStd = {"ComponentResults C2"};
  std::ostringstream err;
  Diagnostics diag{err};
  const DumpResult d = collectResults(r, Selection{}, diag);

  // Three requests raise and each counts once; the failure of B2's connectivity is counted
  // separately from its results, which succeed.
  EXPECT_EQ(diag.failures, 3);
  const std::string e = err.str();
  EXPECT_NE(e.find("stream S1: error 91: Object not set"), std::string::npos) << e;
  EXPECT_NE(e.find("connectivity of block B2: error 91"), std::string::npos) << e;
  EXPECT_NE(e.find("component C2: bad things"), std::string::npos) << e;
  // Every object is still in the dump, the failed ones without results, and
  // the requests after each failure were made.
  ASSERT_EQ(d.streams.size(), 2u);
  EXPECT_TRUE(d.streams[0].results.empty());
  EXPECT_EQ(d.streams[1].id, "S2");
  EXPECT_EQ(d.components.size(), 2u);
  EXPECT_EQ(d.blocks.size(), 3u);
  // The last call belongs to the last block, which proves that the walk reached its end after all
  // three failures.
  EXPECT_EQ(r.calls.back(), "Connectivity B1|SideColumn|");
}

// A list that raises costs one failure and leaves its kind empty, as there are no identifiers to
// go on with. A run field that raises does not take the other run fields with it: RunDate fails
// here while the name is still read.
TEST(DumpWalk, AFailingListLeavesTheOtherKindsIntact) {
  FakeReader r = smallRun();
  r.raising = {"ComponentIDs", "RunDate"};
  std::ostringstream err;
  Diagnostics diag{err};
  const DumpResult d = collectResults(r, Selection{}, diag);
  EXPECT_EQ(diag.failures, 2);
  EXPECT_NE(err.str().find("component list: error 91"), std::string::npos);
  EXPECT_TRUE(d.components.empty());
  EXPECT_EQ(d.streams.size(), 2u);
  EXPECT_EQ(d.run.name, "Run");
}

TEST(DumpWalk, ObjectsDoneOnTheProgressLineOnlyWhenAsked) {
  for (bool progress : {false, true}) {
    FakeReader r = smallRun();
    std::ostringstream err;
    {
      ProgressLine line(err, true);
      Diagnostics diag{err, progress};
      collectResults(r, Selection{}, diag);
    }
    // One line drawn in place for each kind, never a line per object.
    EXPECT_EQ(err.str().find("\rstreams  0 of 2  0%\033[K") != std::string::npos, progress)
        << err.str();
    EXPECT_EQ(err.str().find('\n'), std::string::npos) << err.str();
  }
}

// A selection and what must follow from it. listsAsked records which lists were requested, since a
// kind that is ruled out should not be asked for at all, beyond being absent from the dump.
struct SelectionCase {
  const char* label;
  std::optional<ObjectKind> only;
  std::vector<std::string> ids;
  std::vector<std::string> dumped;  // kind letter and identifier, in order
  int failures;
  std::vector<std::string> listsAsked;
};

class DumpSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(DumpSelection, AsksOnlyForWhatWasSelected) {
  const auto& c = GetParam();
  FakeReader r = smallRun();
  std::ostringstream err;
  Diagnostics diag{err};
  const DumpResult d = collectResults(r, Selection{c.only, c.ids}, diag);

  // The three kinds are flattened into one sequence, so a single comparison covers both the choice
  // of objects and their order. Blocks include the class because B1 occurs twice.
  std::vector<std::string> dumped;
  for (auto& x : d.components) dumped.push_back("c:" + x.name);
  for (auto& x : d.streams) dumped.push_back("s:" + x.id);
  for (auto& x : d.blocks) dumped.push_back("b:" + x.id + "/" + x.blockClass);
  EXPECT_EQ(dumped, c.dumped);
  EXPECT_EQ(diag.failures, c.failures) << err.str();

  std::vector<std::string> lists;
  for (auto& call : r.calls)
    if (call == "ComponentIDs" || call == "StreamIDS" || call == "BlockIDS") lists.push_back(call);
  EXPECT_EQ(lists, c.listsAsked);
}

const std::vector<std::string> kAllLists = {"ComponentIDs", "StreamIDS", "BlockIDS"};

// Identifiers filter the host's listing and do not reorder it: asking for S2, B1, C1 yields C1, S2
// and then both B1 blocks. Naming S1 twice dumps it once. Each identifier that matches nothing is
// a failure, so "s1" and " S1" make two, as neither case nor blanks are forgiven. S1 with only
// blocks selected also fails, because the stream list is never asked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, DumpSelection,
    ::testing::Values(
        SelectionCase{"everything", std::nullopt, {},
                      {"c:C1", "c:C2", "s:S1", "s:S2", "b:B1/Flash", "b:B2/Column", "b:B1/SideColumn"},
                      0, kAllLists},
        SelectionCase{"onlyStreams", ObjectKind::Streams, {}, {"s:S1", "s:S2"}, 0, {"StreamIDS"}},
        SelectionCase{"onlyBlocks", ObjectKind::Blocks, {},
                      {"b:B1/Flash", "b:B2/Column", "b:B1/SideColumn"}, 0, {"BlockIDS"}},
        SelectionCase{"idsAcrossKinds", std::nullopt, {"S2", "B1", "C1"},
                      {"c:C1", "s:S2", "b:B1/Flash", "b:B1/SideColumn"}, 0, kAllLists},
        SelectionCase{"repeatedId", std::nullopt, {"S1", "S1"}, {"s:S1"}, 0, kAllLists},
        SelectionCase{"idsMatchExactly", std::nullopt, {"s1", " S1"}, {}, 2, kAllLists},
        SelectionCase{"idOfAnotherKind", ObjectKind::Blocks, {"S1"}, {}, 1, {"BlockIDS"}},
        SelectionCase{"oneUnknownAmongKnown", ObjectKind::Streams, {"S1", "X"}, {"s:S1"}, 1,
                      {"StreamIDS"}}),
    [](const auto& tc) { return std::string(tc.param.label); });

// Repeating an unknown identifier must not inflate the failure count: X given twice is reported
// once, in quotes.
TEST(DumpWalk, UnknownIdentifierIsNamedOnce) {
  FakeReader r = smallRun();
  std::ostringstream err;
  Diagnostics diag{err};
  collectResults(r, Selection{std::nullopt, {"X", "X"}}, diag);
  EXPECT_EQ(diag.failures, 1);
  EXPECT_NE(err.str().find("\"X\""), std::string::npos) << err.str();
}

}  // namespace
}  // namespace qxsim::tool
