#pragma once
// Contract of the simulator's database server: application, database and
// activated objects. The stand-in server, the recording wrapper and the
// replay wrapper all answer it. A call that fails raises AutomationError.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Variant.h"

namespace qxsim {

namespace progid {
inline constexpr const char* kSimFallback = "SimCSDbs.Database";
}

// A simulator version the reader knows: its installed version text, the
// ProgID its database server is registered under, and the compatibility
// level (which attribute names the transfers ask for).
struct SimVersion {
  std::string_view version;
  std::string_view progId;
  int16_t compatability;
};

// Every version the reader knows, oldest first: the last row is the newest.
// Each text is a whole literal, so its data() is a C string too.
// The reader chooses its server here; a server registers under these ProgIDs
// (and the fallback, which a version the table does not hold gets).
inline constexpr std::array<SimVersion, 21> kSimVersions = {{
    {"5.01", "SimDbs.Database", 0},       {"5.1", "SimDbs.Database", 0},
    {"5.11.1", "SimDbs.Database.511", 0}, {"5.5", "SimDbs.Database.55", 0},
    {"5.55", "SimDbs.Database.555", 0},   {"5.6", "SimDbs.Database.56", 0},
    {"5.61", "SimDbs.Database.561", 0},   {"6.0", "SimDbs.Database.60", 0},
    {"6.01", "SimDbs.Database.601", 0},   {"7.0", "SimDbs.Database.70", 0},
    {"7.1", "SimDbs.Database.71", 0},     {"8.0", "SimDbs.Database.80", 0},
    {"8.1", "SimDbs.Database.81", 0},     {"8.2", "SimDbs.Database.82", 0},
    {"8.3", "SimDbs.Database.83", 1},     {"9.0", "SimDbs.Database.90", 1},
    {"9.1", "SimDbs.Database.91", 1},     {"9.3", "SimDbs.Database.93", 1},
    {"9.4", "SimDbs.Database.94", 1},     {"10.1", "SimDbs.Database.101", 1},
    {"10.2", "SimDbs.Database.102", 1},
}};

// The row of an installed version text, compared exactly (case and blanks
// count); none for a version the table does not hold.
constexpr std::optional<SimVersion> FindSimVersion(std::string_view version) {
  for (const SimVersion& row : kSimVersions)
    if (row.version == version) return row;
  return std::nullopt;
}

// The simulator's markers for "no value", stored in place of one: a 16- or
// 32-bit integer at or below kMissingInteger, any other number at or below
// kMissingReal (a single holds it as about -1E+35 too).
inline constexpr int32_t kMissingInteger = -2111111111;
inline constexpr double kMissingReal = -1E+35;

class ISimObject : public virtual AutomationObject {
 public:
  // An empty index means "no index". The value is a 16-bit integer, single,
  // double or text; empty, or one of the markers above, when there is no value.
  virtual Variant GetAttribute(const std::string& name, const Variant& index = Variant()) = 0;
  virtual std::string GetAttributeUOM(const std::string& name) = 0;       // unit class or ""
  virtual std::string GetAttributeDataType(const std::string& name) = 0;  // type word
  virtual int16_t Status() = 0;
  virtual int16_t UnitCount(const std::string& name) = 0;
};

class ISimDatabase : public virtual AutomationObject {
 public:
  virtual int16_t GetObjectCount(const std::string& className) = 0;
  virtual std::string GetObjectNames(const std::string& className, int32_t index) = 0;
  virtual bool ObjectExists(const std::string& className, const std::string& objectId) = 0;
  // nullptr when there is no such object.
  virtual std::shared_ptr<ISimObject> ActivateObject(const std::string& className,
                                                     const std::string& objectId) = 0;
  virtual std::shared_ptr<ISimObject> CreateObject(const std::string& className,
                                                   const std::string& objectId) = 0;
  virtual bool CopyTrayToStream(const std::string& columnName, int16_t tray, int16_t phase,
                                int16_t subPhase, int16_t net, const std::string& streamName) = 0;
  virtual bool CalculateStreamProps(const std::string& streamName) = 0;
};

class ISimApplication : public virtual AutomationObject {
 public:
  virtual void Initialize(const std::string& config, const std::string& schema,
                          const std::string& debugFile) = 0;
  virtual int16_t Status() = 0;  // 0 after a good Initialize
  // nullptr when the database cannot be opened.
  virtual std::shared_ptr<ISimDatabase> OpenDatabase(const std::string& dbName) = 0;
};

}  // namespace qxsim
