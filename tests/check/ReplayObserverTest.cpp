// The replay wrapper's observer: told of each lookup, with the element that
// answered or the query (tag included) that found nothing; restored when the
// recorder goes.
#include <gtest/gtest.h>

#include <fstream>

#include "qxsimread/check/TraceCheck.h"
#include "simaccess/SimDatabase.h"
#include "tool/TempDir.h"

namespace qxsim::check {
namespace {

// Five lookups run against a trace of three elements, so three are answered and two miss. The
// recorder installs itself when constructed and puts the former observer back when destroyed,
// which is why the scopes below matter.
TEST(ReplayObserver, SeesEveryLookupWithItsAnswerOrItsTaggedQuery) {
  tool::testing::TempDir dir;
  dir.write("t.xml",
            "<SimFile Filename=\"t.prz\">\n"
            "<Database Function=\"GetObjectCount\" ClassName=\"Stream\" Return=\"2\"/>\n"
            "<Database Function=\"CreateObject\" ClassName=\"Stream\" Name=\"TMPSTRM\" Return=\"True\"/>\n"
            "<Database Function=\"CopyTrayToStream\" ColumnName=\"C1\" Tray=\"4\" Phase=\"1\" SubPhase=\"0\" Net=\"0\" StreamName=\"TMPSTRM\" Return=\"True\"/>\n"
            "</SimFile>\n");
  auto db = std::make_shared<SimDatabase>();
  // Debug mode is switched on before opening; the path is then given as "t", while the directory
  // holds t.xml.
  db->SetDebug(true);
  ASSERT_TRUE(db->OpenFile(dir.file("t")));

  // Setting an observer returns the one set before, so passing null both reads the state and
  // leaves it cleared.
  EXPECT_EQ(SimDatabase::SetReplayObserver(nullptr), nullptr) << "an observer is set by default";
  {
    ReplayRecorder recorder;
    EXPECT_EQ(db->GetObjectCount("Stream"), 2);
    EXPECT_FALSE(db->ObjectExists("Stream", "S9"));
    ASSERT_NE(db->CreateObject("Stream", "TMPSTRM"), nullptr);
    EXPECT_TRUE(db->CopyTrayToStream("C1", 4, 1, 0, 0, "TMPSTRM"));
    // This misses, and its query carries the tag C1 and 4 from the tray copied into TMPSTRM just
    // before. Without that copy the query would have no Column and TrayNo to show.
    EXPECT_EQ(db->ActivateObject("SrBulkProp", "TMPSTRM"), nullptr);

    EXPECT_EQ(recorder.Calls(), 5u);
    ASSERT_EQ(recorder.Misses().size(), 2u);
    // The values follow the call's order, class first, so index 1 is the name.
    EXPECT_EQ(recorder.Misses()[0].query.values[1], "S9");
    EXPECT_FALSE(recorder.Misses()[0].query.tagged);
    const trace::TraceQuery& tagged = recorder.Misses()[1].query;
    EXPECT_TRUE(tagged.tagged);
    EXPECT_EQ(CallText(tagged),
              "ActivateObject ClassName=\"SrBulkProp\" Name=\"TMPSTRM\" Column=\"C1\" TrayNo=\"4\"");
    // Each answering element once.
    EXPECT_EQ(recorder.Uses().size(), 3u);
    for (const auto& [element, calls] : recorder.Uses()) EXPECT_EQ(calls, 1u);
    {
      // While the inner recorder lives it alone is told: its call is missing from the outer count,
      // which goes from 5 to 6 and not to 7.
      ReplayRecorder inner;
      db->GetObjectCount("Stream");
      EXPECT_EQ(inner.Calls(), 1u);
    }
    db->GetObjectCount("Stream");
    EXPECT_EQ(recorder.Calls(), 6u) << "the outer recorder is set again after the inner one";
  }
  // Asked after the block has ended, when the recorder's destructor has run.
  EXPECT_EQ(SimDatabase::SetReplayObserver(nullptr), nullptr) << "the recorder left itself set";
  EXPECT_EQ(db->GetObjectCount("Stream"), 2) << "replay without an observer";
}

}  // namespace
}  // namespace qxsim::check
