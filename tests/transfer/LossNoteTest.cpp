// The loss note an opening's close leaves when lines of it could not be
// written, and where a text counts as one when a trace is read back.
#include <gtest/gtest.h>

#include <string>

#include "transfer/LossReport.h"

namespace qxsim {
namespace {

// The note built by LossNoteText is fed back through AddRecordedLosses, so its wording and its
// reading are held to the same string. The total in it is the sum of both counts: 8340 + 9 = 8349.
TEST(LossNote, ReadsBackWhatItSaysAndNothingThatOnlyLooksLikeIt) {
  ReadLosses losses;
  EXPECT_EQ(LossNoteText(losses), "") << "an opening that lost nothing says nothing";
  losses.lostTraceLines = 8340;
  losses.lostLogEntries = 9;
  const std::string note = LossNoteText(losses);
  EXPECT_EQ(note, "qxsimread: this opening lost 8349 lines: 8340 trace lines, 9 log entries");
  struct Row {
    const char* why;
    std::string text;
    uint64_t trace, log;
  };
  // A note counts when it opens the text line right after a line holding the comment mark alone.
  // The later rows each break one part of that and must give 0. Where the parts disagree, as 1 + 1
  // against 12, the total goes to the trace lines and the log entries stay 0.
  const Row rows[] = {
      {"a block as the recorder writes it", "<x/>\r\n<!--\r\n     " + note + "\r\n     -->\r\n",
       8340, 9},
      {"line ends of one byte, the block first", "<!--\n     " + note + "\n     -->\n", 8340, 9},
      {"two notes add up", "<!--\r\n     " + note + "\r\n     -->\r\n<!--\r\n     " + note +
                               "\r\n     -->\r\n", 16680, 18},
      {"counts that do not add up are taken as the total",
       "<!--\r\n     qxsimread: this opening lost 12 lines: 1 trace lines, 1 log entries\r\n", 12, 0},
      {"no number after the prefix", "<!--\r\n     qxsimread: this opening lost many\r\n", 0, 0},
      {"inside another block's text",
       "<!--\r\n     GetStreamResults for " + note + "\r\n     -->\r\n", 0, 0},
      {"the text line of no block", "<x/>\r\n     " + note + "\r\n", 0, 0},
      {"a value of an element", "<Object Return=\"" + note + "\"/>\r\n", 0, 0},
      {"the block's mark after other text", "<x/><!--\r\n     " + note + "\r\n", 0, 0},
  };
  for (const Row& row : rows) {
    // A fresh record for each row keeps the sums apart, since two notes within one text do add up:
    // 2 * 8340 = 16680.
    RecordedLoss loss;
    AddRecordedLosses(row.text, loss);
    EXPECT_EQ(loss.traceLines, row.trace) << row.why;
    EXPECT_EQ(loss.logEntries, row.log) << row.why;
  }
}

}  // namespace
}  // namespace qxsim
