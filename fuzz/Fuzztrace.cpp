// Arbitrary bytes as a replay trace: loading never crashes, and a trace that
// loads answers lookups (found or not) without raising anything but an
// automation error.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/AutomationError.h"
#include "simaccess/SimDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string stem = "/tmp/qxfuzz-trace-" + std::to_string(::getpid());
  std::ofstream(stem + ".xml", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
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
