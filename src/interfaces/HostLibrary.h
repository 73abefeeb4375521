#pragma once
// Contract of the host's utility library QXMapperUtils380: the result sets,
// identifier lists, connectivity and settings keys that the component creates
// by ProgID, fills and hands to the host. Entries keep the order in which
// they were added; repeated names are accepted.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Variant.h"

namespace qxsim {

namespace progid {
inline constexpr const char* kBlockResultSet = "QXMapperUtils380.BlockResultSet";
inline constexpr const char* kStreamResultSet = "QXMapperUtils380.StreamResultSet";
inline constexpr const char* kComponentResultSet = "QXMapperUtils380.ComponentResultSet";
inline constexpr const char* kStreamIdList = "QXMapperUtils380.StreamIdList";
inline constexpr const char* kBlockIdList = "QXMapperUtils380.BlockIdList";
inline constexpr const char* kComponentIdList = "QXMapperUtils380.ComponentIdList";
inline constexpr const char* kBlockConnectivity = "QXMapperUtils380.BlockConnectivity";
inline constexpr const char* kRegistryKey = "QXMapperUtils380.RegistryKey";
inline constexpr const char* kRegistryRoot = "QXMapperUtils380.RegistryRoot";
}  // namespace progid

// The four texts of a result entry.
struct ResultTexts {
  std::string name, value, units, qualifier;
};

// One entry of a result set.
class IResultItem : public virtual AutomationObject {
 public:
  virtual std::string Name() const = 0;
  virtual std::string Value() const = 0;
  virtual std::string Units() const = 0;
  virtual std::string Qualifier() const = 0;  // "" when none was passed
};

// What the attribute writers call by name on any result set: Add with two to
// four texts, taken over by the set (pass temporaries, or std::move what is
// not needed after). Count and Item read the entries back in the order added
// (the host reads every set; the component reads back only stream sets).
class IResultSet : public virtual AutomationObject {
 public:
  virtual void Add(std::string name, std::string value, std::string units = "",
                   std::string qualifier = "") = 0;
  virtual int32_t Count() const = 0;
  // 1-based position; error 9 outside 1..Count.
  virtual std::shared_ptr<IResultItem> Item(int32_t position) const = 0;
  // Calls visit with every entry's texts, in order, in one call instead of a
  // handful per entry; what visit gets lives only during that call. This one
  // goes through Item; a set that holds the texts hands them over as they are.
  virtual void ForEachEntry(const std::function<void(const ResultTexts&)>& visit) const {
    const int32_t n = Count();
    for (int32_t i = 1; i <= n; ++i)
      if (const auto item = Item(i))
        visit(ResultTexts{item->Name(), item->Value(), item->Units(), item->Qualifier()});
  }
};

class IBlockResultSet : public virtual IResultSet {};
class IComponentResultSet : public virtual IResultSet {};

class IStreamResultSet : public virtual IResultSet {
 public:
  // Add that hands back the new entry.
  virtual std::shared_ptr<IResultItem> AddItem(std::string name, std::string value,
                                               std::string units = "",
                                               std::string qualifier = "") = 0;
};

class IStreamIdList : public virtual AutomationObject {
 public:
  virtual void Add(const std::string& streamId) = 0;
  virtual int32_t Count() const = 0;
  virtual std::string Item(int32_t position) const = 0;  // 1-based, error 9 outside
};

class IBlockIdList : public virtual AutomationObject {
 public:
  // identifier, sub-identifier (""), simulator class name, identifier again
  virtual void Add(const std::string& blockId, const std::string& subId,
                   const std::string& blockType, const std::string& name) = 0;
  struct Entry {
    std::string blockId, subId, blockType, name;
  };
  virtual int32_t Count() const = 0;
  virtual Entry Item(int32_t position) const = 0;  // 1-based, error 9 outside
};

class IComponentIdList : public virtual AutomationObject {
 public:
  virtual void Add(const std::string& componentName, const std::string& libraryId) = 0;
  struct Entry {
    std::string componentName, libraryId;
  };
  virtual int32_t Count() const = 0;
  virtual Entry Item(int32_t position) const = 0;  // 1-based, error 9 outside
};

class IBlockConnectivity : public virtual AutomationObject {
 public:
  virtual std::string BlockId() const = 0;
  virtual void SetBlockId(const std::string& id) = 0;
  // stream identifier, "Feed" or "Product", true for feeds, empty fourth argument
  virtual void AddStream(const std::string& streamId, const std::string& kind, bool isFeed,
                         const Variant& extra) = 0;
  struct Connection {
    std::string streamId, kind;
    bool isFeed = false;
  };
  virtual int32_t Count() const = 0;
  virtual Connection Item(int32_t position) const = 0;  // 1-based, error 9 outside
};

class IBlockGraphicInfo : public virtual AutomationObject {};
class IStreamGraphicInfo : public virtual AutomationObject {};

// A key of the host's settings tree. Paths use "\" between key names.
class IRegistryKey : public virtual AutomationObject {
 public:
  virtual std::string Path() const = 0;
  virtual void SetPath(const std::string& path) = 0;
  // The sub-key of that name (it need not exist: its values then read "").
  virtual std::shared_ptr<IRegistryKey> SubKey(const std::string& name) const = 0;
  // The value of that name; the default (or "") when the value is missing.
  virtual std::string GetValue(const std::string& name,
                               const std::optional<std::string>& defaultValue = std::nullopt) const = 0;
};

class IRegistryRoot : public virtual AutomationObject {
 public:
  virtual std::string RootPath() const = 0;  // path of the host's settings root
};

}  // namespace qxsim
