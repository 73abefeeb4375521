#pragma once
// How a value that a writer returned becomes a number of the stream state or
// of a stream formula. Private to the stream-condition, bulk-property and
// assembly transfers.
#include "platform/Variant.h"
#include "transfer/Utilities.h"

namespace qxsim {

// The writer hands back a missing value as read: empty, "" or the
// simulator's sentinel (-2111111111, -1E+35). The sentinel is a marker, not
// a quantity; used as a number it would turn a missing molecular weight or
// rate into results like "-3.5E+39" that the host maps as real values. So a
// missing value counts as 0, as an empty one does. Any other value is taken
// as a double (error 13 for text that is no number).
//
// A single is taken at the precision the simulator keeps it with: the
// decimal its number text shows (28.286, not 28.2859993). A replayed trace
// hands the same value back as a double of that text, so a recorded run and
// its replay compute the same results.
inline double StateNumber(const Variant& value) {
  if (value.isEmpty() || value.isNull()) return 0;
  if (const std::string* text = value.text(); text && text->empty()) return 0;
  const double x = shownDouble(value);
  const bool integer = value.type() == VarType::I2 || value.type() == VarType::I4;
  if (integer ? x <= static_cast<double>(kMissingInteger) : x <= kMissingReal) return 0;
  return x;
}

}  // namespace qxsim
