/*
 * Hands termination signals to a callback on a dedicated thread, ends the process by a signal's
 * default action, and writes standard output in full. Call takeEndRequests before starting other
 * threads: they inherit the blocked mask, and a thread without it could receive the signal instead
 * of sigwait.
 */
#include "platform/EndRequests.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace qxsim {

void takeEndRequests(void (*onRequest)(int request)) {
  sigset_t ending;
  sigemptyset(&ending);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, s);
  ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  // With SIGPIPE ignored, a write to a closed pipe fails with EPIPE, which writeStandardOutput
  // reports as readerGone.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  std::thread([ending, onRequest] {
    for (;;) {
      int signal = 0;
      if (::sigwait(&ending, &signal) == 0) onRequest(signal);
    }
  }).detach();
}

int brokenPipeRequest() { return SIGPIPE; }

void endByRequest(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  // Still blocked, the raised signal would only stay pending.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the default action ends the process
}

long long writeStandardOutput(const char* bytes, size_t n, bool& readerGone) {
  size_t done = 0;
  readerGone = false;
  while (done < n) {
    const ssize_t w = ::write(STDOUT_FILENO, bytes + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EPIPE) readerGone = true;
    // A zero count fails too, so the loop cannot spin without progress.
    if (w <= 0) return -1;
    done += static_cast<size_t>(w);
  }
  return static_cast<long long>(done);
}

}  // namespace qxsim
