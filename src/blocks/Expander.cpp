// Expander results.
#include "blocks/UnitOperationRows.h"

namespace qxsim {

namespace {

// The outlet names are "TempOutletCalc" and "PressOutCalc" here, not the "TempCalc" and
// "PressCalc" of pumps and valves; keep each table's own spelling.
constexpr auto kExpanderRows = ScalarRows({
    "TempOutletCalc",  "PressOutCalc",   "PressDropCalc",   "PressRatioCalc",
    "VolFlowVapInlet", "EffAdiaCalc",    "HeadCalc",        "WorkTheoCalc",
    "WorkActualCalc",  "CompressFactIn", "CompressFactOut", "IsenPolExp",
});

}  // namespace

std::span<const BlockRow> ExpanderRows() { return kExpanderRows; }

}  // namespace qxsim
