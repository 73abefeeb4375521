#include "qxsimread/Signals.h"

#include <atomic>
#include <iostream>
#include <streambuf>

#include "platform/EndRequests.h"
#include "platform/Leftovers.h"
#include "qxsimread/Progress.h"

namespace qxsim::tool {

namespace {

// Whether a reader of standard output that went away ends the process at
// the next write, or only at endIfReaderWentAway (deferEndOnBrokenPipe).
std::atomic<bool> endDeferred{false}, readerGone{false};

// Standard output written straight to the system: a pipe whose reader went
// away ends the process (quietly, as a broken pipe does), or, while that is
// deferred, takes no more output; any other failure is the stream's error,
// for the command to report.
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
    if (pptr() > pbase() && !readerGone) {
      bool gone = false;
      if (writeStandardOutput(pbase(), static_cast<size_t>(pptr() - pbase()), gone) < 0) {
        if (!gone) return false;
        if (!endDeferred) endBySignal(brokenPipeRequest());
        readerGone = true;
      }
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
  endByRequest(signal);
}

void deferEndOnBrokenPipe() { endDeferred = true; }

void endIfReaderWentAway() {
  if (readerGone) endBySignal(brokenPipeRequest());
  endDeferred = false;
}

void handleEndingSignals() {
  takeEndRequests([](int request) { endBySignal(request); });
  // Never destroyed: std::cout is flushed once more as the process ends.
  static auto* standardOutput = new StandardOutput;
  std::cout.rdbuf(standardOutput);
}

}  // namespace qxsim::tool
