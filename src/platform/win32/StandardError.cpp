/*
 * Asks standard error's console for its visible width, none when redirected, and writes text
 * straight to the handle, past the C library's buffers.
 */
#include "platform/StandardError.h"

#include "platform/win32/SeamSupport.h"

namespace qxsim {

std::optional<size_t> standardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return std::nullopt;
  return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

void writeStandardErrorNow(std::string_view text) {
  win32::writeAllTo(::GetStdHandle(STD_ERROR_HANDLE), text.data(), text.size());
}

}  // namespace qxsim
