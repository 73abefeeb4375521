#pragma once
// Shared pieces of the simaccess tests: a reader that only gives a database
// and a log path, a fixture that makes it CurrentReader with its log in a
// folder of its own, and a small fake server (database and objects) whose
// answers the tests set.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interfaces/SimServer.h"
#include "platform/AutomationError.h"
#include "platform/Files.h"
#include "platform/Variant.h"
#include "transfer/Context.h"
#include "support/FakeReaderState.h"
#include "transfer/ReaderState.h"

namespace qxsim::testing {

namespace fs = std::filesystem;


// One attribute of a fake object: a scalar, or a vector read by index.
struct FakeAttribute {
  std::string dataType = "DOUBLE";
  std::string unit;
  Variant value;
  std::vector<Variant> items;  // non-empty: a vector attribute
};

struct FakeObjectData {
  std::map<std::string, FakeAttribute> attributes;
  std::set<std::string> failing;  // GetAttribute of these raises
  bool broken = false;            // every call raises
  int16_t status = 0;
};

// An activated fake object; every activation makes a new one over the same
// data, so a test can tell which activation a call went to.
class FakeObject : public ISimObject {
 public:
  explicit FakeObject(std::shared_ptr<FakeObjectData> d) : data(std::move(d)) {}
  std::shared_ptr<FakeObjectData> data;
  int calls = 0;

  void guard() {
    ++calls;
    if (data->broken) throw AutomationError(err::kServerError, "object is gone");
  }

  Variant GetAttribute(const std::string& name, const Variant& index = Variant()) override {
    guard();
    if (data->failing.count(name))
      throw AutomationError(err::kServerError, "server cannot read " + name);
    auto it = data->attributes.find(name);
    if (it == data->attributes.end()) return Variant();
    if (index.isEmpty()) return it->second.items.empty() ? it->second.value
                                                         : Variant::array(it->second.items);
    const auto i = static_cast<size_t>(index.toInt32());
    return i < it->second.items.size() ? it->second.items[i] : Variant();
  }
  std::string GetAttributeUOM(const std::string& name) override {
    guard();
    auto it = data->attributes.find(name);
    return it == data->attributes.end() ? "" : it->second.unit;
  }
  std::string GetAttributeDataType(const std::string& name) override {
    guard();
    auto it = data->attributes.find(name);
    return it == data->attributes.end() ? "UOM" : it->second.dataType;
  }
  int16_t Status() override {
    guard();
    return data->status;
  }
  int16_t UnitCount(const std::string& name) override {
    guard();
    auto it = data->attributes.find(name);
    return it == data->attributes.end() ? int16_t{0}
                                        : static_cast<int16_t>(it->second.items.size());
  }
};

class FakeDatabase : public ISimDatabase {
 public:
  std::map<std::string, std::vector<std::string>> names;  // class -> listed identifiers
  std::map<std::pair<std::string, std::string>, std::shared_ptr<FakeObjectData>> objects;
  std::set<std::string> failing;  // operations that raise
  // What CopyTrayToStream installs: (column, tray) -> data of the stream's
  // objects, by class.
  std::map<std::pair<std::string, int16_t>, std::map<std::string, std::shared_ptr<FakeObjectData>>>
      trays;
  std::vector<std::shared_ptr<FakeObject>> activated;

  FakeObjectData& Add(const std::string& cls, const std::string& id) {
    auto& d = objects[{cls, id}];
    if (!d) d = std::make_shared<FakeObjectData>();
    return *d;
  }

  int16_t GetObjectCount(const std::string& cls) override {
    check("GetObjectCount");
    auto it = names.find(cls);
    return it == names.end() ? int16_t{0} : static_cast<int16_t>(it->second.size());
  }
  std::string GetObjectNames(const std::string& cls, int32_t index) override {
    check("GetObjectNames");
    auto it = names.find(cls);
    if (it == names.end() || index < 0 || static_cast<size_t>(index) >= it->second.size())
      return "";
    return it->second[static_cast<size_t>(index)];
  }
  bool ObjectExists(const std::string& cls, const std::string& id) override {
    check("ObjectExists");
    return objects.count({cls, id}) > 0;
  }
  std::shared_ptr<ISimObject> ActivateObject(const std::string& cls,
                                             const std::string& id) override {
    check("ActivateObject");
    auto it = objects.find({cls, id});
    if (it == objects.end()) return nullptr;
    activated.push_back(std::make_shared<FakeObject>(it->second));
    return activated.back();
  }
  std::shared_ptr<ISimObject> CreateObject(const std::string& cls, const std::string& id) override {
    check("CreateObject");
    Add(cls, id);
    return ActivateObject(cls, id);
  }
  bool CopyTrayToStream(const std::string& col, int16_t tray, int16_t, int16_t, int16_t,
                        const std::string& stream) override {
    check("CopyTrayToStream");
    auto it = trays.find({col, tray});
    if (it == trays.end()) return false;
    for (auto& [cls, data] : it->second) Add(cls, stream) = *data;
    return true;
  }
  bool CalculateStreamProps(const std::string& stream) override {
    check("CalculateStreamProps");
    return objects.count({"Stream", stream}) > 0;
  }

 private:
  void check(const char* op) {
    if (failing.count(op)) throw AutomationError(err::kServerError, std::string(op) + " failed");
  }
};

// A test with a current reader whose log lies in a folder of its own.
class TraceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = fs::temp_directory_path() / ("qxsim-simaccess-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(counter++) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    reader_.logFile = (dir_ / "sim-qx.log").string();
    Context().currentReader = &reader_;
  }
  void TearDown() override {
    Context().currentReader = nullptr;
    reader_.database.reset();
    closeAppendFile(reader_.logFile);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  std::string LogText() const {
    std::string s;
    readFile(reader_.logFile, s);
    return s;
  }

  // The log's lines (CR LF ends removed).
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const std::string s = LogText();
    size_t start = 0;
    while (start < s.size()) {
      size_t e = s.find("\r\n", start);
      if (e == std::string::npos) e = s.size();
      lines.push_back(s.substr(start, e - start));
      start = e + 2;
    }
    return lines;
  }

  // Trace lines only: the log without its comment blocks.
  std::vector<std::string> TraceLines() const {
    std::vector<std::string> out;
    bool inComment = false;
    for (const std::string& l : LogLines()) {
      if (l == "<!--") inComment = true;
      else if (inComment && l == "     -->") inComment = false;
      else if (!inComment) out.push_back(l);
    }
    return out;
  }

  // The middle lines of the log's comment blocks.
  std::vector<std::string> CommentTexts() const {
    std::vector<std::string> out;
    const auto lines = LogLines();
    for (size_t i = 0; i + 2 < lines.size(); ++i)
      if (lines[i] == "<!--" && lines[i + 2] == "     -->") out.push_back(lines[i + 1]);
    return out;
  }

  // The last opening of the log (its SimFile line through </SimFile>), as a
  // document replay loads.
  std::string LastOpening() const {
    const std::string s = LogText();
    size_t open = s.rfind("\r\n<SimFile ");
    open = open == std::string::npos ? (s.rfind("<SimFile ", 0) == 0 ? 0 : std::string::npos)
                                     : open + 2;
    if (open == std::string::npos) return "";
    const size_t close = s.find("</SimFile>\r\n", open);
    if (close == std::string::npos) return s.substr(open) + "</SimFile>\r\n";
    return s.substr(open, close + 12 - open);
  }

  fs::path dir_;
  FakeReaderState reader_;
};

}  // namespace qxsim::testing
