#pragma once
// The requests that ask the process to end (SIGINT, SIGTERM and SIGHUP on
// POSIX; Ctrl+C, Ctrl+Break, a closed console, log-off and shutdown on
// Windows), and the ending they ask for.
#include <cstddef>

namespace qxsim {

// Hands every request to `onRequest`, with its number, on a thread of the
// process's own (no other thread is interrupted by it). A write to a pipe
// nobody reads, or beyond a file-size limit, fails with its error instead
// of ending the process. Call it first, before any other thread starts.
void takeEndRequests(void (*onRequest)(int request));

// The request a write to a pipe whose reader went away stands for.
int brokenPipeRequest();

// Ends the process as `request` does by default, so the caller sees the
// status a shell reports for it (128 + the signal on POSIX, the console's
// STATUS_CONTROL_C_EXIT on Windows).
[[noreturn]] void endByRequest(int request);

// Writes to standard output as it is: the bytes written (all of them but
// on an error), -1 on an error; `readerGone` tells a pipe nobody reads.
long long writeStandardOutput(const char* bytes, size_t n, bool& readerGone);

}  // namespace qxsim
