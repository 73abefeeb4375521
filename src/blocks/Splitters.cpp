// Splitter results: the shared temperature, pressure and pressure-drop rows.
#include "blocks/Blocks.h"
#include "blocks/UnitRows.h"

namespace qxsim {

std::span<const BlockRow> SplitterRows() { return kPressureDropRows; }

void GetSplitterResults(SimObjectRef& object, IResultSet& resultSet) {
  WriteBlockRows(kPressureDropRows, object, resultSet, "Splitter");
}

}  // namespace qxsim
