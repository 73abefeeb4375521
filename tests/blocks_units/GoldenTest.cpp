// One golden result per block kind from the units run: every entry the host
// receives, in order, through BlockResults of an open reader; and the same
// results again when the recorded trace of that run is replayed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlocksFixture.h"
#include "UnitsRun.h"

namespace qxsim::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

class Golden : public BlocksFixture, public ::testing::WithParamInterface<GoldenBlock> {};

TEST_P(Golden, BlockGivesEveryEntryInOrder) {
  ASSERT_NO_FATAL_FAILURE(open(kUnitsRun));
  EXPECT_THAT(lines(GetParam().id), ElementsAreArray(textLines(GetParam().entries)));
  EXPECT_THAT(requestLog(), Not(HasSubstr("can not be accessed")));
}

INSTANTIATE_TEST_SUITE_P(UnitsRun, Golden, ::testing::ValuesIn(kGoldenBlocks),
                         [](const auto& test) { return std::string(test.param.id); });

using UnitsGolden = BlocksFixture;

// The three routines write the same rows; only the tag of their log lines
// (and of a renewed activation) tells them apart.
TEST_F(UnitsGolden, ValveMixerAndSplitterDifferOnlyInTheirLogTag) {
  ASSERT_NO_FATAL_FAILURE(open(kUnitsRun));
  const auto expected = textLines(R"(
      TempCalc|290.5|TEMP|
      PressCalc|1400||
      PressDropCalc|100|PRES|
  )");
  struct Case {
    const char* id;
    std::string tag;
  };
  const Case cases[] = {{"V1", "Valve"}, {"M1", "Mixer"}, {"SP1", "Splitter"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_THAT(lines(c.id), ElementsAreArray(expected));
    const std::string log = requestLog();
    EXPECT_EQ(occurrences(log, "WriteScalarAttribute " + c.tag + "::"), expected.size());
    for (const Case& other : cases) {
      if (other.tag != c.tag) {
        EXPECT_EQ(occurrences(log, " " + other.tag + "::"), 0u) << other.tag;
      }
    }
  }
}

// Record the run, cut its opening out of the log and read it again without
// the server: every golden block replays to the same entries.
TEST_F(UnitsGolden, RecordedRunReplaysToTheSameResults) {
  std::vector<std::string> ids = {"V1", "M1", "SP1"};
  for (const GoldenBlock& g : kGoldenBlocks) ids.push_back(g.id);

  ASSERT_NO_FATAL_FAILURE(open(kUnitsRun));
  std::vector<std::vector<std::string>> recorded;
  for (const std::string& id : ids) recorded.push_back(lines(id));
  ASSERT_TRUE(reader_->CloseResultsFile());

  const std::string log = readText(logPath());
  const size_t begin = log.rfind("<SimFile ");
  ASSERT_NE(begin, std::string::npos);
  const std::string closing = "</SimFile>";
  const size_t end = log.find(closing, begin);
  ASSERT_NE(end, std::string::npos);
  writeText(data_ + "run.xml",
            "<?xml version=\"1.0\"?>\r\n" + log.substr(begin, end + closing.size() - begin));

  setVersion("DEBUG");
  reader_ = std::make_unique<SimReader>();
  ASSERT_TRUE(reader_->OpenResultsFile(data_ + "run.xml", kKeyPath))
      << (messages_.empty() ? "" : messages_[0].text);
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_FALSE(recorded[i].empty());
    EXPECT_THAT(lines(ids[i]), ElementsAreArray(recorded[i]));
  }
}

}  // namespace
}  // namespace qxsim::testing
