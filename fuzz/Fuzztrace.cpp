// Arbitrary bytes as a replay trace: loading never crashes, and a trace that
// loads answers lookups (found or not) without raising anything but an
// automation error.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/AutomationError.h"
#include "simaccess/SimDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // In the process's private folder: a fixed name in a shared /tmp could be
  // a planted link, and the log goes to a TEMP of the target's own.
  const std::string path =
      qxsim::fuzz::writeFile("trace.xml", std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string stem = path.substr(0, path.size() - 4);
  qxsim::fuzz::clearTemp();
  auto db = std::make_shared<qxsim::SimDatabase>();
  db->SetDebug(true);
  db->OpenFile(stem);
  try {
    db->GetObjectCount("Stream");
    db->GetObjectNames("Stream", 0);
    if (auto o = db->ActivateObject("Stream", "S1")) {
      o->GetAttribute("Temperature");
      o->GetAttributeDataType("Temperature");
      o->Status();
      o->UnitCount("Comp");
    }
  } catch (const qxsim::AutomationError&) {
  }
  return 0;
}
