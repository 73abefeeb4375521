#pragma once
// The logs one thread holds open, by path, for the log files of each system
// (posix/, win32/). Internal to the platform layer.
#include <map>
#include <string>

namespace qxsim::logfiles {

template <class Log>
struct LogTable {
  std::map<std::string, Log> open;
  // The entry written last, so a run of appends to one log finds it without
  // a look-up; cleared whenever an entry goes.
  const std::string* lastPath = nullptr;
  Log* last = nullptr;

  Log& at(const std::string& path) {
    if (last && *lastPath == path) return *last;
    auto it = open.try_emplace(path).first;
    lastPath = &it->first;
    last = &it->second;
    return it->second;
  }
  void erase(const std::string& path) {
    lastPath = nullptr;
    last = nullptr;
    open.erase(path);
  }
};

}  // namespace qxsim::logfiles
