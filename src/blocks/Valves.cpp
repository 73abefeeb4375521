// Valve results: the shared temperature, pressure and pressure-drop rows.
#include "blocks/Blocks.h"
#include "blocks/UnitRows.h"

namespace qxsim {

std::span<const BlockRow> ValveRows() { return kPressureDropRows; }

void GetValveResults(SimObjectRef& object, IResultSet& resultSet) {
  WriteBlockRows(kPressureDropRows, object, resultSet, "Valve");
}

}  // namespace qxsim
