/*
 * Changes environment variables and counts the processors this process may use.
 */
#include "platform/Environment.h"

#include <sched.h>

#include <cstdlib>
#include <thread>

namespace qxsim {

void setEnvironmentVariable(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unsetEnvironmentVariable(const std::string& name) { ::unsetenv(name.c_str()); }

size_t usableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    // Affinity can allow fewer processors than the machine has: pinned to 2 of 16, this gives 2.
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<size_t>(n);
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may answer 0 for unknown; callers get at least 1.
  return n > 0 ? n : 1;
}

}  // namespace qxsim
