#include "qxsimread/Progress.h"

#include <atomic>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "platform/StandardError.h"
#include "qxsimread/HostRun.h"

namespace qxsim::tool {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
constexpr double kRateAfterSeconds = 0.5;
// Back to the line's start, and erase to its end.
constexpr std::string_view kReturn = "\r";
constexpr std::string_view kEraseToEnd = "\033[K";

thread_local ProgressLine* tCurrent = nullptr;
// Whether a line stands on the terminal, for the thread that ends the process.
std::atomic<bool> gDrawn{false};

std::string decimal(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, v < 10 ? "%.1f" : "%.0f", v);
  return buf;
}

std::string sizeText(double bytes) {
  if (bytes < 1e3) return std::to_string(static_cast<uint64_t>(bytes)) + " B";
  if (bytes < 1e6) return decimal(bytes / 1e3) + " kB";
  if (bytes < 1e9) return decimal(bytes / 1e6) + " MB";
  return decimal(bytes / 1e9) + " GB";
}

std::string amount(double n, ProgressUnit unit) {
  return unit == ProgressUnit::Bytes ? sizeText(n) : groupedNumber(static_cast<uint64_t>(n));
}

// Whole seconds, rounded up: a time left of 0.3 s is "1 s left", not "0 s".
std::string duration(double seconds) {
  const auto s = static_cast<uint64_t>(std::ceil(seconds));
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
}

size_t terminalWidth() {
  const std::optional<size_t> columns = standardErrorColumns();
  return columns && *columns > 1 ? *columns : 80;
}

}  // namespace

// Everything written to standard error while a line is drawn clears it
// first; the line is drawn again only where a message has ended its line.
class ProgressLine::Filter : public std::streambuf {
 public:
  Filter(ProgressLine& line, std::streambuf* target) : line_(line), target_(target) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(line_.mutex_);
    line_.eraseLocked();
    if (n > 0) line_.atLineStart_ = s[n - 1] == '\n';
    return target_->sputn(s, n);
  }
  int sync() override {
    std::lock_guard<std::mutex> lock(line_.mutex_);
    return target_->pubsync();
  }

 private:
  ProgressLine& line_;
  std::streambuf* target_;
};

std::string progressText(std::string_view phase, uint64_t done, uint64_t total, ProgressUnit unit,
                         double seconds, size_t width) {
  std::string text(phase);
  if (total > 0) {
    text += "  " + amount(static_cast<double>(done), unit) + " of " +
            amount(static_cast<double>(total), unit) + "  " +
            std::to_string(done >= total ? 100 : done * 100 / total) + "%";
    if (seconds >= kRateAfterSeconds && done > 0) {
      const double rate = static_cast<double>(done) / seconds;
      text += "  " + amount(rate, unit) + "/s";
      if (done < total) text += "  " + duration(static_cast<double>(total - done) / rate) + " left";
    }
  } else if (done > 0) {
    text += "  " + amount(static_cast<double>(done), unit);
  }
  if (total == 0 && seconds >= 1) text += "  " + duration(std::floor(seconds));
  if (text.size() > width) text.resize(width);
  return text;
}

ProgressLine::ProgressLine(std::ostream& err, bool shown) : err_(err), previous_(tCurrent) {
  tCurrent = this;
  if (!shown) return;
  terminal_ = err.rdbuf();
  filter_ = new Filter(*this, terminal_);
  err.rdbuf(filter_);
  // A phase that tells nothing for a while (a step the tool cannot look
  // into) still shows its time going on.
  ticker_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      ticked_.wait_for(lock, kRedrawEvery);
      const Clock::time_point now = Clock::now();
      if (!stopping_ && !phase_.empty() && now - lastDraw_ >= kRedrawEvery) drawLocked(now);
    }
  });
}

ProgressLine::~ProgressLine() {
  if (ticker_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    ticked_.notify_one();
    ticker_.join();
  }
  clear();
  if (filter_) {
    err_.rdbuf(terminal_);
    delete filter_;
  }
  tCurrent = previous_;
}

ProgressLine* ProgressLine::current() { return tCurrent; }

void ProgressLine::step(std::string_view phase, uint64_t done, uint64_t total, ProgressUnit unit) {
  if (!terminal_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = Clock::now();
  const bool newPhase = phase != phase_;
  if (newPhase) {
    phase_ = phase;
    phaseStart_ = now;
  }
  done_ = done;
  total_ = total;
  unit_ = unit;
  if (newPhase || now - lastDraw_ >= kRedrawEvery) drawLocked(now);
}

void ProgressLine::drawLocked(Clock::time_point now) {
  if (!atLineStart_) return;  // a message is being written
  const double seconds = std::chrono::duration<double>(now - phaseStart_).count();
  std::string line(kReturn);
  line += progressText(phase_, done_, total_, unit_, seconds, terminalWidth() - 1);
  line += kEraseToEnd;
  lastDraw_ = now;
  if (drawn_ && line == shown_) return;  // the terminal shows it already
  shown_ = line;
  terminal_->sputn(line.data(), static_cast<std::streamsize>(line.size()));
  terminal_->pubsync();
  drawn_ = true;
  gDrawn = true;
}

void ProgressLine::clear() {
  if (!terminal_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  eraseLocked();
  phase_.clear();  // nothing to draw again until the next step
}

void ProgressLine::eraseLocked() {
  if (!drawn_) return;
  std::string erase(kReturn);
  erase += kEraseToEnd;
  terminal_->sputn(erase.data(), static_cast<std::streamsize>(erase.size()));
  terminal_->pubsync();
  drawn_ = false;
  gDrawn = false;
}

void showProgress(std::string_view phase, uint64_t done, uint64_t total, ProgressUnit unit) {
  if (ProgressLine* line = ProgressLine::current()) line->step(phase, done, total, unit);
}

ProgressCallback progressToCurrentLine() {
  return [](const ProgressStep& s) { showProgress(s.phase, s.done, s.total, s.unit); };
}

void eraseProgressLineForExit() {
  if (!gDrawn) return;
  std::string erase(kReturn);
  erase += kEraseToEnd;
  writeStandardErrorNow(erase);
}

}  // namespace qxsim::tool
