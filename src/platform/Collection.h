#pragma once
// An ordered list of texts, each optionally stored under a key; keys compare
// without regard to (ASCII) case and a second equal key is refused with
// error 457. Positions are 1-based, as the automation collections are.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qxsim {

class Collection {
 public:
  // Appends the item; error 457 when the key is already present.
  void Add(const std::string& item, const std::optional<std::string>& key = std::nullopt);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // 1-based; error 9 outside 1..Count.
  const std::string& Item(int32_t position) const;
  // The item stored under the key; error 5 when there is none.
  const std::string& ItemByKey(const std::string& key) const;
  bool HasKey(const std::string& key) const;
  // The 1-based position of the first item equal to `item`, or 0. Through
  // the keys when every item is stored under itself (the items are then
  // unique), else by a walk.
  int32_t PositionOf(const std::string& item) const;
  const std::vector<std::string>& items() const { return items_; }

 private:
  std::vector<std::string> items_;
  std::unordered_map<std::string, size_t> keys_;  // folded key → index
  bool keyedBySelf_ = true;  // every item was added with itself as key
};

}  // namespace qxsim
