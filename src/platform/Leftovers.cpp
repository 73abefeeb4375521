#include "platform/Leftovers.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace qxsim {

namespace {

struct Table {
  std::mutex mutex;
  std::map<std::string, LeftoverKind> entries;
};

Table& table() {
  // Never destroyed: a signal may end the process while static objects go.
  static Table* t = new Table;
  return *t;
}

}  // namespace

std::string makeLeftover(LeftoverKind kind, const std::function<std::string()>& make) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::string path = make();
  if (!path.empty()) t.entries[path] = kind;
  return path;
}

void forgetLeftover(const std::string& path, const std::function<void()>& finish) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (finish) finish();
  t.entries.erase(path);
}

size_t removeLeftoversForExit() {
  Table& t = table();
  t.mutex.lock();  // held until the process ends
  for (const auto& [path, kind] : t.entries) {
    std::error_code ec;
    if (kind == LeftoverKind::Folder)
      std::filesystem::remove_all(path, ec);
    else
      std::filesystem::remove(path, ec);
  }
  return t.entries.size();
}

}  // namespace qxsim
