/*
 * Pipes graph text through `dot` and cuts the SVG element out of its output; dotQuoted prepares
 * names for that text.
 */
#include "qxsimread/report/Graphviz.h"

#include "qxsimread/report/Process.h"

namespace qxsim::report {

std::optional<std::string> layoutWithDot(const std::string& graph, std::chrono::milliseconds timeout) {
  const ProgramRun run = runProgram({"dot", "-Tsvg"}, graph, timeout);
  if (!run.finished || run.exitCode != 0) return std::nullopt;
  const auto start = run.out.find("<svg");
  // The last closing tag is taken, so a nested svg element cannot cut the drawing short; the 6
  // below is the tag's length.
  const auto end = run.out.rfind("</svg>");
  if (start == std::string::npos || end == std::string::npos || end < start) return std::nullopt;
  return run.out.substr(start, end + 6 - start);
}

std::string dotQuoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return out + "\"";
}

}  // namespace qxsim::report
