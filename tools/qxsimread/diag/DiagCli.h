#pragma once
// The diagnostic commands on the tool's command line: `trace stats` beside
// the other trace commands and `diff` at the top level. The tool's command
// line registers them and hands over when one of them was named.
#include <iosfwd>
#include <memory>
#include <string_view>

namespace CLI {
class App;
}

namespace qxsim::tool::diag {

// Exit status of a summary whose input was torn (lines that were no whole
// element or comment block).
inline constexpr int kIncomplete = 3;

class DiagCommands {
 public:
  // Adds `stats` to `trace` and `diff` to `app`, and names them in the
  // usage text of `app`.
  DiagCommands(CLI::App& app, CLI::App& trace);
  ~DiagCommands();
  DiagCommands(const DiagCommands&) = delete;
  DiagCommands& operator=(const DiagCommands&) = delete;

  // True when the parsed command line named one of them.
  bool parsed() const;
  // Runs the one named; its exit status. Progress is shown only when
  // `errIsTerminal` (and no -q was given).
  int run(std::ostream& out, std::ostream& err, bool outIsTerminal = false, bool errIsTerminal = false);

  // The top-level command names added here.
  static bool isCommand(std::string_view name) { return name == "diff"; }

 private:
  struct Args;
  std::unique_ptr<Args> a_;
};

}  // namespace qxsim::tool::diag
