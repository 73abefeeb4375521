// The table of commands is the one place a command is written: a row added
// there is in the help, the dispatch, the manual page and the completion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qxsimread/Cli.h"

namespace qxsim::tool {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct LineRun {
  int code;
  std::string out, err;
};

LineRun runWith(const std::vector<Command>& commands, std::vector<std::string> args) {
  args.insert(args.begin(), "qxsimread");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int code = runCommandLine(commands, static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, out.str(), err.str()};
}

// A top-level command with an argument, and one under `trace`; each exits
// with a status of its own so the dispatch shows which one ran.
std::vector<Command> withTwoMore() {
  std::vector<Command> commands = toolCommands();
  auto name = std::make_shared<std::string>();
  commands.push_back({"greet", "", "Greet someone by name", "greet NAME", "say hello to a name",
                      [name](CLI::App& cmd) { cmd.add_option("NAME", *name, "Whom")->required(); },
                      [name](const CommandStreams& s) {
                        s.out << "hello " << *name << '\n';
                        return 7;
                      }});
  auto loudly = std::make_shared<bool>(false);
  commands.push_back({"count", "trace", "Count something in a trace", "trace count",
                      "count something\nover two lines",
                      [loudly](CLI::App& cmd) { cmd.add_flag("--loudly", *loudly, "Shout"); },
                      [loudly](const CommandStreams&) { return *loudly ? 9 : 8; }});
  return commands;
}

TEST(CommandTable, ARowAddedIsInTheHelpTheDispatchTheManualAndTheCompletion) {
  const std::vector<Command> commands = withTwoMore();

  const LineRun help = runWith(commands, {"--help"});
  ASSERT_EQ(help.code, 0) << help.err;
  EXPECT_THAT(help.out, HasSubstr("  qxsimread greet NAME" + std::string(20, ' ') + "say hello to a name\n"));
  EXPECT_THAT(help.out, HasSubstr("  qxsimread trace count" + std::string(19, ' ') + "count something\n" +
                                  std::string(42, ' ') + "over two lines\n"));
  EXPECT_THAT(help.out, HasSubstr("Greet someone by name"));

  const LineRun greet = runWith(commands, {"greet", "world"});
  EXPECT_EQ(greet.code, 7) << greet.err;
  EXPECT_EQ(greet.out, "hello world\n");
  EXPECT_EQ(runWith(commands, {"trace", "count"}).code, 8);
  EXPECT_EQ(runWith(commands, {"trace", "count", "--loudly"}).code, 9);
  EXPECT_EQ(runWith(commands, {"greet"}).code, exitcode::kUsage) << "its argument is required";
  const LineRun bare = runWith(commands, {});
  EXPECT_EQ(bare.code, exitcode::kUsage);
  EXPECT_THAT(bare.err, HasSubstr("a command is required (dump, trace, report, diff, names, greet)"));
  // A slip is answered with the nearest command of the table.
  EXPECT_THAT(runWith(commands, {"gret"}).err, HasSubstr("did you mean 'greet'?"));

  const LineRun manual = runWith(commands, {"--manual", "page"});
  ASSERT_EQ(manual.code, 0) << manual.err;
  EXPECT_THAT(manual.out, HasSubstr(".SS \"qxsimread greet\""));
  EXPECT_THAT(manual.out, HasSubstr(".SS \"qxsimread trace count\""));
  EXPECT_THAT(manual.out, HasSubstr("Count something in a trace"));

  const LineRun completion = runWith(commands, {"--bash-completion"});
  ASSERT_EQ(completion.code, 0) << completion.err;
  EXPECT_THAT(completion.out, HasSubstr("commands=\"dump trace report diff names greet\""));
  EXPECT_THAT(completion.out, HasSubstr("commands=\"extract list check stats count\""));
  EXPECT_THAT(completion.out, HasSubstr("--loudly"));

  // The tool's own table has none of them.
  EXPECT_THAT(runWith(toolCommands(), {"--bash-completion"}).out, Not(HasSubstr("greet")));
}

}  // namespace
}  // namespace qxsim::tool
