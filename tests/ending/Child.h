#pragma once
// The built tool as a child process of the test, started without a shell:
// its own TEMP, standard input from /dev/null, standard output and error
// where the test says, a file-size limit when asked.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace qxsim::ending {

namespace fs = std::filesystem;

struct Start {
  std::vector<std::string> args;      // after the tool's own name
  std::string temp;                   // TEMP of the child
  int out = -1, err = -1;             // descriptors for its standard output and error (-1: /dev/null)
  std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE in bytes
};

// In the child after fork: the descriptors put in place, then the tool.
[[noreturn]] inline void execTool(const Start& s) {
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDIN_FILENO);
  ::dup2(s.out >= 0 ? s.out : null, STDOUT_FILENO);
  ::dup2(s.err >= 0 ? s.err : null, STDERR_FILENO);
  if (s.fileSizeLimit) {
    const rlimit limit{*s.fileSizeLimit, *s.fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ::setenv("TEMP", s.temp.c_str(), 1);
  std::vector<std::string> all{QXSIM_TOOL};
  all.insert(all.end(), s.args.begin(), s.args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

inline pid_t startTool(std::vector<std::string> args, std::string temp, int out = -1, int err = -1,
                       std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  const Start s{std::move(args), std::move(temp), out, err, fileSizeLimit};
  const pid_t pid = ::fork();
  if (pid == 0) execTool(s);
  return pid;
}

// How a child ended, as a shell reports it: its exit code, or 128 + the
// signal that ended it; `signalled` tells the two apart.
struct Ending {
  int status = -1;
  bool signalled = false;
};

inline Ending waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  if (WIFSIGNALED(status)) return {128 + WTERMSIG(status), true};
  return {WEXITSTATUS(status), false};
}

// The names in a folder.
inline std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
  return names;
}

inline bool anyStartsWith(const std::vector<std::string>& names, const std::string& prefix) {
  for (const auto& n : names)
    if (n.rfind(prefix, 0) == 0) return true;
  return false;
}

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qxsim::ending
