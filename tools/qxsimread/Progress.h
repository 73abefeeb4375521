#pragma once
// The one progress line a command shows on a terminal: the phase, how much
// of it is done of how much, the rate and the time left, drawn again in
// place a few times a second and cleared at the end. Standard error is
// routed through it while it lives, so a message written meanwhile clears
// the line first and the line comes back below it. A thread of its own
// draws the line again while a phase tells nothing new, so its time goes on.
//
// No library does this here: Debian ships no C++ progress-bar library, and
// one line with a carriage return and an erase-to-end-of-line is all it
// takes.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

#include "platform/Progress.h"

namespace qxsim::tool {

// The phases of the steps the tool runs itself.
inline constexpr std::string_view kReadingLog = "reading the log";
inline constexpr std::string_view kReadingTrace = "reading the trace";
inline constexpr std::string_view kConvertingCodePage = "converting the code page";
inline constexpr std::string_view kWritingOutput = "writing the output";
inline constexpr std::string_view kCheckingReplay = "checking the replay against the trace";
inline constexpr std::string_view kDrawingFlowsheet = "drawing the flowsheet";

class ProgressLine {
 public:
  // Draws on `err` only when `shown` (standard error is a terminal and no
  // -q was given); otherwise it draws nothing and leaves `err` alone. It
  // becomes this thread's current line until it goes.
  ProgressLine(std::ostream& err, bool shown);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // A step of `phase`: drawn at once when the phase is new, else when the
  // line was last drawn a fifth of a second ago or more. Only on the
  // thread that made the line.
  void step(std::string_view phase, uint64_t done, uint64_t total, ProgressUnit unit);
  // Erases the line, drawn again only at the next step: before the command
  // writes its output, which may go to the same terminal.
  void clear();

  // This thread's current line; none when no command shows one.
  static ProgressLine* current();

 private:
  class Filter;
  void drawLocked(std::chrono::steady_clock::time_point now);
  void eraseLocked();

  std::ostream& err_;
  std::streambuf* terminal_ = nullptr;  // err's own buffer, when shown
  Filter* filter_ = nullptr;
  ProgressLine* previous_;
  std::string phase_;
  uint64_t done_ = 0, total_ = 0;
  ProgressUnit unit_ = ProgressUnit::Bytes;
  std::chrono::steady_clock::time_point phaseStart_, lastDraw_;
  bool drawn_ = false;
  std::string shown_;  // the line as last drawn
  bool atLineStart_ = true;  // the last message written ended its line
  // The ticker and the thread that made the line share what is above.
  std::mutex mutex_;
  std::condition_variable ticked_;
  bool stopping_ = false;
  std::thread ticker_;
};

// The text of the line for a step (without the terminal's controls), cut
// to `width` columns: "reading the trace  412 MB of 914 MB  45%  120 MB/s
// 4 s left". The rate and the time left appear once the phase has run half
// a second; a phase whose total is not known shows how long it has run,
// from its first second on.
std::string progressText(std::string_view phase, uint64_t done, uint64_t total, ProgressUnit unit,
                         double seconds, size_t width);

// A step on this thread's current line, if any.
void showProgress(std::string_view phase, uint64_t done = 0, uint64_t total = 0,
                  ProgressUnit unit = ProgressUnit::Bytes);

// A callback for the component (SimReader::SetProgress) that shows its
// steps on the current line of the thread they come on.
ProgressCallback progressToCurrentLine();

// Erases a line still drawn on standard error, from any thread: for a
// process that a signal ends.
void eraseProgressLineForExit();

}  // namespace qxsim::tool
