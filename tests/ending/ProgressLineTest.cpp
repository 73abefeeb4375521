// The progress line as a person at a terminal sees it: the tool runs on a
// pseudo-terminal, and what reaches the terminal is read back byte for
// byte. On a pipe, or with -q, there is no progress at all.
#ifdef _WIN32
#include <gtest/gtest.h>

TEST(ProgressLine, RunsOnPosixOnly) { GTEST_SKIP() << "runs the tool on a pseudo-terminal (forkpty), which Windows lacks"; }

#else
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>

#include "ending/Workspace.h"

namespace qxsim::ending {
namespace {

constexpr std::string_view kErase = "\r\033[K";

// Runs the tool with standard error on a pseudo-terminal 200 columns wide
// (raw, so the bytes arrive as written); everything the terminal got.
std::string onTerminal(const std::vector<std::string>& args, const std::string& temp) {
  int master = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 200;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    termios mode{};
    ::tcgetattr(STDERR_FILENO, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(STDERR_FILENO, TCSANOW, &mode);
    execTool({args, temp, -1, STDERR_FILENO, std::nullopt});
  }
  std::string seen;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the child has closed the terminal
    seen.append(buf, static_cast<size_t>(n));
  }
  ::close(master);
  waitFor(pid);
  return seen;
}

// Everything the tool wrote to standard error as a pipe.
std::string onPipe(const std::vector<std::string>& args, const std::string& temp,
                   const std::string& errPath) {
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  waitFor(startTool(args, temp, -1, err));
  ::close(err);
  return readAll(errPath);
}

// The texts of the line as drawn: each "\r" not followed by the erase
// starts one, which runs to its erase-to-end.
std::vector<std::string> drawnLines(const std::string& s) {
  std::vector<std::string> lines;
  for (size_t at = s.find('\r'); at != std::string::npos; at = s.find('\r', at + 1)) {
    if (s.compare(at, kErase.size(), kErase) == 0) continue;
    const size_t end = s.find("\033[K", at);
    lines.push_back(s.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
  }
  return lines;
}

// One command: its words, with LOG and TRACE for the inputs, and the
// phases its line shows, each at least once and in this order.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> phases;
};

const Case kCases[] = {
    {"dump", {"dump", "TRACE", "-o", "OUT/out.json"},
     {"reading the trace  ", "streams  ", "blocks  ", "writing the output"}},
    {"dump_of_a_log", {"dump", "LOG", "-o", "OUT/out.json"},
     {"reading the log", "cutting the opening", "reading the trace  ", "blocks  "}},
    {"trace_extract", {"trace", "extract", "LOG", "-o", "OUT/cut.xml"},
     {"reading the log", "cutting the opening"}},
    {"trace_list", {"trace", "list", "LOG"}, {"reading the log", "listing the openings"}},
    {"trace_check", {"trace", "check", "TRACE", "-o", "OUT/check.txt"},
     {"reading the trace  ", "parsing the trace", "blocks  "}},
    {"trace_stats", {"trace", "stats", "LOG"}, {"reading the trace  "}},
    {"diff", {"diff", "TRACE", "LOG"}, {"reading the trace  ", "blocks  "}},
};

class ProgressLine : public ::testing::TestWithParam<Case> {};

TEST_P(ProgressLine, OneRewritingLineOnATerminalNoneOnAPipeOrWithQuiet) {
  const Case& c = GetParam();
  Workspace w;
  // Of 12 MB (3 MB under the sanitizers): the trace is read in pieces of a
  // megabyte, each a step.
  const std::string text = generatedTrace(80000 / (kInputScale > 1 ? 4 : 1));
  // Two openings make it a log to cut; a single one that loads is a trace.
  const std::string log =
      w.write(w.file("run.log"), "<SimFile Filename=\"earlier.prz\">\r\n</SimFile>\r\n" + text);
  const std::string trace = w.write(w.file("run.xml"), text);
  std::vector<std::string> args;
  for (const std::string& a : c.args)
    args.push_back(a == "LOG" ? log : a == "TRACE" ? trace
                   : a.rfind("OUT/", 0) == 0 ? w.outputs() + a.substr(3) : a);
  const std::string seen = onTerminal(args, w.temp());
  const std::vector<std::string> lines = drawnLines(seen);
  size_t next = 0;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_LE(line.size(), 199u) << "wider than the terminal: " << line;
    if (next < c.phases.size() && line.rfind(c.phases[next], 0) == 0) ++next;
  }
  EXPECT_EQ(next, c.phases.size()) << "missing phase " << c.phases[std::min(next, c.phases.size() - 1)]
                                   << " in " << ::testing::PrintToString(seen);
  // A phase with a known total says how far it is: "reading the trace  1.0 MB of 12 MB  8%".
  for (const std::string& line : lines)
    if (line.rfind("reading the trace  ", 0) == 0) {
      EXPECT_NE(line.find(" of "), std::string::npos) << line;
      EXPECT_NE(line.find("%"), std::string::npos) << line;
    }
  // The line is gone at the end, and every message starts a line of its own.
  const size_t lastDraw = seen.rfind('\r');
  ASSERT_NE(lastDraw, std::string::npos);
  EXPECT_EQ(seen.compare(lastDraw, kErase.size(), kErase), 0) << "the line was not cleared";
  for (size_t at = seen.find("qxsimread:"); at != std::string::npos;
       at = seen.find("qxsimread:", at + 1)) {
    const bool lineStart = at == 0 || seen[at - 1] == '\n' ||
                           (at >= kErase.size() && seen.compare(at - kErase.size(), kErase.size(), kErase) == 0);
    EXPECT_TRUE(lineStart) << "a message behind the progress line: "
                           << ::testing::PrintToString(seen.substr(at > 80 ? at - 80 : 0, 120));
  }

  std::vector<std::string> quiet = args;
  quiet.push_back("-q");
  for (const std::string& none : {onTerminal(quiet, w.temp()), onPipe(args, w.temp(), w.file("err"))}) {
    EXPECT_EQ(none.find('\r'), std::string::npos) << ::testing::PrintToString(none);
    EXPECT_EQ(none.find("\033["), std::string::npos) << ::testing::PrintToString(none);
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, ProgressLine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace
}  // namespace qxsim::ending

#endif  // _WIN32
