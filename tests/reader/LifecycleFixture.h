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

namespace qxsim::testing {

inline int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The title of a run: its name, description and date.
class TitleObject : public ISimObject {
 public:
  explicit TitleObject(std::string name) : name_(std::move(name)) {}
  Variant GetAttribute(const std::string& attribute, const Variant&) override {
    if (attribute == "InProject") return Variant(name_);
    return Variant(attribute == "InDate" ? std::string("14-MAR-2024") : "about " + name_);
  }
  std::string GetAttributeUOM(const std::string&) override { return ""; }
  std::string GetAttributeDataType(const std::string&) override { return "STRING"; }
  int16_t Status() override { return 0; }
  int16_t UnitCount(const std::string&) override { return 0; }

 private:
  std::string name_;
};

// A database with nothing in it but, when it is given a run name, the run's
// title: enough for an open to succeed. A database that fails every count
// fails the run-data load.
class EmptyDatabase : public ISimDatabase {
 public:
  explicit EmptyDatabase(std::string runName = "", bool failCounts = false)
      : runName_(std::move(runName)), failCounts_(failCounts) {}
  int16_t GetObjectCount(const std::string& cls) override {
    if (failCounts_) throw AutomationError(err::kServerError, "Automation error (GetObjectCount)");
    return cls == "Title" && !runName_.empty() ? 1 : 0;
  }
  std::string GetObjectNames(const std::string& cls, int32_t) override {
    return cls == "Title" ? "1" : "";
  }
  bool ObjectExists(const std::string& cls, const std::string&) override {
    return cls == "Title" && !runName_.empty();
  }
  std::shared_ptr<ISimObject> ActivateObject(const std::string& cls, const std::string&) override {
    if (cls == "Title" && !runName_.empty()) return std::make_shared<TitleObject>(runName_);
    return nullptr;
  }
  std::shared_ptr<ISimObject> CreateObject(const std::string&, const std::string&) override {
    return nullptr;
  }
  bool CopyTrayToStream(const std::string&, int16_t, int16_t, int16_t, int16_t,
                        const std::string&) override {
    return false;
  }
  bool CalculateStreamProps(const std::string&) override { return false; }

 private:
  std::string runName_;
  bool failCounts_;
};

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
    return std::make_shared<EmptyDatabase>(log_.runName, log_.failRunData);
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
