// Mixer results: the shared temperature, pressure and pressure-drop rows.
#include "blocks/Blocks.h"
#include "blocks/UnitRows.h"

namespace qxsim {

std::span<const BlockRow> MixerRows() { return kPressureDropRows; }

void GetMixerResults(SimObjectRef& object, IResultSet& resultSet) {
  WriteBlockRows(kPressureDropRows, object, resultSet, "Mixer");
}

}  // namespace qxsim
