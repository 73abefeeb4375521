// A trace scanned before its open is taken by the open of that very file,
// unchanged, and by nothing else: any other open reads the file itself.
// The text scanned ahead here answers otherwise than the file does, so each
// answer shows which of the two the open replays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "SimAccessFixture.h"
#include "simaccess/SimDatabase.h"
#include "simaccess/SimMockApp.h"
#include "simaccess/TraceSource.h"

namespace qxsim::testing {
namespace {

std::string traceAnswering(const std::string& count) {
  return "<SimFile Filename=\"run.prz\">\r\n"
         "<Database Function=\"GetObjectCount\" ClassName=\"Stream\" Return=\"" + count + "\"/>\r\n"
         "</SimFile>\r\n";
}

// A text in memory standing for a file's text transformed on its way in.
class TextSource final : public trace::TraceSource {
 public:
  explicit TextSource(std::string text) : text_(std::move(text)) {}
  std::ptrdiff_t read(char* into, size_t n) override {
    const size_t k = std::min(n, text_.size() - at_);
    std::memcpy(into, text_.data() + at_, k);
    at_ += k;
    return static_cast<std::ptrdiff_t>(k);
  }
  bool rewind() override {
    at_ = 0;
    return true;
  }
  uint64_t sizeHint() const override { return text_.size(); }
  bool transformed() const override { return true; }

 private:
  std::string text_;
  size_t at_ = 0;
};

struct NoObserver : ReplayObserver {
  void Answered(const trace::TraceQuery&, pugi::xml_node) override {}
  void Unanswered(const trace::TraceQuery&) override {}
};

class ScanAheadTest : public TraceFixture {
 protected:
  std::shared_ptr<SimDatabase> open(const std::string& stem) {
    auto db = std::dynamic_pointer_cast<SimDatabase>(SimMockApp().OpenDatabase(Path(stem)));
    reader_.database = db;
    return db;
  }
};

struct Between {
  const char* label;
  // What happens between the scan of user.xml and the open of `opened`.
  std::function<void(const std::string& user, const std::string& staged)> step;
  const char* opened;  // the stem opened
  int answer;          // 7: the text scanned ahead; 12: the file's own
  bool observed = false;  // an observer is set at the open
};

TEST_F(ScanAheadTest, TheOpenTakesTheScanOfTheVeryFileUnchangedAndNothingElse) {
  const Between cases[] = {
      {"the file itself", [](const std::string&, const std::string&) {}, "user", 7},
      {"a link staged to it",
       [](const std::string& user, const std::string& staged) {
         std::filesystem::create_hard_link(user, staged);
       },
       "staged", 7},
      {"a copy of it",
       [](const std::string& user, const std::string& staged) {
         std::filesystem::copy_file(user, staged);
       },
       "staged", 12},
      {"a copy staged as it",
       [](const std::string& user, const std::string& staged) {
         std::filesystem::copy_file(user, staged);
         SimDatabase::ScanAheadStagedAs(user, staged);
       },
       "staged", 7},
      {"another file staged as it",
       [](const std::string&, const std::string& staged) {
         std::ofstream(staged, std::ios::binary) << traceAnswering("12");
         SimDatabase::ScanAheadStagedAs(staged, staged);
       },
       "staged", 12},
      // Of another length: a rewrite of the same length within the clock's
      // tick keeps the time the system shows, on Windows more often than not.
      {"the file written again since",
       [](const std::string& user, const std::string&) {
         std::ofstream(user, std::ios::binary) << traceAnswering("130");
       },
       "user", 130},
      {"the scan dropped",
       [](const std::string&, const std::string&) { SimDatabase::ForgetScanAhead(); }, "user", 12},
      // The elements an observer is handed are those of the text scanned.
      {"an observer set at the open", [](const std::string&, const std::string&) {}, "user", 7,
       true},
  };
  for (const Between& c : cases) {
    std::filesystem::remove(Path("staged.xml"));
    WriteFile("user.xml", traceAnswering("12"));
    const std::string user = Path("user.xml");
    ASSERT_TRUE(SimDatabase::ScanAhead(user, std::make_shared<TextSource>(traceAnswering("7"))))
        << c.label;
    EXPECT_TRUE(SimDatabase::HoldsScanAheadOf(user)) << c.label;
    c.step(user, Path("staged.xml"));
    NoObserver observer;
    ReplayObserver* previous = c.observed ? SimDatabase::SetReplayObserver(&observer) : nullptr;
    const auto db = open(c.opened);
    if (c.observed) SimDatabase::SetReplayObserver(previous);
    ASSERT_TRUE(db) << c.label;
    EXPECT_EQ(db->GetObjectCount("Stream"), c.answer) << c.label;
    // Taken or not, it is gone: the next open reads the file.
    EXPECT_FALSE(SimDatabase::HoldsScanAheadOf(user)) << c.label;
  }
}

TEST_F(ScanAheadTest, ATransformedTextIsTheDocumentAndIsTakenOnce) {
  WriteFile("user.xml", traceAnswering("12"));
  const std::string user = Path("user.xml");
  ASSERT_TRUE(SimDatabase::ScanAhead(user, std::make_shared<TextSource>(traceAnswering("7"))));
  const auto db = open("user");
  ASSERT_TRUE(db);
  const pugi::xml_document* doc = db->XmlDOM();
  ASSERT_TRUE(doc && doc->first_child());
  EXPECT_STREQ(doc->child("SimFile").child("Database").attribute("Return").value(), "7");
  EXPECT_EQ(open("user")->GetObjectCount("Stream"), 12);
  // A text the scan declines keeps nothing.
  EXPECT_FALSE(SimDatabase::ScanAhead(user, std::make_shared<TextSource>("<SimFile Filename=\"a")));
  EXPECT_FALSE(SimDatabase::HoldsScanAheadOf(user));
}

}  // namespace
}  // namespace qxsim::testing
