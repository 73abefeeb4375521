/*
 * Hands all callers on a thread the same context, built on first use.
 */
#include "transfer/Context.h"

#include "platform/AutomationError.h"

namespace qxsim {

ThreadContext& Context() {
  thread_local ThreadContext ctx;
  return ctx;
}

ReaderState& CurrentReader() {
  ReaderState* r = Context().currentReader;
  if (!r) throwObjectNotSet("CurrentReader");
  return *r;
}

void CountLoss(uint64_t ReadLosses::*kind) {
  // Bypasses CurrentReader, which would raise without a reader.
  if (ReaderState* r = Context().currentReader) ++(r->Losses().*kind);
}

}  // namespace qxsim
