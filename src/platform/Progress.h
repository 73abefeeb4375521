#pragma once
// How far a long step of the component has got, for a caller that shows it
// (the command-line tool draws one line on a terminal). A caller hands its
// callback to the reader (SimReader::SetProgress); while the reader works
// on that thread, its steps report through reportProgress, which costs a
// test of a thread-local pointer when nobody listens.
#include <cstdint>
#include <functional>
#include <string_view>

namespace qxsim {

enum class ProgressUnit { Bytes, Objects };

struct ProgressStep {
  std::string_view phase;  // what is being done, in a few words ("reading the trace")
  uint64_t done = 0;
  uint64_t total = 0;      // 0 when not known
  ProgressUnit unit = ProgressUnit::Bytes;
};

// Called on the thread that does the work, with each step; it must not
// raise, and returns quickly (it may be called for every megabyte).
using ProgressCallback = std::function<void(const ProgressStep&)>;

// While it lives, reportProgress on this thread goes to `callback` (none:
// nowhere); the previous one is back afterwards. The callback must outlive it.
class ProgressScope {
 public:
  explicit ProgressScope(const ProgressCallback* callback);
  ~ProgressScope();
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  const ProgressCallback* previous_;
};

void reportProgress(std::string_view phase, uint64_t done, uint64_t total,
                    ProgressUnit unit = ProgressUnit::Bytes);

}  // namespace qxsim
