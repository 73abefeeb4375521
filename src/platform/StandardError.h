#pragma once
// Standard error as a terminal shows it: its width, and a write that goes
// out at once, for a process about to end.
#include <cstddef>
#include <optional>
#include <string_view>

namespace qxsim {

// The columns of the terminal standard error shows on; none when it is not
// a terminal or the terminal does not say.
std::optional<size_t> standardErrorColumns();

// Writes `text` to standard error unbuffered; what fails is ignored.
void writeStandardErrorNow(std::string_view text);

}  // namespace qxsim
