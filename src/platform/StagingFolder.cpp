#include "platform/StagingFolder.h"

#include <utility>

namespace qxsim {

// What a staging folder is on every system: owned by one object at a time,
// removed when its owner goes. Making, holding and removing it is the
// system's (posix/, win32/).
StagingFolder::~StagingFolder() { remove(); }

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::move(other.lock_)) {
  other.path_.clear();
}

StagingFolder& StagingFolder::operator=(StagingFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    lock_ = std::move(other.lock_);
    other.path_.clear();
  }
  return *this;
}

}  // namespace qxsim
