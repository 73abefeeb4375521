#pragma once
// Lays out a graph with Graphviz's `dot` when it is installed. The program is
// found on PATH and started directly (posix_spawnp, no shell), the graph goes
// in on its standard input and the SVG comes back on its standard output.
#include <chrono>
#include <optional>
#include <string>

namespace qxsim::report {

// The <svg> element dot drew for the graph text (its XML prologue and
// doctype cut off), or none when dot is not on PATH, fails, gives no SVG or
// takes longer than the timeout (it is then killed).
std::optional<std::string> layoutWithDot(const std::string& graph, std::chrono::milliseconds timeout);

// A DOT identifier: the text in double quotes, with quotes and backslashes
// escaped and line breaks made blanks, so no name can end the quoting.
std::string dotQuoted(const std::string& text);

}  // namespace qxsim::report
