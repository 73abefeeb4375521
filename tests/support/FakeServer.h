#pragma once
// The one fake simulator server of the tests: objects whose attributes a test
// sets, and a database that lists, activates, creates and copies them, each
// able to fail on request.
//
// An attribute that an object does not hold raises error 440 in every
// attribute call (value, data type, unit, count), as the stand-in server and
// any server with a fixed schema do. The writers then take their access-error
// path, so a misspelt attribute in a test shows as an access error, never as
// a quiet missing value. A value the simulator lacks is an attribute that is
// held with no value (an empty Variant) or with the missing marker.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/SimServer.h"
#include "platform/AutomationError.h"
#include "platform/Variant.h"

namespace qxsim::testing {

// Calls as "<object name>.<operation>(<arguments>)", across objects and the
// database, so the order between them shows.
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
  std::string dataType = "DOUBLE";
  Variant value;               // without index; the items as an array when there are items
  std::vector<Variant> items;  // by index; empty beyond the end
  std::string unit;
  std::optional<int16_t> unitCount;  // UnitCount; the number of items when not set
};

// An attribute held with one value, and one held as a vector read by index.
inline FakeAttribute Scalar(std::string dataType, Variant value, std::string unit = "") {
  return {std::move(dataType), std::move(value), {}, std::move(unit), std::nullopt};
}
inline FakeAttribute Vector(std::string dataType, std::vector<Variant> items,
                            std::string unit = "") {
  return {std::move(dataType), Variant(), std::move(items), std::move(unit), std::nullopt};
}

// What an object holds; every activation of it shares this.
struct FakeObjectData {
  std::string className;  // names the class in the error of an attribute it lacks
  std::map<std::string, FakeAttribute> attributes;
  std::set<std::string> failing;  // GetAttribute of these raises
  bool broken = false;            // every call raises
  int16_t status = 0;
};

// One activated object. `calls` counts every call made to this activation;
// with a call list, each call is also recorded there under `name`.
class FakeObject : public ISimObject {
 public:
  explicit FakeObject(std::shared_ptr<FakeObjectData> d, std::string name = "",
                      CallList* record = nullptr)
      : data(std::move(d)), name_(std::move(name)), record_(record) {}
  // An object of its own data, recording into `record`.
  FakeObject(std::string name, CallList& record)
      : FakeObject(std::make_shared<FakeObjectData>(), std::move(name), &record) {}

  std::shared_ptr<FakeObjectData> data;
  int calls = 0;

  FakeAttribute& attribute(const std::string& n) { return data->attributes[n]; }
  FailurePlan& failures() { return failures_; }

  Variant GetAttribute(const std::string& n, const Variant& index = Variant()) override {
    std::string arguments = "(" + n;
    if (!index.isEmpty()) arguments.append(",").append(index.toText());
    enter("GetAttribute", arguments.append(")"));
    if (data->failing.count(n))
      throw AutomationError(err::kServerError, "server cannot read " + n);
    const FakeAttribute& a = held(n);
    if (index.isEmpty()) return a.items.empty() ? a.value : Variant::array(a.items);
    const int32_t i = index.toInt32();
    return i >= 0 && static_cast<size_t>(i) < a.items.size() ? a.items[static_cast<size_t>(i)]
                                                             : Variant();
  }
  std::string GetAttributeUOM(const std::string& n) override {
    enter("GetAttributeUOM", "(" + n + ")");
    return held(n).unit;
  }
  std::string GetAttributeDataType(const std::string& n) override {
    enter("GetAttributeDataType", "(" + n + ")");
    return held(n).dataType;
  }
  int16_t Status() override {
    enter("Status", "");
    return data->status;
  }
  int16_t UnitCount(const std::string& n) override {
    enter("UnitCount", "(" + n + ")");
    const FakeAttribute& a = held(n);
    return a.unitCount.value_or(static_cast<int16_t>(a.items.size()));
  }

 private:
  void enter(const std::string& op, const std::string& arguments) {
    ++calls;
    if (record_) record_->push_back(name_ + "." + op + arguments);
    if (data->broken) throw AutomationError(err::kServerError, "object is gone");
    failures_.check(op);
  }
  const FakeAttribute& held(const std::string& n) const {
    auto it = data->attributes.find(n);
    if (it == data->attributes.end())
      throw AutomationError(err::kServerError, "Automation error (attribute " + n +
                                                   " is not defined for class " +
                                                   data->className + ")");
    return it->second;
  }

  std::string name_;
  CallList* record_;
  FailurePlan failures_;
};

// A database of fake objects. Every activation is a new FakeObject over the
// object's data (kept in `activated`), unless `activation` is set: then every
// activation hands out that one object, or none when it is set to nullptr.
// With a call list, its calls are recorded as "db.<operation>(<arguments>)".
class FakeDatabase : public ISimDatabase {
 public:
  explicit FakeDatabase(CallList* record = nullptr) : record_(record) {}

  std::map<std::string, std::vector<std::string>> names;  // class -> listed identifiers
  std::map<std::pair<std::string, std::string>, std::shared_ptr<FakeObjectData>> objects;
  std::set<std::string> failing;  // operations that raise
  // What CopyTrayToStream installs: (column, tray) -> data of the stream's
  // objects, by class.
  std::map<std::pair<std::string, int16_t>, std::map<std::string, std::shared_ptr<FakeObjectData>>>
      trays;
  std::vector<std::shared_ptr<FakeObject>> activated;
  std::optional<std::shared_ptr<ISimObject>> activation;

  FakeObjectData& Add(const std::string& cls, const std::string& id) {
    auto& d = objects[{cls, id}];
    if (!d) {
      d = std::make_shared<FakeObjectData>();
      d->className = cls;
    }
    return *d;
  }

  int16_t GetObjectCount(const std::string& cls) override {
    enter("GetObjectCount", "(" + cls + ")");
    auto it = names.find(cls);
    return it == names.end() ? int16_t{0} : static_cast<int16_t>(it->second.size());
  }
  std::string GetObjectNames(const std::string& cls, int32_t index) override {
    enter("GetObjectNames", "(" + cls + "," + std::to_string(index) + ")");
    auto it = names.find(cls);
    if (it == names.end() || index < 0 || static_cast<size_t>(index) >= it->second.size())
      return "";
    return it->second[static_cast<size_t>(index)];
  }
  bool ObjectExists(const std::string& cls, const std::string& id) override {
    enter("ObjectExists", "(" + cls + "," + id + ")");
    return objects.count({cls, id}) > 0;
  }
  std::shared_ptr<ISimObject> ActivateObject(const std::string& cls,
                                             const std::string& id) override {
    enter("ActivateObject", "(" + cls + "," + id + ")");
    if (activation) return *activation;
    auto it = objects.find({cls, id});
    if (it == objects.end()) return nullptr;
    activated.push_back(std::make_shared<FakeObject>(it->second, cls, record_));
    return activated.back();
  }
  std::shared_ptr<ISimObject> CreateObject(const std::string& cls, const std::string& id) override {
    enter("CreateObject", "(" + cls + "," + id + ")");
    Add(cls, id);
    return ActivateObject(cls, id);
  }
  bool CopyTrayToStream(const std::string& col, int16_t tray, int16_t, int16_t, int16_t,
                        const std::string& stream) override {
    enter("CopyTrayToStream", "(" + col + "," + std::to_string(tray) + "," + stream + ")");
    auto it = trays.find({col, tray});
    if (it == trays.end()) return false;
    for (auto& [cls, data] : it->second) {
      FakeObjectData& copy = Add(cls, stream);
      copy = *data;
      copy.className = cls;
    }
    return true;
  }
  bool CalculateStreamProps(const std::string& stream) override {
    enter("CalculateStreamProps", "(" + stream + ")");
    return objects.count({"Stream", stream}) > 0;
  }

 private:
  void enter(const char* op, const std::string& arguments) {
    if (record_) record_->push_back("db." + std::string(op) + arguments);
    if (failing.count(op)) throw AutomationError(err::kServerError, std::string(op) + " failed");
  }

  CallList* record_;
};

}  // namespace qxsim::testing
