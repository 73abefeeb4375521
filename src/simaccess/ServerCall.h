#pragma once
// A server call made while recording. The server may refuse it: its
// automation error is then written as the call's element (the call's
// attributes, then Error and Description in place of the answer), so replay
// raises the same error at the same place, and the error goes on to the
// caller. Only the server's own errors are written: a call on no server, or
// a value the recorder cannot write, is no refusal.
#include <utility>

#include "platform/AutomationError.h"

namespace qxsim {

template <class Call, class Refused>
decltype(auto) CallServer(Call&& call, Refused&& refused) {
  try {
    return std::forward<Call>(call)();
  } catch (const AutomationError& e) {
    refused(e);
    throw;
  }
}

}  // namespace qxsim
