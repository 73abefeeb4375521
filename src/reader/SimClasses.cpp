/*
 * Copies the block kinds and the stream classes into the two lists once, at construction.
 */
#include "reader/SimClasses.h"

#include "blocks/BlockKinds.h"

namespace qxsim {

SimClasses::SimClasses() {
  for (const BlockKind& kind : BlockKinds())
    blocks_.Add(std::string(kind.className), std::string(kind.className));
  for (auto name : kStreamClasses) streams_.Add(std::string(name), std::string(name));
}

}  // namespace qxsim
