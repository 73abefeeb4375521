#include "platform/LogAppend.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/LogFiles.h"

namespace qxsim {

using logfiles::flushPending;
using logfiles::writeNow;

namespace {

// Bytes held back by the open batches of this thread, in the order written,
// with the loss counters of the appends each segment holds.
struct Segment {
  std::string path;
  std::string bytes;
  std::vector<std::pair<uint64_t*, uint64_t>> tallies;
};
constexpr size_t kBatchLimit = size_t{1} << 20;
struct PendingAppends {
  int depth = 0;
  size_t bytes = 0;
  std::vector<Segment> segments;
  // The buffer of a segment that was written, kept for the next one: a
  // buffer made anew for every megabyte of log costs its growth by doubling
  // and fresh pages each time.
  std::string spare;
  // Entries appended outside a batch are built here, then written.
  std::string scratch;

  Segment& segmentFor(const std::string& path) {
    if (segments.empty() || segments.back().path != path) {
      Segment seg{path, std::move(spare), {}};
      spare = std::string();
      seg.bytes.clear();
      // One entry past the limit still fits without a move. Only the first
      // segment of a batch: appends that alternate between files are rare
      // and small.
      if (segments.empty() && seg.bytes.capacity() < kBatchLimit)
        seg.bytes.reserve(kBatchLimit + (kBatchLimit >> 4));
      segments.push_back(std::move(seg));
    }
    return segments.back();
  }
  void recycle(std::string&& written) {
    if (written.capacity() > spare.capacity()) spare = std::move(written);
  }
};
thread_local PendingAppends tlsPending;

}  // namespace

void logfiles::flushPending(const std::string* onlyPath) {
  std::vector<Segment> keep;
  for (auto& seg : tlsPending.segments) {
    if (onlyPath && seg.path != *onlyPath) {
      keep.push_back(std::move(seg));
      continue;
    }
    if (!writeNow(seg.path, seg.bytes))
      for (auto& [counter, n] : seg.tallies) *counter += n;
    tlsPending.recycle(std::move(seg.bytes));
  }
  tlsPending.segments = std::move(keep);
  tlsPending.bytes = 0;
  for (auto& seg : tlsPending.segments) tlsPending.bytes += seg.bytes.size();
}

bool appendToFile(const std::string& path, const std::string& bytes, uint64_t* lost) {
  // Outside a batch the caller's bytes are written as they stand, not copied.
  if (tlsPending.depth == 0 && !path.empty()) {
    const bool ok = writeNow(path, bytes);
    if (!ok && lost) ++*lost;
    return ok;
  }
  return appendBuiltToFile(path, [&](std::string& out) { out += bytes; }, lost);
}

bool appendBuiltToFile(const std::string& path, ByteBuilder build, uint64_t* lost) {
  if (path.empty()) {
    if (lost) ++*lost;
    return false;
  }
  if (tlsPending.depth > 0) {
    Segment& seg = tlsPending.segmentFor(path);
    const size_t before = seg.bytes.size();
    try {
      build(seg.bytes);
    } catch (...) {
      // Nothing of an entry that could not be made is written.
      seg.bytes.resize(before);
      throw;
    }
    if (lost) {
      if (!seg.tallies.empty() && seg.tallies.back().first == lost) ++seg.tallies.back().second;
      else seg.tallies.emplace_back(lost, 1);
    }
    tlsPending.bytes += seg.bytes.size() - before;
    if (tlsPending.bytes >= kBatchLimit) flushPending();
    return true;
  }
  std::string& scratch = tlsPending.scratch;
  scratch.clear();
  build(scratch);
  const bool ok = writeNow(path, scratch);
  if (!ok && lost) ++*lost;
  return ok;
}

AppendBatch::AppendBatch() { ++tlsPending.depth; }

AppendBatch::~AppendBatch() {
  if (--tlsPending.depth == 0 && !tlsPending.segments.empty()) flushPending();
}

}  // namespace qxsim
