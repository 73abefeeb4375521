#pragma once
// How the tool ends when it is told to, or when its reader goes away.
//
// SIGINT, SIGTERM and SIGHUP are taken by a thread of their own that waits
// for them (every other thread keeps them blocked): it removes the files the
// process made for a while (platform/Leftovers.h: a temporary output, a
// private copy of a trace, a staging folder), erases the progress line, and
// ends the process by the same signal with its default action, so the
// caller sees the status a shell reports for it (128 + the signal). A write
// to standard output whose reader went away ends the process the same way,
// quietly, by SIGPIPE. A file-size limit makes writes fail with EFBIG
// (reported as the write's error) instead of killing the process.
#include <iosfwd>

namespace qxsim::tool {

// Sets all of this up; main calls it first, before any other thread starts,
// and gives std::cout a buffer that ends the process as above when standard
// output is a pipe nobody reads any more. Programs started later get the
// signals' default dispositions and an empty mask from whoever starts them
// (report/Process.cpp).
void handleEndingSignals();

// For a command that writes standard output while its run goes on: from
// here on, a reader that went away takes no more output but ends the
// process only at endIfReaderWentAway, once the run has finished (its log
// whole), by SIGPIPE as above; no such reader, and the ending is at once
// again from then on.
void deferEndOnBrokenPipe();
void endIfReaderWentAway();

// Removes the leftovers and ends the process by `signal`, default action.
[[noreturn]] void endBySignal(int signal);

}  // namespace qxsim::tool
