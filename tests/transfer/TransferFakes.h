#pragma once
// Small fakes for the attribute writers: the fake server's objects and
// database recording every call into one shared list (so the order across
// objects shows), a result set that keeps its entries and can be told to
// fail, and a reader whose log is a file in a per-test folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/Entries.h"
#include "support/FakeServer.h"
#include "support/TempFolder.h"
#include "interfaces/HostLibrary.h"
#include "interfaces/SimServer.h"
#include "platform/AutomationError.h"
#include "platform/Files.h"
#include "platform/Variant.h"
#include "transfer/Context.h"
#include "support/FakeReaderState.h"
#include "transfer/ReaderState.h"

namespace qxsim::testing {

class FakeResultItem : public IResultItem {
 public:
  explicit FakeResultItem(Entry e) : e_(std::move(e)) {}
  std::string Name() const override { return e_.name; }
  std::string Value() const override { return e_.value; }
  std::string Units() const override { return e_.units; }
  std::string Qualifier() const override { return e_.qualifier; }

 private:
  Entry e_;
};

class FakeResultSet : public IResultSet {
 public:
  std::vector<Entry> entries;
  FailurePlan failures;

  void Add(std::string name, std::string value, std::string units,
           std::string qualifier) override {
    failures.check("Add");
    entries.push_back({std::move(name), std::move(value), std::move(units), std::move(qualifier)});
  }
  int32_t Count() const override { return static_cast<int32_t>(entries.size()); }
  std::shared_ptr<IResultItem> Item(int32_t position) const override {
    if (position < 1 || position > Count())
      throw AutomationError(err::kSubscriptOutOfRange, "Subscript out of range");
    return std::make_shared<FakeResultItem>(entries[static_cast<size_t>(position - 1)]);
  }
};

// A reader with a log in a fresh folder, set as CurrentReader for the test;
// "obj" is the object the writers start with, "again" the one that the
// database hands out when an object is activated again.
class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = makePrivateFolder(utf8Path(std::filesystem::temp_directory_path() / "qx_transfer_"));
    ASSERT_FALSE(folder.empty());
    dir_ = fsPath(folder);
    reader.logFile = folder + "/sim-qx.log";
    db = std::make_shared<FakeDatabase>(&calls);
    reader.database = db;
    obj = std::make_shared<FakeObject>("obj", calls);
    again = std::make_shared<FakeObject>("again", calls);
    db->activation = again;
    object = obj;
    Context().currentReader = &reader;
    Context().currentObjectId = "s1";
  }

  void TearDown() override {
    Context().currentReader = nullptr;
    Context().currentObjectId.clear();
    closeAppendFile(reader.logFile);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The texts of the log's comment blocks, without the five blanks that lead
  // them; fails the test when a line lacks its CR LF or a block its form.
  std::vector<std::string> logTexts() const {
    std::string content;
    if (!readFile(reader.logFile, content)) return {};
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < content.size()) {
      const size_t eol = content.find("\r\n", pos);
      if (eol == std::string::npos) {
        ADD_FAILURE() << "log ends without CR LF: " << content.substr(pos);
        break;
      }
      lines.push_back(content.substr(pos, eol - pos));
      pos = eol + 2;
    }
    std::vector<std::string> texts;
    for (size_t i = 0; i < lines.size(); i += 3) {
      if (i + 2 >= lines.size() || lines[i] != "<!--" || lines[i + 2] != "     -->" ||
          lines[i + 1].compare(0, 5, "     ") != 0) {
        ADD_FAILURE() << "malformed log block at line " << i;
        break;
      }
      if (lines[i + 1].find('\n') != std::string::npos) ADD_FAILURE() << "bare LF in log";
      texts.push_back(lines[i + 1].substr(5));
    }
    return texts;
  }

  static std::string accessError(const std::string& attribute, const std::string& id,
                                 const std::string& tag) {
    return "Error: The attribute (" + attribute + ") for object " + id + " defined on " + tag +
           " can not be accessed";
  }

  CallList calls;
  FakeReaderState reader;
  std::shared_ptr<FakeDatabase> db;
  std::shared_ptr<FakeObject> obj, again;
  std::shared_ptr<ISimObject> object;  // the reference the writers take and may replace
  FakeResultSet results;

 private:
  std::filesystem::path dir_;
};

}  // namespace qxsim::testing
