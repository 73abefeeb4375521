// Arbitrary bytes as a stand-in database file: it loads or is refused with a
// format error; a database that loads answers every listing call.
#include <cstdint>
#include <string>

#include "platform/AutomationError.h"
#include "simserver/SimServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto db = qxsim::simserver::StandInDatabase::fromJsonText(
        std::string(reinterpret_cast<const char*>(data), size));
    for (const char* cls : {"Stream", "Flash", "CompIn"}) {
      const int16_t n = db->GetObjectCount(cls);
      for (int32_t i = 0; i < n && i < 8; ++i) {
        const std::string id = db->GetObjectNames(cls, i);
        if (auto o = db->ActivateObject(cls, id)) o->Status();
      }
    }
  } catch (const qxsim::simserver::DatabaseFormatError&) {
  } catch (const qxsim::AutomationError&) {
  }
  return 0;
}
