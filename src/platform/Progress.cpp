/*
 * Passes progress steps to the calling thread's current callback; nested scopes must end in
 * reverse order.
 */
#include "platform/Progress.h"

namespace qxsim {

namespace {
thread_local const ProgressCallback* tCallback = nullptr;
}  // namespace

ProgressScope::ProgressScope(const ProgressCallback* callback) : previous_(tCallback) {
  // An empty function becomes null here, because calling it would throw.
  tCallback = callback && *callback ? callback : nullptr;
}

ProgressScope::~ProgressScope() { tCallback = previous_; }

void reportProgress(std::string_view phase, uint64_t done, uint64_t total, ProgressUnit unit) {
  if (tCallback) (*tCallback)(ProgressStep{phase, done, total, unit});
}

}  // namespace qxsim
