#pragma once
// clsSimClasses: the simulator class names the reader knows. The order of
// Blocks is the order in which blocks are listed and in which the block
// dispatch tries the classes; a unit operation of any other class is never
// listed nor transferred.
#include <array>
#include <memory>
#include <string_view>

#include "platform/Collection.h"
#include "platform/Variant.h"

namespace qxsim {

inline constexpr std::array<std::string_view, 17> kBlockClasses = {
    "Flash",    "Pump", "Valve",  "Mixer",      "Splitter", "Pipe",
    "Expander", "Compressor",     "Hx",         "LngHx",    "HxRig",
    "Column",   "SideColumn",     "Plug",       "ConReactor", "EquReactor",
    "Gibbs",
};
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
