// Pump results.
#include "blocks/UnitOperationRows.h"

namespace qxsim {

namespace {

// Single values only; a per-item vector would have to be joined on as a VectorRow, as the
// exchangers do.
constexpr auto kPumpRows = ScalarRows({
    "TempCalc", "PressCalc", "PressGainCalc", "PressRatioCalc", "WorkCalc",
    "HeadCalc", "EffCalc",   "FlowInletCalc", "FlowOutletCalc",
});

}  // namespace

std::span<const BlockRow> PumpRows() { return kPumpRows; }

}  // namespace qxsim
