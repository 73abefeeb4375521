#pragma once
// The host utility library QXMapperUtils380 as this project ships it: the
// result sets, identifier lists, block connectivity and settings keys that
// the component creates by ProgID, fills and hands back to the host.
//
// Every list keeps its entries in the order added and accepts repeated
// names. Item is 1-based and raises error 9 outside 1..Count. Objects are
// not synchronised: each one is created, filled and read on one thread at a
// time, as the component and its host use them. The settings keys read the
// process-wide SettingsStore (Settings.h), which is.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/HostLibrary.h"

namespace qxsim::host {

// One result entry; immutable once added.
class ResultItem final : public IResultItem {
 public:
  explicit ResultItem(ResultTexts&& texts) : texts_(std::move(texts)) {}
  std::string Name() const override { return texts_.name; }
  std::string Value() const override { return texts_.value; }
  std::string Units() const override { return texts_.units; }
  std::string Qualifier() const override { return texts_.qualifier; }
  const ResultTexts& Texts() const { return texts_; }

 private:
  ResultTexts texts_;
};

// The entries shared by the three kinds of result set.
class ResultEntries : public virtual IResultSet {
 public:
  void Add(std::string name, std::string value, std::string units = "",
           std::string qualifier = "") override;
  int32_t Count() const override;
  std::shared_ptr<IResultItem> Item(int32_t position) const override;
  // The texts as held, without a copy or an item handed out.
  void ForEachEntry(const std::function<void(const ResultTexts&)>& visit) const override;

 protected:
  ResultItem& append(ResultTexts&& texts);
  // What the items handed out share.
  std::shared_ptr<const void> store() const { return store_; }

 private:
  // The entries live in chunks that never move once made, 16 entries the
  // first, twice as many each next one up to 256. An item handed out
  // shares the chunks' ownership instead of owning an allocation of its
  // own, so it outlives the set as before, and a set of many entries costs
  // no allocation per entry.
  struct Store {
    std::vector<std::vector<ResultItem>> chunks;
    size_t count = 0;
  };
  const ResultItem& at(size_t index) const;
  std::shared_ptr<Store> store_;
};

class BlockResultSet final : public IBlockResultSet, public ResultEntries {};
class ComponentResultSet final : public IComponentResultSet, public ResultEntries {};

class StreamResultSet final : public IStreamResultSet, public ResultEntries {
 public:
  // The same entry that Item later hands out for its position.
  std::shared_ptr<IResultItem> AddItem(std::string name, std::string value,
                                       std::string units = "",
                                       std::string qualifier = "") override;
};

class StreamIdList final : public IStreamIdList {
 public:
  void Add(const std::string& streamId) override;
  int32_t Count() const override;
  std::string Item(int32_t position) const override;

 private:
  std::vector<std::string> ids_;
};

class BlockIdList final : public IBlockIdList {
 public:
  void Add(const std::string& blockId, const std::string& subId, const std::string& blockType,
           const std::string& name) override;
  int32_t Count() const override;
  Entry Item(int32_t position) const override;

 private:
  std::vector<Entry> entries_;
};

class ComponentIdList final : public IComponentIdList {
 public:
  void Add(const std::string& componentName, const std::string& libraryId) override;
  int32_t Count() const override;
  Entry Item(int32_t position) const override;

 private:
  std::vector<Entry> entries_;
};

// Feeds and products of one block, in the order the component added them.
// The fourth argument of AddStream is accepted and ignored.
class BlockConnectivity final : public IBlockConnectivity {
 public:
  std::string BlockId() const override { return blockId_; }
  void SetBlockId(const std::string& id) override { blockId_ = id; }
  void AddStream(const std::string& streamId, const std::string& kind, bool isFeed,
                 const Variant& extra) override;
  int32_t Count() const override;
  Connection Item(int32_t position) const override;

 private:
  std::string blockId_;
  std::vector<Connection> connections_;
};

class BlockGraphicInfo final : public IBlockGraphicInfo {};
class StreamGraphicInfo final : public IStreamGraphicInfo {};

// A key of the settings store, named by its path. A key that does not exist
// reads like an empty one: every value is missing, and no error is raised.
class RegistryKey final : public IRegistryKey {
 public:
  RegistryKey() = default;
  explicit RegistryKey(std::string path) : path_(std::move(path)) {}
  std::string Path() const override { return path_; }
  void SetPath(const std::string& path) override { path_ = path; }
  // Path + "\" + name, or just name while Path is "".
  std::shared_ptr<IRegistryKey> SubKey(const std::string& name) const override;
  // The stored value; else the default; else "". A value stored as "" is
  // present and reads "" even when a default is given.
  std::string GetValue(const std::string& name,
                       const std::optional<std::string>& defaultValue = std::nullopt) const override;

 private:
  std::string path_;
};

class RegistryRoot final : public IRegistryRoot {
 public:
  std::string RootPath() const override;  // SettingsStore::rootPath()
};

// Registers a factory for every ProgID of qxsim::progid. Calling it again
// replaces the factories with equal ones.
void registerHostLibrary();

}  // namespace qxsim::host

namespace qxsim {
using host::registerHostLibrary;
}  // namespace qxsim
