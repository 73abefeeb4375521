#pragma once
// Small fakes for the attribute writers: a simulator object and database that
// record every call into one shared list (so the order across objects shows)
// and can be told to fail, a result set that keeps its entries, and a reader
// whose log is a file in a per-test folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/Entries.h"
#include "interfaces/HostLibrary.h"
#include "interfaces/SimServer.h"
#include "platform/AutomationError.h"
#include "platform/Files.h"
#include "platform/Variant.h"
#include "transfer/Context.h"
#include "support/FakeReaderState.h"
#include "transfer/ReaderState.h"

namespace qxsim::testing {

using CallList = std::vector<std::string>;

// Fails the n-th call (1-based) of an operation, counted per object.
class FailurePlan {
 public:
  void failOn(const std::string& op, int occurrence = 1) { plan_[op].insert(occurrence); }
  void check(const std::string& op) {
    const int n = ++seen_[op];
    auto it = plan_.find(op);
    if (it != plan_.end() && it->second.count(n))
      throw AutomationError(err::kServerError, op + " failed");
  }

 private:
  std::map<std::string, std::set<int>> plan_;
  std::map<std::string, int> seen_;
};

struct FakeAttribute {
  std::string dataType;
  Variant scalar;                // answer to GetAttribute without index
  std::vector<Variant> elements;  // answers by index; empty beyond the end
  std::string unit;
  int16_t unitCount = 0;
};

class FakeSimObject : public ISimObject {
 public:
  FakeSimObject(std::string name, CallList& calls) : name_(std::move(name)), calls_(calls) {}

  FakeAttribute& attribute(const std::string& n) { return attributes_[n]; }
  FailurePlan& failures() { return failures_; }
  const std::string& name() const { return name_; }

  Variant GetAttribute(const std::string& n, const Variant& index) override {
    record("GetAttribute(" + n + (index.isEmpty() ? "" : "," + index.toText()) + ")");
    failures_.check("GetAttribute");
    auto it = attributes_.find(n);
    if (it == attributes_.end()) return Variant();
    if (index.isEmpty()) return it->second.scalar;
    const int32_t i = index.toInt32();
    const auto& el = it->second.elements;
    return i >= 0 && static_cast<size_t>(i) < el.size() ? el[static_cast<size_t>(i)] : Variant();
  }
  std::string GetAttributeUOM(const std::string& n) override {
    record("GetAttributeUOM(" + n + ")");
    failures_.check("GetAttributeUOM");
    auto it = attributes_.find(n);
    return it == attributes_.end() ? "" : it->second.unit;
  }
  std::string GetAttributeDataType(const std::string& n) override {
    record("GetAttributeDataType(" + n + ")");
    failures_.check("GetAttributeDataType");
    auto it = attributes_.find(n);
    return it == attributes_.end() ? "" : it->second.dataType;
  }
  int16_t Status() override {
    record("Status");
    failures_.check("Status");
    return 0;
  }
  int16_t UnitCount(const std::string& n) override {
    record("UnitCount(" + n + ")");
    failures_.check("UnitCount");
    auto it = attributes_.find(n);
    return it == attributes_.end() ? 0 : it->second.unitCount;
  }

 private:
  void record(const std::string& call) { calls_.push_back(name_ + "." + call); }

  std::string name_;
  CallList& calls_;
  std::map<std::string, FakeAttribute> attributes_;
  FailurePlan failures_;
};

class FakeSimDatabase : public ISimDatabase {
 public:
  explicit FakeSimDatabase(CallList& calls) : calls_(calls) {}

  std::set<std::pair<std::string, std::string>> existing;  // (class, identifier)
  std::shared_ptr<ISimObject> activation;                   // what ActivateObject hands out
  bool failActivate = false;

  int16_t GetObjectCount(const std::string&) override { return 0; }
  std::string GetObjectNames(const std::string&, int32_t) override { return ""; }
  bool ObjectExists(const std::string& cls, const std::string& id) override {
    calls_.push_back("db.ObjectExists(" + cls + "," + id + ")");
    return existing.count({cls, id}) > 0;
  }
  std::shared_ptr<ISimObject> ActivateObject(const std::string& cls,
                                             const std::string& id) override {
    calls_.push_back("db.ActivateObject(" + cls + "," + id + ")");
    if (failActivate) throw AutomationError(err::kServerError, "ActivateObject failed");
    return activation;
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
  CallList& calls_;
};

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
    std::string tmpl = (std::filesystem::temp_directory_path() / "qx_transfer_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    reader.logFile = (dir_ / "sim-qx.log").string();
    db = std::make_shared<FakeSimDatabase>(calls);
    reader.database = db;
    obj = std::make_shared<FakeSimObject>("obj", calls);
    again = std::make_shared<FakeSimObject>("again", calls);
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
  std::shared_ptr<FakeSimDatabase> db;
  std::shared_ptr<FakeSimObject> obj, again;
  std::shared_ptr<ISimObject> object;  // the reference the writers take and may replace
  FakeResultSet results;

 private:
  std::filesystem::path dir_;
};

}  // namespace qxsim::testing
