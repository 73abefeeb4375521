#pragma once
// The seam inside the platform layer between the batching of appends
// (LogAppend.cpp, the same on every system) and the system's log files (one
// implementation per system, with the claims and the watch on the folder).
#include <string>

namespace qxsim::logfiles {

// Writes the bytes to the log at the path at once, as appendToFile says it
// is opened and followed. False when nothing could be written.
bool writeNow(const std::string& path, const std::string& bytes);

// Writes what this thread's batches hold, for `onlyPath` alone or for every
// file; for claims and closes, which must find what was appended before
// them on the file.
void flushPending(const std::string* onlyPath = nullptr);

}  // namespace qxsim::logfiles
