/*
 * Keeps the texts in a vector in the order added, with a map from folded key to vector index
 * beside it. Indexes stay valid because items are only appended.
 */
#include "platform/Collection.h"

#include "platform/AutomationError.h"
#include "platform/Variant.h"

namespace qxsim {

void Collection::Add(const std::string& item, const std::optional<std::string>& key) {
  if (key) {
    // The size before the append is the new item's index. Claiming the key first means a duplicate
    // throws with the list unchanged.
    auto [it, inserted] = keys_.emplace(toUpperAscii(*key), items_.size());
    if (!inserted)
      throw AutomationError(err::kDuplicateKey,
                            "This key is already associated with an element of this collection (" +
                                *key + ")");
  }
  if (!key || *key != item) keyedBySelf_ = false;
  items_.push_back(item);
}

const std::string& Collection::Item(int32_t position) const {
  if (position < 1 || position > Count())
    throw AutomationError(err::kSubscriptOutOfRange, "Subscript out of range");
  return items_[static_cast<size_t>(position - 1)];
}

const std::string& Collection::ItemByKey(const std::string& key) const {
  auto it = keys_.find(toUpperAscii(key));
  if (it == keys_.end())
    throw AutomationError(err::kInvalidProcedureCall, "Invalid procedure call or argument (" + key + ")");
  return items_[it->second];
}

bool Collection::HasKey(const std::string& key) const { return keys_.count(toUpperAscii(key)) != 0; }

int32_t Collection::PositionOf(const std::string& item) const {
  if (keyedBySelf_) {
    auto it = keys_.find(toUpperAscii(item));
    // Keys ignore case but items compare exactly: with "S1" stored under itself, "S1" gives index
    // 0 + 1 = 1, while "s1" finds the same key and gives 0. No other item can match, since its
    // folded key would have been a duplicate.
    return it != keys_.end() && items_[it->second] == item ? static_cast<int32_t>(it->second + 1)
                                                           : 0;
  }
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == item) return static_cast<int32_t>(i + 1);
  return 0;
}

}  // namespace qxsim
