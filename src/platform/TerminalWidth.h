#pragma once
// How wide the terminal is that standard output shows on.
#include <cstddef>
#include <optional>

namespace qxsim {

// The columns of the terminal standard output writes to; none when it is a
// pipe or a file (or the terminal does not say), so output meant for a
// program keeps its full width.
std::optional<size_t> standardOutputColumns();

}  // namespace qxsim
