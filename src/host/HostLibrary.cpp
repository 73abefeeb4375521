/*
 * Holds what a caller fills and later reads back by 1-based position, reads settings through
 * path-named keys, and ties each class to its ProgID. Result sets keep their entries in chunks
 * under one shared Store: append adds at the end, chunkOf works out where an entry lies, and the
 * items handed out share ownership of the Store. The identifier lists and the block connectivity
 * are plain vectors whose Item returns a copy. Positions are checked in one place, indexOf, for
 * both designs. A settings key carries just its path; reads go to the process-wide SettingsStore.
 */
#include "host/HostLibrary.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "host/Settings.h"
#include "platform/AutomationError.h"
#include "platform/ClassRegistry.h"

namespace qxsim::host {
namespace {

// Index into a list of `count` entries for a 1-based automation position.
size_t indexOf(int32_t position, size_t count, const char* list) {
  // The test for values below 1 runs first, so a negative position never reaches the cast, which
  // would turn it into a huge size_t. With count 0 every position is rejected.
  if (position < 1 || static_cast<size_t>(position) > count)
    throw AutomationError(err::kSubscriptOutOfRange,
                          std::string("Subscript out of range (") + list + ".Item " +
                              std::to_string(position) + " of " + std::to_string(count) + ")");
  return static_cast<size_t>(position) - 1;
}

int32_t countOf(size_t size) { return static_cast<int32_t>(size); }

template <class T>
void registerFactory(const char* progId) {
  // Each call of the lambda builds a new T, so two creations under one ProgID give two separate
  // objects.
  registerClass(progId, [] { return ObjectRef(std::make_shared<T>()); });
}

}  // namespace

void ResultEntries::Add(std::string name, std::string value, std::string units,
                        std::string qualifier) {
  append(ResultTexts{std::move(name), std::move(value), std::move(units), std::move(qualifier)});
}

// store_ stays null until the first append, so an unfilled set counts 0 without an allocation.
int32_t ResultEntries::Count() const { return countOf(store_ ? store_->count : 0); }

namespace {
constexpr size_t kFirstChunk = 16;
constexpr size_t kLastChunk = 256;
// Entries held by the chunks that grow (16 + 32 + … + 256). A chunk stays
// below the size the allocator maps pages anew for.
constexpr size_t kGrowingEntries = 2 * kLastChunk - kFirstChunk;

size_t chunkSize(size_t chunk) {
  // bit_width(256 / 16) is 5, so chunks 0 to 4 hold 16, 32, 64, 128 and 256 entries and later ones
  // 256 each. chunkOf assumes the same sizes; changing one without the other makes lookups miss.
  return chunk < static_cast<size_t>(std::bit_width(kLastChunk / kFirstChunk))
             ? kFirstChunk << chunk
             : kLastChunk;
}

// The chunk of an entry and its place in it.
std::pair<size_t, size_t> chunkOf(size_t index) {
  if (index < kGrowingEntries) {
    // Chunk k starts at entry 16 * (2^k - 1). Entry 100 gives 100 / 16 + 1 = 7, bit width 3, so k
    // = 2; that chunk starts at 48 and the offset is 52.
    const size_t k = static_cast<size_t>(std::bit_width(index / kFirstChunk + 1)) - 1;
    return {k, index - kFirstChunk * ((size_t{1} << k) - 1)};
  }
  // Entries from 496 on lie in chunks of equal size: entry 1000 is 504 past, hence chunk 5 + 1 =
  // 6, offset 248.
  const size_t past = index - kGrowingEntries;
  constexpr size_t growing = static_cast<size_t>(std::bit_width(kLastChunk / kFirstChunk));
  return {growing + past / kLastChunk, past % kLastChunk};
}
}  // namespace

// Checks nothing: the index must be below the count, which also implies that store_ exists.
const ResultItem& ResultEntries::at(size_t index) const {
  const auto [chunk, offset] = chunkOf(index);
  return store_->chunks[chunk][offset];
}

std::shared_ptr<IResultItem> ResultEntries::Item(int32_t position) const {
  const size_t i = indexOf(position, store_ ? store_->count : 0, "ResultSet");
  // The pointer aims at the entry but owns the whole Store, so one item still held keeps every
  // chunk alive after the set is gone.
  return std::shared_ptr<IResultItem>(store_, const_cast<ResultItem*>(&at(i)));
}

void ResultEntries::ForEachEntry(const std::function<void(const ResultTexts&)>& visit) const {
  // Chunk by chunk, found again for every entry: a visit that adds to this
  // set may add a chunk, which moves the list of chunks (not the entries).
  if (!store_) return;
  const auto& chunks = store_->chunks;
  // Both sizes are read again on each pass, so entries added by a visit are visited as well.
  for (size_t c = 0; c < chunks.size(); ++c)
    for (size_t k = 0; k < chunks[c].size(); ++k) visit(chunks[c][k].Texts());
}

ResultItem& ResultEntries::append(ResultTexts&& texts) {
  if (!store_) store_ = std::make_shared<Store>();
  auto& chunks = store_->chunks;
  // A chunk is full at its chunkSize, whatever its capacity. Space is reserved before the first
  // entry goes in, so filling a chunk never reallocates it and references to its entries stay
  // valid.
  if (chunks.empty() || chunks.back().size() == chunkSize(chunks.size() - 1))
    chunks.emplace_back().reserve(chunkSize(chunks.size()));
  ResultItem& item = chunks.back().emplace_back(std::move(texts));
  ++store_->count;
  return item;
}

std::shared_ptr<IResultItem> StreamResultSet::AddItem(std::string name, std::string value,
                                                      std::string units, std::string qualifier) {
  ResultItem& item = append(
      ResultTexts{std::move(name), std::move(value), std::move(units), std::move(qualifier)});
  return std::shared_ptr<IResultItem>(store(), &item);
}

void StreamIdList::Add(const std::string& streamId) { ids_.push_back(streamId); }
int32_t StreamIdList::Count() const { return countOf(ids_.size()); }
std::string StreamIdList::Item(int32_t position) const {
  return ids_[indexOf(position, ids_.size(), "StreamIdList")];
}

void BlockIdList::Add(const std::string& blockId, const std::string& subId,
                      const std::string& blockType, const std::string& name) {
  entries_.push_back(Entry{blockId, subId, blockType, name});
}
int32_t BlockIdList::Count() const { return countOf(entries_.size()); }
IBlockIdList::Entry BlockIdList::Item(int32_t position) const {
  return entries_[indexOf(position, entries_.size(), "BlockIdList")];
}

void ComponentIdList::Add(const std::string& componentName, const std::string& libraryId) {
  entries_.push_back(Entry{componentName, libraryId});
}
int32_t ComponentIdList::Count() const { return countOf(entries_.size()); }
IComponentIdList::Entry ComponentIdList::Item(int32_t position) const {
  return entries_[indexOf(position, entries_.size(), "ComponentIdList")];
}

void BlockConnectivity::AddStream(const std::string& streamId, const std::string& kind,
                                  bool isFeed, const Variant& /*extra*/) {
  connections_.push_back(Connection{streamId, kind, isFeed});
}
int32_t BlockConnectivity::Count() const { return countOf(connections_.size()); }
IBlockConnectivity::Connection BlockConnectivity::Item(int32_t position) const {
  return connections_[indexOf(position, connections_.size(), "BlockConnectivity")];
}

std::shared_ptr<IRegistryKey> RegistryKey::SubKey(const std::string& name) const {
  // Just joins the names; nothing is looked up or created in the store.
  return std::make_shared<RegistryKey>(path_.empty() ? name : path_ + "\\" + name);
}

std::string RegistryKey::GetValue(const std::string& name,
                                  const std::optional<std::string>& defaultValue) const {
  if (auto v = SettingsStore::instance().value(path_, name)) return *v;
  return defaultValue.value_or("");
}

std::string RegistryRoot::RootPath() const { return SettingsStore::instance().rootPath(); }

void registerHostLibrary() {
  registerFactory<BlockResultSet>(progid::kBlockResultSet);
  registerFactory<StreamResultSet>(progid::kStreamResultSet);
  registerFactory<ComponentResultSet>(progid::kComponentResultSet);
  registerFactory<StreamIdList>(progid::kStreamIdList);
  registerFactory<BlockIdList>(progid::kBlockIdList);
  registerFactory<ComponentIdList>(progid::kComponentIdList);
  registerFactory<BlockConnectivity>(progid::kBlockConnectivity);
  registerFactory<RegistryKey>(progid::kRegistryKey);
  registerFactory<RegistryRoot>(progid::kRegistryRoot);
}

}  // namespace qxsim::host
