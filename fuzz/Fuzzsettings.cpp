// Arbitrary bytes as a .reg settings file: either it loads or it is refused
// with an automation error naming the line; nothing else.
#include <cstdint>
#include <string>

#include "host/Settings.h"
#include "platform/AutomationError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& store = qxsim::host::SettingsStore::instance();
  store.clear();
  try {
    store.loadRegText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.reg");
  } catch (const qxsim::AutomationError&) {
  }
  return 0;
}
