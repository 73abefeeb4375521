/*
 * Reads the terminal width of standard error and writes to it directly, past any stdio buffer.
 */
#include "platform/StandardError.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace qxsim {

std::optional<size_t> standardErrorColumns() {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0) return ws.ws_col;
  return std::nullopt;
}

void writeStandardErrorNow(std::string_view text) {
  // One attempt: a short or failed write is dropped.
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace qxsim
