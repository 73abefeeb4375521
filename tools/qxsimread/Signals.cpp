#include "qxsimread/Signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iostream>
#include <streambuf>
#include <thread>

#include "platform/Leftovers.h"
#include "qxsimread/Progress.h"

namespace qxsim::tool {

namespace {

// The signals that ask the process to end.
sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  return set;
}

// Whether a reader of standard output that went away ends the process at
// the next write, or only at endIfReaderWentAway (deferEndOnBrokenPipe).
std::atomic<bool> endDeferred{false}, readerGone{false};

// Standard output written straight to its descriptor: a pipe whose reader
// went away ends the process (EPIPE, since SIGPIPE is ignored), or, while
// that is deferred, takes no more output; any other failure is the
// stream's error, for the command to report.
class StandardOutput : public std::streambuf {
 public:
  StandardOutput() { setp(buffer_, buffer_ + sizeof buffer_); }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const char* p = pbase();
    while (p < pptr() && !readerGone) {
      const ssize_t n = ::write(STDOUT_FILENO, p, static_cast<size_t>(pptr() - p));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EPIPE) {
        if (!endDeferred) endBySignal(SIGPIPE);
        readerGone = true;
        break;
      }
      if (n <= 0) return false;
      p += n;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return true;
  }
  char buffer_[1 << 16];
};

}  // namespace

void endBySignal(int signal) {
  removeLeftoversForExit();
  eraseProgressLineForExit();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the default action ends the process
}

void deferEndOnBrokenPipe() { endDeferred = true; }

void endIfReaderWentAway() {
  if (readerGone) endBySignal(SIGPIPE);
  endDeferred = false;
}

void handleEndingSignals() {
  const sigset_t ending = endingSignals();
  ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  std::thread([ending] {
    for (;;) {
      int signal = 0;
      if (::sigwait(&ending, &signal) == 0) endBySignal(signal);
    }
  }).detach();
  // Never destroyed: std::cout is flushed once more as the process ends.
  static auto* standardOutput = new StandardOutput;
  std::cout.rdbuf(standardOutput);
}

}  // namespace qxsim::tool
