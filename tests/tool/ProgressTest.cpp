// The text of the progress line: amounts in their units, the share done,
// and the rate and time left once a phase has run long enough to tell.
#include <gtest/gtest.h>

#include <sstream>

#include "qxsimread/Progress.h"

namespace qxsim::tool {
namespace {

TEST(ProgressText, SaysHowFarHowFastAndHowLongStill) {
  struct Row {
    const char* phase;
    uint64_t done, total;
    ProgressUnit unit;
    double seconds;
    size_t width;
    const char* text;
  };
  const Row rows[] = {
      // Too early to tell a rate.
      {"reading the trace", 412'000'000, 914'000'000, ProgressUnit::Bytes, 0.2, 80,
       "reading the trace  412 MB of 914 MB  45%"},
      {"reading the trace", 400'000'000, 1'000'000'000, ProgressUnit::Bytes, 4, 80,
       "reading the trace  400 MB of 1.0 GB  40%  100 MB/s  6 s left"},
      {"streams", 1'204, 3'000, ProgressUnit::Objects, 2, 80,
       "streams  1,204 of 3,000  40%  602/s  3 s left"},
      {"blocks", 10, 100'000, ProgressUnit::Objects, 1, 80,
       "blocks  10 of 100,000  0%  10/s  2 h 46 min left"},
      // Done: no time left to tell.
      {"blocks", 50, 50, ProgressUnit::Objects, 2, 80, "blocks  50 of 50  100%  25/s"},
      // A phase whose size is not known says how long it has run.
      {"cutting the opening out of the log", 0, 0, ProgressUnit::Bytes, 3.4, 80,
       "cutting the opening out of the log  3 s"},
      {"cutting the opening out of the log", 0, 0, ProgressUnit::Bytes, 0.1, 80,
       "cutting the opening out of the log"},
      // Never wider than the terminal.
      {"reading the trace", 1'500, 2'000'000, ProgressUnit::Bytes, 0.1, 30,
       "reading the trace  1.5 kB of 2"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(progressText(r.phase, r.done, r.total, r.unit, r.seconds, r.width), r.text);
}

TEST(ProgressLine, AMessageClearsTheLineAndNothingIsDrawnWhenNotShown) {
  for (const bool shown : {true, false}) {
    std::ostringstream err;
    {
      ProgressLine line(err, shown);
      showProgress("reading the trace", 1, 4, ProgressUnit::Bytes);
      err << "qxsimread: a message\n";
    }
    EXPECT_EQ(err.str(), shown ? "\rreading the trace  1 B of 4 B  25%\033[K\r\033[Kqxsimread: a message\n"
                               : "qxsimread: a message\n");
  }
}

}  // namespace
}  // namespace qxsim::tool
