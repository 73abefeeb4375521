#include "platform/FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

namespace qxsim {

FolderWatch& FolderWatch::thisThread() {
  thread_local FolderWatch watch;
  return watch;
}

FolderWatch::~FolderWatch() = default;

FolderWatch::Id FolderWatch::add(const FileHandle& folder) {
  // One inotify instance per thread watches the folders of the held logs;
  // made at the first watch, and not tried again when none can be had.
  if (!watcher_.valid()) {
    if (unavailable_) return kNone;
    const int n = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (n < 0) {
      unavailable_ = true;
      return kNone;
    }
    watcher_ = FileHandle(n);
  }
  // The folder by its descriptor, so the watch is on the folder held.
  const std::string path = "/proc/self/fd/" + std::to_string(folder.native());
  const int w = ::inotify_add_watch(static_cast<int>(watcher_.native()), path.c_str(),
                                    IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  return w >= 0 ? w : kNone;
}

void FolderWatch::collect(void (*changed)(Id id, const char* name)) {
  if (!watcher_.valid()) return;
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(watcher_.native()), buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
      if ((e->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0)
        changed(kNone, nullptr);
      else if (e->len > 0)
        changed(e->wd, e->name);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
    }
  }
}

}  // namespace qxsim
