#pragma once
// Watching folders for a name in them being moved, removed or made anew, so
// that a log held open learns that the file at its path may be another one
// without inspecting the path before every append (inotify on Linux;
// ReadDirectoryChangesW, or no watch and an inspection per append, on
// Windows). Internal to the platform layer: the log's appends use it.
#include <string>

#include "platform/FileHandle.h"

namespace qxsim {

// The watches of this thread: the logs are held per thread, and so is what
// watches their folders.
class FolderWatch {
 public:
  // An id of one watch, or kNone when none can be had: the caller then
  // inspects the path before every write.
  using Id = int;
  static constexpr Id kNone = -1;

  static FolderWatch& thisThread();

  // Starts watching the open folder (what is held, not whatever its name
  // comes to mean) for its entries being moved, removed or made, and for
  // itself being moved or removed.
  Id add(const FileHandle& folder);

  // Ends one watch (an id add gave, not kNone) once no log needs it. The
  // system then lets its record go in the background; done well before the
  // watcher itself is closed (at this thread's end), that close need not
  // wait for it (on Linux, a grace period of the kernel's: up to 15 ms on a
  // busy machine, at the end of every process).
  void remove(Id id);

  // Reports what the watches saw since the last call: changed(id, name) for
  // a name in a watched folder, changed(kNone, nullptr) when anything may
  // have changed (events lost, a watched folder gone or moved). Costs one
  // look that finds nothing when nothing changed.
  void collect(void (*changed)(Id id, const char* name));

  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  ~FolderWatch();

 private:
  FolderWatch() = default;
  // The system's watch (an inotify instance on Linux), made at the first add.
  FileHandle watcher_;
  bool unavailable_ = false;
};

}  // namespace qxsim
