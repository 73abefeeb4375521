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

// The path as the system takes it: UTF-8 in the table, UTF-16 where the
// system's own paths are (Windows), not the narrow code page.
std::filesystem::path systemPath(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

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
    if (kind == LeftoverKind::Folder) {
      // The run's other threads go on meanwhile: a file one of them puts into
      // the folder between the removal of its entries and of the folder itself
      // leaves the folder standing, so the removal is tried again.
      for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::remove_all(systemPath(path), ec);
        if (!ec || !std::filesystem::exists(systemPath(path), ec)) break;
      }
    } else {
      std::filesystem::remove(systemPath(path), ec);
    }
  }
  return t.entries.size();
}

}  // namespace qxsim
