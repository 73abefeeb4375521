#pragma once
// clsSimClasses: the simulator class names the reader knows. Blocks lists
// the block kinds of the registry (blocks/BlockKinds.h) in its order, which
// is the order in which blocks are listed and in which the block dispatch
// tries the classes.
#include <array>
#include <memory>
#include <string_view>

#include "platform/Collection.h"
#include "platform/Variant.h"

namespace qxsim {

inline constexpr std::array<std::string_view, 1> kStreamClasses = {"Stream"};

class SimClasses : public AutomationObject {
 public:
  SimClasses();
  // 1-based lists; each name is stored as item and as its own key.
  const Collection& Blocks() const { return blocks_; }
  const Collection& Streams() const { return streams_; }

 private:
  Collection blocks_;
  Collection streams_;
};

}  // namespace qxsim
