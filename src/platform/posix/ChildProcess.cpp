#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

extern char** environ;

namespace qxsim {

namespace {

// The parent's ends and the child's ends of the three pipes; whatever is
// still open when it goes is closed.
struct Pipes {
  std::array<int, 2> in{-1, -1}, out{-1, -1}, err{-1, -1};
  ~Pipes() {
    for (auto* p : {&in, &out, &err})
      for (int& fd : *p) drop(fd);
  }
  static void drop(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

using Clock = std::chrono::steady_clock;

// Feeds the input and collects both outputs until the child closes them, or
// the time runs out (false).
bool exchange(Pipes& p, const std::string& input, ProgramRun& run, Clock::time_point deadline) {
  size_t written = 0;
  if (input.empty()) Pipes::drop(p.in[1]);
  char buf[1 << 15];
  while (p.out[0] >= 0 || p.err[0] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[3] = {{p.out[0], POLLIN, 0}, {p.err[0], POLLIN, 0}, {p.in[1], POLLOUT, 0}};
    const int n = ::poll(fds, 3, static_cast<int>(left.count()));  // negative descriptors are skipped
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (p.in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t w = ::write(p.in[1], input.data() + written, input.size() - written);
      if (w < 0 && errno != EAGAIN && errno != EINTR) {
        Pipes::drop(p.in[1]);
      } else if (w > 0) {
        written += static_cast<size_t>(w);
        if (written == input.size()) Pipes::drop(p.in[1]);
      }
    }
    for (int k = 0; k < 2; ++k) {
      int& fd = k == 0 ? p.out[0] : p.err[0];
      if (fd < 0 || !(fds[k].revents & (POLLIN | POLLERR | POLLHUP))) continue;
      const ssize_t r = ::read(fd, buf, sizeof buf);
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (r <= 0) {
        Pipes::drop(fd);
      } else {
        (k == 0 ? run.out : run.err).append(buf, static_cast<size_t>(r));
      }
    }
  }
  return true;
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& input,
                      std::chrono::milliseconds timeout) {
  ProgramRun run;
  if (argv.empty()) return run;
  Pipes p;
  if (::pipe2(p.in.data(), O_CLOEXEC) != 0 || ::pipe2(p.out.data(), O_CLOEXEC) != 0 ||
      ::pipe2(p.err.data(), O_CLOEXEC) != 0)
    return run;
  ::fcntl(p.in[1], F_SETFL, O_NONBLOCK);
  ::fcntl(p.out[0], F_SETFL, O_NONBLOCK);
  ::fcntl(p.err[0], F_SETFL, O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, p.in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, p.out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, p.err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // nothing else of ours leaks in
  std::vector<std::string> args = argv;  // posix_spawn wants writable strings
  std::vector<char*> cargs;
  for (std::string& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  // The child starts with the signals as a program expects them, whatever
  // this process blocks or ignores for its own ending.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, byDefault;
  sigemptyset(&none);
  sigemptyset(&byDefault);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) sigaddset(&byDefault, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &byDefault);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0].c_str(), &actions, &attributes, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return run;
  run.started = true;
  Pipes::drop(p.in[0]);
  Pipes::drop(p.out[1]);
  Pipes::drop(p.err[1]);

  // A write to a pipe the child closed early must not end this process.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  run.finished = exchange(p, input, run, Clock::now() + timeout);
  ::sigaction(SIGPIPE, &previous, nullptr);
  if (!run.finished) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

}  // namespace qxsim
