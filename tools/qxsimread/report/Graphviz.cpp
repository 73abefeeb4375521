#include "qxsimread/report/Graphviz.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace qxsim::report {

namespace {

// Closes the descriptors it holds when it goes.
struct Pipes {
  int in[2] = {-1, -1};   // the child's standard input
  int out[2] = {-1, -1};  // the child's standard output
  ~Pipes() {
    for (int fd : {in[0], in[1], out[0], out[1]})
      if (fd >= 0) ::close(fd);
  }
  static void drop(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

using Clock = std::chrono::steady_clock;

// Feeds the graph and collects the output until dot closes it, or the time
// runs out (false).
bool exchange(Pipes& p, const std::string& graph, std::string& svg, Clock::time_point deadline) {
  size_t written = 0;
  if (graph.empty()) Pipes::drop(p.in[1]);
  char buf[1 << 15];
  while (p.out[0] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[2] = {{p.out[0], POLLIN, 0}, {p.in[1], POLLOUT, 0}};
    const int n = ::poll(fds, p.in[1] >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (p.in[1] >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t w = ::write(p.in[1], graph.data() + written, graph.size() - written);
      if (w < 0 && errno != EAGAIN && errno != EINTR) {
        Pipes::drop(p.in[1]);
      } else if (w > 0) {
        written += static_cast<size_t>(w);
        if (written == graph.size()) Pipes::drop(p.in[1]);
      }
    }
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      const ssize_t r = ::read(p.out[0], buf, sizeof buf);
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (r <= 0) {
        Pipes::drop(p.out[0]);
      } else {
        svg.append(buf, static_cast<size_t>(r));
      }
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> layoutWithDot(const std::string& graph, std::chrono::milliseconds timeout) {
  Pipes p;
  if (::pipe2(p.in, O_CLOEXEC) != 0 || ::pipe2(p.out, O_CLOEXEC) != 0) return std::nullopt;
  ::fcntl(p.in[1], F_SETFL, O_NONBLOCK);
  ::fcntl(p.out[0], F_SETFL, O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, p.in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, p.out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char arg0[] = "dot", arg1[] = "-Tsvg";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "dot", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;  // not on PATH, or not startable
  Pipes::drop(p.in[0]);
  Pipes::drop(p.out[1]);

  // A write to a pipe dot closed early must not end this process.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  std::string svg;
  const bool done = exchange(p, graph, svg, Clock::now() + timeout);
  ::sigaction(SIGPIPE, &previous, nullptr);
  if (!done) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!done || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  const auto start = svg.find("<svg");
  const auto end = svg.rfind("</svg>");
  if (start == std::string::npos || end == std::string::npos || end < start) return std::nullopt;
  return svg.substr(start, end + 6 - start);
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
