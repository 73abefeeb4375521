// Refinery properties: copied under their own names, in the listed order,
// whatever order the simulator holds them in; missing ones add nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stream_requests/StreamFixture.h"
#include "streams/RefineryRows.h"

namespace qxsim::testing {
namespace {

using ::testing::Contains;

class Refinery : public StreamFixture {};

TEST_F(Refinery, GoldenKeepsTheListedOrder) {
  // The object holds its five attributes in another order than the one expected below. Every row
  // is declared as a double with no prefix, so the rows not held read as missing instead of being
  // unknown to the schema.
  Open(R"({"schema": {"SrRefProp": {)" + DeclareDoubles({""}, kRefineryRows) + R"(}},
           "classes": {"SrRefProp": {"S1": {
             "BulkFlashPointWCCup": {"type": "DOUBLE", "uom": "TEMP", "value": 310.0},
             "BulkAnalinePoint": {"type": "DOUBLE", "uom": "TEMP", "value": 340.5},
             "BulkSulfurContent": 0.012,
             "BulkPourPoint": {"type": "DOUBLE", "uom": "TEMP", "value": 250.0},
             "BulkKinematicVisc": {"type": "DOUBLE", "uom": "KVIS", "value": 3.5}}}}})");
  Begin("S1", MakeState(0, "Liq"));
  // Has to come first: it sets object_, which the transfer then reads without being given a stream
  // name.
  ASSERT_TRUE(ClassHasResults("S1", "SrRefProp", object_));
  WriteRefineryProperties(object_, *results_);
  const std::vector<Entry> expected = {
      {"BulkKinematicVisc", "3.5", "KVIS", ""},   {"BulkPourPoint", "250", "TEMP", ""},
      {"BulkSulfurContent", "0.012", "", ""},     {"BulkAnalinePoint", "340.5", "TEMP", ""},
      {"BulkFlashPointWCCup", "310", "TEMP", ""},
  };
  // Compares the whole list, so a wrong order, a wrong unit and an extra entry all fail.
  EXPECT_EQ(Entries(), expected);
  // A declared row without a value leaves only this diagnostic line and no entry.
  EXPECT_THAT(CommentLines(),
              Contains("WriteScalarAttribute: SrRefProp::BulkCloudPoint is EMPTY (DOUBLE)"));
}

}  // namespace
}  // namespace qxsim::testing
