#include "reader/ReplayVersion.h"

#include <cmath>
#include <string>

#include "platform/AutomationError.h"
#include "platform/Variant.h"

namespace qxsim {

bool IsReplayVersion(std::string_view version) {
  return toUpperAscii(trimBlanks(version)).rfind("DEBUG", 0) == 0;
}

int16_t ReplayLevel(std::string_view version) {
  if (!IsReplayVersion(version) || trimBlanks(version).size() <= 5) return 0;
  // The level follows the word in the stored text, as typed.
  double level = 0;
  if (version.size() <= 5 || !parseNumber(version.substr(5), level)) return 0;
  try {
    return Variant(std::floor(level)).toInt16();
  } catch (const AutomationError&) {
    return 0;
  }
}

}  // namespace qxsim
