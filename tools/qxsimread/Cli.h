#pragma once
// The command line of qxsimread: `dump`, `trace extract` and `trace list`.
#include <iosfwd>

namespace qxsim::tool {

namespace exitcode {
inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;  // the open failed, a request raised, a file could not be used
inline constexpr int kUsage = 2;    // the command line itself is wrong
inline constexpr int kIncomplete = 3;  // done, but the results may be incomplete
}  // namespace exitcode

// Runs the program as main would; output goes to `out` unless -o names a
// file, everything else to `err`. Progress is shown only when `errIsTerminal`;
// `outIsTerminal` shows the control characters of CSV texts visibly on `out`.
int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   bool errIsTerminal = false, bool outIsTerminal = false);

}  // namespace qxsim::tool
