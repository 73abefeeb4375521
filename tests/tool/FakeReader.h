/*
 * Implements the reader interface from plain containers: a test fills the public fields, lets the
 * tool walk the object, and then looks at calls. A query that is recorded goes through note first,
 * which may throw, and only then builds its answer as a new host object from the fields as they
 * are at that moment. The three result queries share fill, which turns the entries stored for an
 * identifier into a result set or gives null. Methods that do not call note return fixed values
 * and leave no trace in calls.
 */
#pragma once
// A reader that answers from a few fixed objects and writes down every call,
// so the tool's walk can be checked without a simulator behind it.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/HostLibrary.h"
#include "interfaces/QXMapperReader.h"
#include "platform/AutomationError.h"

namespace qxsim::tool::testing {

struct FakeEntry {
  std::string name, value, units, qualifier;
};

class FakeReader : public IQXMapperReader {
 public:
  std::vector<std::string> calls;
  std::string runName = "Run", runDate = "2024-01-01", runDescription = "Desc";
  std::vector<std::pair<std::string, std::string>> components;  // name, library id
  std::vector<std::string> streams;
  std::vector<std::pair<std::string, std::string>> blocks;  // id, class
  // Components, streams and blocks share this map, so a component and a stream of the same name
  // would get the same entries.
  std::map<std::string, std::vector<FakeEntry>> results;    // by identifier
  std::map<std::string, std::vector<std::string>> feeds, products;
  // A bare identifier makes its result set null; a block's connectivity needs the longer key, such
  // as "Connectivity B1".
  std::set<std::string> nullResults;    // identifiers whose result set is none
  // Matched as a prefix of the recorded call: "StreamResults S1" also raises for "StreamResults
  // S10".
  std::set<std::string> raising;        // calls ("StreamResults S2", …) that raise
  std::set<std::string> raisingStd;     // calls that raise a std::exception

  bool OpenResultsFile(const std::string&, const std::string&) override { return true; }
  bool CloseResultsFile() override { return true; }
  // The comma operator runs note first, so a raising call never reaches the value.
  std::string RunName() override { return note("RunName"), runName; }
  std::string RunDate() override { return note("RunDate"), runDate; }
  std::string RunDescription() override { return note("RunDescription"), runDescription; }
  double ScaleFactor() override { return 1.0; }
  ObjectRef FlowsheetIDs() override { return nullptr; }
  ObjectRef SheetConnections() override { return nullptr; }

  std::shared_ptr<IStreamIdList> StreamIDS() override {
    note("StreamIDS");
    auto l = std::make_shared<host::StreamIdList>();
    for (auto& s : streams) l->Add(s);
    return l;
  }
  std::shared_ptr<IBlockIdList> BlockIDS() override {
    note("BlockIDS");
    auto l = std::make_shared<host::BlockIdList>();
    for (auto& [id, cls] : blocks) l->Add(id, "", cls, id);
    return l;
  }
  std::shared_ptr<IComponentIdList> ComponentIDs() override {
    note("ComponentIDs");
    auto l = std::make_shared<host::ComponentIdList>();
    for (auto& [name, lib] : components) l->Add(name, lib);
    return l;
  }
  std::shared_ptr<IComponentResultSet> ComponentResults(const std::string& name) override {
    note("ComponentResults " + name);
    return fill<host::ComponentResultSet>(name);
  }
  std::shared_ptr<IStreamResultSet> StreamResults(const std::string& id) override {
    note("StreamResults " + id);
    return fill<host::StreamResultSet>(id);
  }
  std::shared_ptr<IBlockResultSet> BlockResults(const std::string& id, const std::string& sub,
                                                const std::string& type) override {
    // The sub and type arguments are recorded but do not affect the answer, so a test can check
    // what was passed without preparing entries for each combination.
    note("BlockResults " + id + "|" + sub + "|" + type);
    return fill<host::BlockResultSet>(id);
  }
  bool OpenGraphicsFile(const std::string&) override { return false; }
  bool CloseGraphicsFile() override { return true; }
  std::shared_ptr<IBlockConnectivity> Connectivity(const std::string& id, const std::string& type,
                                                   const std::string& sheet) override {
    note("Connectivity " + id + "|" + type + "|" + sheet);
    // Tested after note, so a call that yields null is still in calls.
    if (nullResults.count("Connectivity " + id)) return nullptr;
    auto c = std::make_shared<host::BlockConnectivity>();
    c->SetBlockId(id);
    // Products first on purpose: the tool must sort them by kind, not order.
    for (auto& p : products[id]) c->AddStream(p, "Product", false, Variant());
    for (auto& f : feeds[id]) c->AddStream(f, "Feed", true, Variant());
    return c;
  }
  std::shared_ptr<IBlockGraphicInfo> BlockGraphic(const std::string&, const std::string&,
                                                  const std::string&) override {
    return nullptr;
  }
  std::shared_ptr<IStreamGraphicInfo> StreamGraphic(const std::string&, const std::string&) override {
    return nullptr;
  }

 private:
  // Records the call; raises when the test asked this call to fail.
  void note(const std::string& call) {
    // Recorded before anything is thrown, so a test also sees the calls that failed.
    calls.push_back(call);
    for (const auto& r : raising)
      if (call.rfind(r, 0) == 0) throw AutomationError(err::kObjectNotSet, "Object not set");
    for (const auto& r : raisingStd)
      if (call.rfind(r, 0) == 0) throw std::runtime_error("bad things");
  }
  template <class Set>
  std::shared_ptr<Set> fill(const std::string& id) {
    // Null and empty are different answers: an identifier listed in nullResults gives no set,
    // while one that has no entries gives a set with nothing in it.
    if (nullResults.count(id)) return nullptr;
    auto set = std::make_shared<Set>();
    for (auto& e : results[id]) set->Add(e.name, e.value, e.units, e.qualifier);
    return set;
  }
};

}  // namespace qxsim::tool::testing
