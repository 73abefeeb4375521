// A run that is told to end, or cannot go on, leaves nothing of its own
// behind: no temporary output beside -o, no private copy of a trace and no
// staging folder in TEMP, the old output as it was; and it ends with the
// status a shell reports for the cause.
#ifdef _WIN32
#include <gtest/gtest.h>

TEST(Ending, RunsOnPosixOnly) { GTEST_SKIP() << "ends the tool by POSIX signals and file-size limits (setrlimit, kill); Ctrl+C on Windows is a console event a test cannot send to one process alone"; }

#else
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "ending/Workspace.h"

namespace qxsim::ending {
namespace {

// What a run made for a while and must not leave: in TEMP, the staging
// folders and private copies; beside the output, the temporary output.
void expectNothingLeft(const Workspace& w) {
  const std::vector<std::string> temp = namesIn(w.temp());
  EXPECT_FALSE(anyStartsWith(temp, "qxsim-stage-")) << "a staging folder is left in TEMP";
  EXPECT_FALSE(anyStartsWith(temp, "qxsimread-trace-")) << "a private copy is left in TEMP";
  EXPECT_EQ(namesIn(w.outputs()), std::vector<std::string>{"out.json"})
      << "something is left beside the output";
  EXPECT_EQ(readAll(w.outputs() + "/out.json"), kOldOutput);
}

// Waits until the run is under way: its temporary output, its private copy
// of the log and its staging folder all exist. False when the run ended first.
bool waitUntilUnderWay(const Workspace& w, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<std::string> temp = namesIn(w.temp());
    if (anyStartsWith(temp, "qxsim-stage-") && anyStartsWith(temp, "qxsimread-trace-") &&
        anyStartsWith(namesIn(w.outputs()), ".out.json."))
      return true;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return false;
}

// A pipe already full: a child that writes to it waits there until it is
// read, so a run that says something once its file is open stays open.
struct FullPipe {
  int fds[2] = {-1, -1};
  FullPipe() {
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
    const std::string filler(4096, '.');
    while (::write(fds[1], filler.data(), filler.size()) > 0) {
    }
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) & ~O_NONBLOCK);
  }
  ~FullPipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

TEST(EndingSignals, EachEndsTheRunLeavingNothingAndTheOutputAsItWas) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    Workspace w;
    const std::string log = w.write(w.file("run.log"), bigTrace());
    const std::string out = w.write(w.outputs() + "/out.json", kOldOutput);
    // Standard error full: the run waits at its first message after the open
    // (the replay level it assumed), with everything of its own made.
    FullPipe err;
    const pid_t pid = startTool({"dump", log, "-o", out}, w.temp(), -1, err.fds[1]);
    ASSERT_TRUE(waitUntilUnderWay(w, pid)) << "the run ended before it could be interrupted";
    ASSERT_EQ(::kill(pid, sig), 0);
    const Ending e = waitFor(pid);
    EXPECT_TRUE(e.signalled);
    EXPECT_EQ(e.status, 128 + sig);
    expectNothingLeft(w);
  }
}

TEST(EndingSignals, AReaderThatGoesAwayEndsTheRunQuietlyByBrokenPipe) {
  Workspace w;
  // A log, so the run replays a private copy of its opening.
  const std::string log = w.write(w.file("run.log"), generatedTrace(100000 / kInputScale));
  w.write(w.outputs() + "/out.json", kOldOutput);
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);  // the child keeps no read end of its own
  const std::string errPath = w.file("err.txt");
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = startTool({"dump", log}, w.temp(), pipeFds[1], err);
  ::close(pipeFds[1]);
  ::close(pipeFds[0]);  // nobody reads the results
  ::close(err);
  const Ending e = waitFor(pid);
  EXPECT_TRUE(e.signalled);
  EXPECT_EQ(e.status, 128 + SIGPIPE);
  EXPECT_EQ(readAll(errPath).find("standard output"), std::string::npos) << readAll(errPath);
  expectNothingLeft(w);
}

// The output is written while the run goes on: a reader that goes away
// then still lets the run close first, so its log is whole, the same log
// as a run whose output is read.
TEST(EndingSignals, AReaderThatGoesAwayEarlyLeavesTheLogWhole) {
  Workspace w;
  // Its JSON is past the first piece, which is written before the run closes.
  const std::string trace = w.write(w.file("run.xml"), readAll(QXSIM_SAMPLE_TRACE));
  const std::string logPath = w.temp() + "/sim-qx.log";
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const pid_t pid = startTool({"dump", trace}, w.temp(), pipeFds[1]);
  ::close(pipeFds[1]);
  char first[64];
  ASSERT_GT(::read(pipeFds[0], first, sizeof first), 0);  // the output has begun
  ::close(pipeFds[0]);
  const Ending e = waitFor(pid);
  EXPECT_TRUE(e.signalled);
  EXPECT_EQ(e.status, 128 + SIGPIPE);
  const std::string logged = readAll(logPath);
  fs::remove(logPath);
  ASSERT_FALSE(waitFor(startTool({"dump", trace}, w.temp())).signalled);
  EXPECT_EQ(logged, readAll(logPath));
}

TEST(EndingSignals, AFileSizeLimitIsAWriteErrorOfTheOutput) {
  Workspace w;
  // The trace beside TEMP, so its staging is a link that the limit allows.
  const std::string trace = w.write(w.file("run.xml"), readAll(QXSIM_SAMPLE_TRACE));
  const std::string out = w.write(w.outputs() + "/out.json", kOldOutput);
  const std::string errPath = w.file("err.txt");
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The results are about a megabyte.
  const Ending e = waitFor(startTool({"dump", trace, "-o", out}, w.temp(), -1, err, 64 << 10));
  ::close(err);
  const std::string said = readAll(errPath);
  EXPECT_FALSE(e.signalled) << said;
  EXPECT_EQ(e.status, 1) << said;
  EXPECT_NE(said.find("cannot write " + out + ": File too large (the file is as it was)"),
            std::string::npos)
      << said;
  expectNothingLeft(w);
}

// An output that cannot be made is refused before anything is read or
// logged, by every command that writes one.
TEST(EarlyOutput, AnOutputThatCannotBeMadeIsRefusedBeforeAnythingIsRead) {
  const std::string sample = QXSIM_SOURCE_DIR "/examples/sample";
  const std::vector<std::vector<std::string>> commands{
      {"dump", sample + ".prz"},
      {"dump", sample + ".xml"},
      {"trace", "extract", sample + ".xml"},
      {"trace", "check", sample + ".xml"},
      {"report", sample + ".xml"},
  };
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    Workspace w;
    const std::string logPath = w.temp() + "/sim-qx.log";
    w.write(logPath, "<!-- an earlier run -->\r\n");
    const std::string out = w.file("no-such-folder/out.json");
    args.insert(args.end(), {"-o", out});
    const std::string errPath = w.file("err.txt");
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const Ending e = waitFor(startTool(args, w.temp(), -1, err));
    ::close(err);
    const std::string said = readAll(errPath);
    EXPECT_EQ(e.status, 1) << said;
    EXPECT_EQ(said, "qxsimread: cannot write " + out +
                        ": cannot create a file in its folder: No such file or directory\n");
    EXPECT_EQ(readAll(logPath), "<!-- an earlier run -->\r\n") << "the log changed";
    EXPECT_EQ(namesIn(w.temp()), std::vector<std::string>{"sim-qx.log"});
  }
}

}  // namespace
}  // namespace qxsim::ending

#endif  // _WIN32
