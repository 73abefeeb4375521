// Expander results.
#include "blocks/Blocks.h"
#include "blocks/UnitRows.h"

namespace qxsim {

namespace {

constexpr auto kExpanderRows = ScalarRows({
    "TempOutletCalc",  "PressOutCalc",   "PressDropCalc",   "PressRatioCalc",
    "VolFlowVapInlet", "EffAdiaCalc",    "HeadCalc",        "WorkTheoCalc",
    "WorkActualCalc",  "CompressFactIn", "CompressFactOut", "IsenPolExp",
});

}  // namespace

std::span<const BlockRow> ExpanderRows() { return kExpanderRows; }

void GetExpanderResults(SimObjectRef& object, IResultSet& resultSet) {
  WriteBlockRows(kExpanderRows, object, resultSet, "Expander");
}

}  // namespace qxsim
