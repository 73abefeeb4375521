#pragma once
// The diagnostic commands, rows of the tool's table of commands: `trace stats`
// beside the other trace commands and `diff` at the top level.
#include "qxsimread/Command.h"

namespace qxsim::tool::diag {

// `trace stats TRACE|LOG`: exit status 3 when its input was torn (lines that
// were no whole element or comment block).
Command TraceStatsCommand();

// `diff A B`, with the exit status of diff(1).
Command DiffCommand();

}  // namespace qxsim::tool::diag
