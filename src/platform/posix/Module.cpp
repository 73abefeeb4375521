/*
 * Finds the file this code was loaded from and derives its folder and base name.
 */
#include "platform/Module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

namespace qxsim {

namespace fs = std::filesystem;

namespace {
std::string modulePath() {
  // Looking up a function of this module finds a shared library's own path, not that of the
  // program hosting it.
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&moduleFolder), &info) && info.dli_fname)
    return info.dli_fname;
  return "qxsimread";
}
}  // namespace

std::string moduleFolder() {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(modulePath()), ec);
  // When links cannot be resolved, the path serves as it was reported.
  if (ec) p = fs::path(modulePath());
  return p.parent_path().string();
}

std::string moduleBaseName() { return fs::path(modulePath()).stem().string(); }

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace qxsim
