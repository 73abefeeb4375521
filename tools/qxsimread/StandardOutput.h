#pragma once
// The end of every command that writes to standard output.
#include <iosfwd>
#include <string_view>

namespace qxsim::tool {

// Writes `text` to `out` and flushes it; when that fails, says so on `err`
// with the system's reason ("cannot write the standard output: No space
// left on device") and gives false.
bool writeStandardOutput(std::string_view text, std::ostream& out, std::ostream& err);

}  // namespace qxsim::tool
