#include "platform/EndRequests.h"

#include <atomic>
#include <cstdlib>

#include "platform/win32/SeamSupport.h"

namespace qxsim {

namespace {

std::atomic<void (*)(int)> gOnRequest{nullptr};

// Run by the system on a thread of its own for each console event.
BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (auto* onRequest = gOnRequest.load()) onRequest(static_cast<int>(event));
      return TRUE;
    default:
      return FALSE;
  }
}

// Not a console event: a write to a pipe nobody reads.
constexpr int kBrokenPipe = 0x100;

}  // namespace

void takeEndRequests(void (*onRequest)(int request)) {
  gOnRequest = onRequest;
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int brokenPipeRequest() { return kBrokenPipe; }

void endByRequest(int request) {
  // As the console ends a program that takes no Ctrl+C of its own; a pipe
  // nobody reads ends it with the system's error for one.
  const UINT status = request == kBrokenPipe ? ERROR_BROKEN_PIPE : 0xC000013Au;  // STATUS_CONTROL_C_EXIT
  ::TerminateProcess(::GetCurrentProcess(), status);
  std::_Exit(static_cast<int>(status));  // not reached
}

long long writeStandardOutput(const char* bytes, size_t n, bool& readerGone) {
  readerGone = false;
  if (win32::writeAllTo(::GetStdHandle(STD_OUTPUT_HANDLE), bytes, n) == 0) return static_cast<long long>(n);
  readerGone = errno == EPIPE;
  return -1;
}

}  // namespace qxsim
