#include "platform/FolderWatch.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <string>

namespace qxsim {

namespace {

// The watch tells when it has something to read: its descriptor raises
// SIGIO at this thread as each change is queued, and the handler counts.
// A change another process makes is queued before its call returns, so the
// signal is pending here before anything that follows from it, and is
// handled at this thread's next return from the kernel, before its next
// append looks. An append reads the watch only when the count moved: with
// nothing changed it costs no call at all. Where SIGIO is someone else's
// (a handler set, or blocked on this thread) or cannot be had, every
// collect reads the watch, as it does without this.
std::atomic<uint64_t> signalsSeen{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

void countSignal(int) { signalsSeen.fetch_add(1, std::memory_order_relaxed); }

bool ownSignalHandler() {
  static const bool installed = [] {
    struct sigaction old {};
    if (::sigaction(SIGIO, nullptr, &old) != 0) return false;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return false;
    struct sigaction count {};
    count.sa_handler = countSignal;
    count.sa_flags = SA_RESTART;
    sigemptyset(&count.sa_mask);
    return ::sigaction(SIGIO, &count, nullptr) == 0;
  }();
  return installed;
}

// This thread's watch raises the signal; the count when it was last read
// (nothing is skipped before the first read).
thread_local bool tlsSignalled = false;
thread_local bool tlsRead = false;
thread_local uint64_t tlsSeenAt = 0;

// Asks the kernel to signal this thread when the watch has something.
bool signalThisThread(int watcher) {
  sigset_t blocked;
  if (!ownSignalHandler() || ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 ||
      sigismember(&blocked, SIGIO) != 0)
    return false;
  const struct f_owner_ex owner {F_OWNER_TID, ::gettid()};
  const int flags = ::fcntl(watcher, F_GETFL);
  return flags >= 0 && ::fcntl(watcher, F_SETOWN_EX, &owner) == 0 &&
         ::fcntl(watcher, F_SETFL, flags | O_ASYNC) == 0;
}

}  // namespace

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
    tlsSignalled = signalThisThread(n);
    tlsRead = false;
  }
  // The folder by its descriptor, so the watch is on the folder held.
  const std::string path = "/proc/self/fd/" + std::to_string(folder.native());
  const int w = ::inotify_add_watch(static_cast<int>(watcher_.native()), path.c_str(),
                                    IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  return w >= 0 ? w : kNone;
}

void FolderWatch::remove(Id id) {
  if (watcher_.valid()) ::inotify_rm_watch(static_cast<int>(watcher_.native()), id);
}

void FolderWatch::collect(void (*changed)(Id id, const char* name)) {
  if (!watcher_.valid()) return;
  // The count is taken before the read: a change queued while reading is
  // read now or signalled for the next look.
  const uint64_t count = signalsSeen.load(std::memory_order_relaxed);
  if (tlsSignalled && tlsRead && count == tlsSeenAt) return;
  tlsRead = true;
  tlsSeenAt = count;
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
