#pragma once
// Inside of the stand-in server: the loaded database and the faults. Only
// the stand-in's own sources include this.
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/AutomationError.h"
#include "platform/Variant.h"
#include "simserver/SimServer.h"

namespace qxsim::simserver {

// One attribute value held by an object.
struct Attribute {
  std::string type;  // data type word, as written in the file
  std::string uom;   // unit class code or ""
  bool isVector = false;
  Variant scalar;       // when !isVector
  VariantArray items;   // when isVector
};
using AttributeMap = std::map<std::string, Attribute>;

// A schema entry: what an attribute of a class is when an object does not
// hold it (it then answers its missing value).
struct AttributeDecl {
  std::string type;
  std::string uom;
  std::optional<VarType> automation;
  Variant missing;
};

struct ObjectData {
  AttributeMap attributes;
};

struct ClassData {
  std::map<std::string, AttributeDecl> schema;
  std::vector<std::string> listed;  // what GetObjectCount/GetObjectNames see, in file order
  std::unordered_map<std::string, std::shared_ptr<ObjectData>> objects;  // every object, listed or not
};

using ClassAttributes = std::map<std::string, AttributeMap>;  // class name -> attributes

struct TrayEntry {
  int32_t tray = 0;
  std::optional<int32_t> phase, subPhase, net;  // unset: any
  ClassAttributes objects;     // installed by CopyTrayToStream
  ClassAttributes calculated;  // installed by the CalculateStreamProps that follows
};

// The arguments of one call, as far as a fault can select on them. Texts are
// views on the caller's arguments and live only for the call.
struct CallArgs {
  std::optional<std::string_view> className, id, attribute, column, stream;
  std::optional<int32_t> index, tray, phase, subPhase, net;
};

struct FaultMatch {
  std::optional<std::string> className, id, attribute, column, stream;
  std::optional<int32_t> index, tray, phase, subPhase, net;
};

struct Fault {
  std::string call;
  FaultMatch match;
  bool hasResult = false;  // answer `result` instead of raising
  Variant result;          // empty stands for "nothing" where an object is answered
  int error = err::kServerError;
  std::string description;
  int remaining = -1;      // firings left; -1 = every matching call
};

class FaultList {
 public:
  bool empty() const { return faults_.empty(); }
  void add(Fault f) { faults_.push_back(std::move(f)); }
  void append(FaultList other) {
    for (Fault& f : other.faults_) faults_.push_back(std::move(f));
  }
  // The first fault that matches the call and has firings left, counted as
  // fired; nullptr when none.
  const Fault* fire(std::string_view call, const CallArgs& args);

 private:
  std::vector<Fault> faults_;
};

// Raises the fault's error (for a fault without result).
[[noreturn]] void raiseFault(const Fault& f);

struct DatabaseState {
  std::unordered_map<std::string, ClassData> classes;
  std::map<std::string, std::vector<TrayEntry>> trays;  // column name -> entries
  std::map<std::string, ClassAttributes> pending;       // stream -> values to be calculated
  // stream -> classes its last tray copy filled or left to be calculated
  std::map<std::string, std::set<std::string>> fromTray;
  FaultList databaseFaults;
  FaultList objectFaults;
  FaultList applicationFaults;  // consulted by the application's OpenDatabase
  std::map<std::string, int, std::less<>> calls;

  ObjectData* find(std::string_view className, std::string_view objectId);
  ClassData& classNamed(const std::string& className);  // created when absent
  // Installs an unlisted object (or returns the one there).
  ObjectData& ensureObject(const std::string& className, const std::string& objectId);
  void removeObject(const std::string& className, const std::string& objectId);
  void countCall(std::string_view op);
};

struct ApplicationFaults {
  FaultList list;
};

// Loading (StandInLoader.cpp). Both raise DatabaseFormatError.
std::shared_ptr<DatabaseState> loadDatabase(const std::string& jsonText);
// The application faults of a database document; the rest of the document
// is skipped. Text that is not a database document gives no faults.
FaultList loadApplicationFaults(const std::string& jsonText);
// The application faults of the database kept for opening
// (StandInDatabase::keepForOpening) when it was made from exactly `jsonText`,
// as loadApplicationFaults would give them; nullopt otherwise. The database
// stays kept.
std::optional<FaultList> keptApplicationFaults(const std::string& jsonText);

}  // namespace qxsim::simserver
