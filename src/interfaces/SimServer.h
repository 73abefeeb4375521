#pragma once
// Contract of the simulator's database server: application, database and
// activated objects. The stand-in server, the recording wrapper and the
// replay wrapper all answer it. A call that fails raises AutomationError.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Variant.h"

namespace qxsim {

namespace progid {
inline constexpr const char* kSimFallback = "SimCSDbs.Database";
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
