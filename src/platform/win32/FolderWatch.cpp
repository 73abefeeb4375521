#include "platform/FolderWatch.h"

namespace qxsim {

// No watch on Windows: the log's appends compare the file at its path with
// the one held before every write (its volume and file index), which costs
// a look at the path and nothing the system has to keep per folder.
FolderWatch& FolderWatch::thisThread() {
  thread_local FolderWatch watch;
  return watch;
}

FolderWatch::~FolderWatch() = default;

FolderWatch::Id FolderWatch::add(const FileHandle&) { return kNone; }

void FolderWatch::remove(Id) {}

void FolderWatch::collect(void (*)(Id, const char*)) {}

}  // namespace qxsim
