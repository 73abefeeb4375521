/*
 * Gives the column count of the terminal on standard output, if there is one.
 */
#include "platform/TerminalWidth.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace qxsim {

std::optional<size_t> standardOutputColumns() {
  if (::isatty(STDOUT_FILENO) != 1) return std::nullopt;
  struct winsize size {};
  // A width of 0 counts as unknown.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return static_cast<size_t>(size.ws_col);
}

}  // namespace qxsim
