#include "platform/TerminalWidth.h"

#include "platform/win32/WinFiles.h"

namespace qxsim {

std::optional<size_t> standardOutputColumns() {
  // Only a console has a screen buffer: a pipe or a file answers none.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return static_cast<size_t>(columns);
}

}  // namespace qxsim
