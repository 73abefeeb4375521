#include "reader/SimClasses.h"

namespace qxsim {

SimClasses::SimClasses() {
  for (auto name : kBlockClasses) blocks_.Add(std::string(name), std::string(name));
  for (auto name : kStreamClasses) streams_.Add(std::string(name), std::string(name));
}

}  // namespace qxsim
