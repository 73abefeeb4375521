#pragma once
// Readers opened against fake servers registered under every simulator
// ProgID: what the server saw, and a database that holds a run's title.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ReaderFixture.h"
#include "support/FakeServer.h"

namespace qxsim::testing {

inline int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// A database with nothing in it but, when it is given a run name, the run's
// title (its name, description and date): enough for an open to succeed. A
// database that fails every count fails the run-data load.
inline std::shared_ptr<FakeDatabase> RunDatabase(const std::string& runName, bool failCounts) {
  auto db = std::make_shared<FakeDatabase>();
  if (!runName.empty()) {
    db->names["Title"] = {"1"};
    FakeObjectData& title = db->Add("Title", "1");
    title.attributes["InProject"] = Scalar("STRING", Variant(runName));
    title.attributes["InDesc1"] = Scalar("STRING", Variant("about " + runName));
    title.attributes["InDate"] = Scalar("STRING", Variant("14-MAR-2024"));
  }
  if (failCounts) db->failing.insert("GetObjectCount");
  return db;
}

// What the fake server saw, shared by every instance of one test.
struct ServerLog {
  std::vector<std::string> created;  // ProgIDs, in order
  std::vector<std::string> initialize;
  std::string openedStem;
  std::vector<std::string> stagedAtOpen;
  int16_t status = 0;
  bool giveDatabase = true;
  bool throwInInitialize = false;
  bool failRunData = false;
  std::string runName;  // the title of the database it gives
};

class FakeApp : public ISimApplication {
 public:
  FakeApp(ServerLog& log, std::function<std::vector<std::string>()> staged)
      : log_(log), staged_(std::move(staged)) {}
  void Initialize(const std::string& config, const std::string& schema,
                  const std::string& debugFile) override {
    log_.initialize = {config, schema, debugFile};
    if (log_.throwInInitialize)
      throw AutomationError(err::kServerError, "Automation error (Initialize)");
  }
  int16_t Status() override { return log_.status; }
  std::shared_ptr<ISimDatabase> OpenDatabase(const std::string& stem) override {
    log_.openedStem = stem;
    log_.stagedAtOpen = staged_();
    if (!log_.giveDatabase) return nullptr;
    return RunDatabase(log_.runName, log_.failRunData);
  }

 private:
  ServerLog& log_;
  std::function<std::vector<std::string>()> staged_;
};

class Lifecycle : public ReaderFixture {
 public:
  void SetUp() override {
    ReaderFixture::SetUp();
    for (const auto& id : simulatorProgIds())
      registerClass(id, [this, id] {
        server_.created.push_back(id);
        return std::make_shared<FakeApp>(server_, [this] { return stagedFiles(); });
      });
    writeText(data_ + "run.prz", "{}");
  }

  bool open(SimReader& r, const std::string& file) { return r.OpenResultsFile(file, kKeyPath); }

  // Every answer of an idle reader, and nothing of it left anywhere.
  void expectIdle(SimReader& r) {
    EXPECT_FALSE(r.IsActive());
    EXPECT_EQ(r.RunName(), "");
    EXPECT_EQ(r.RunDate(), "");
    EXPECT_EQ(r.RunDescription(), "");
    EXPECT_EQ(r.ScaleFactor(), 1.0);
    EXPECT_EQ(r.StreamIDS()->Count(), 0);
    EXPECT_EQ(r.BlockIDS()->Count(), 0);
    EXPECT_EQ(r.ComponentIDs()->Count(), 0);
    EXPECT_EQ(r.BlockResults("B1", "", "")->Count(), 0);
    EXPECT_EQ(r.StreamResults("S1"), nullptr);
    EXPECT_EQ(r.ComponentResults("WATER"), nullptr);
    EXPECT_THROW(r.Connectivity("B1", "Flash", ""), AutomationError);
    EXPECT_EQ(r.Database(), nullptr);
    EXPECT_EQ(r.Catalogue(), nullptr);
    EXPECT_EQ(r.NumberOfComponents(), 0);
    EXPECT_EQ(r.InputCurves(), nullptr);
    EXPECT_EQ(Context().currentReader, nullptr);
    EXPECT_THAT(stagedFiles(), ::testing::IsEmpty());
    EXPECT_THAT(stagingFolders(), ::testing::IsEmpty());
    // The log is free again: another opening takes sim-qx.log itself.
    const LogClaimResult claim = claimAppendFile(logPath());
    EXPECT_NE(claim.claim, LogClaim::Busy) << claim.reason;
    closeAppendFile(logPath());
    // Every opening written to the log was closed.
    const std::string log = readText(logPath());
    EXPECT_EQ(count(log, "<SimFile "), count(log, "</SimFile>")) << log;
  }

  ServerLog server_;
};


}  // namespace qxsim::testing
