#include "platform/MessageDisplay.h"

#include <string>

#include "platform/Module.h"
#include "platform/win32/WinFiles.h"

namespace qxsim {

using namespace win32;

namespace {

// QXSIM_MESSAGE_BOX=log keeps every box off the screen: an unattended run
// (a test, a service) would wait on a modal box for ever. The text goes to
// standard error instead, as the POSIX build writes it.
bool boxesSentToLog() {
  wchar_t value[8];
  const DWORD n = ::GetEnvironmentVariableW(L"QXSIM_MESSAGE_BOX", value, 8);
  return n > 0 && n < 8 && std::wstring_view(value, n) == L"log";
}

}  // namespace

void showSystemMessage(const Message& message) {
  if (boxesSentToLog()) {
    writeMessageToStandardError(message);
    return;
  }
  UINT style = MB_OK | MB_SETFOREGROUND;
  style |= message.icon == MessageIcon::Error ? MB_ICONERROR : 0;
  style |= message.systemModal ? MB_SYSTEMMODAL : MB_TASKMODAL;
  const std::string title = message.title.empty() ? moduleBaseName() : message.title;
  ::MessageBoxW(nullptr, widen(message.text).c_str(), widen(title).c_str(), style);
}

}  // namespace qxsim
