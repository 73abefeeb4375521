// Pump results.
#include "blocks/Blocks.h"
#include "blocks/UnitRows.h"

namespace qxsim {

namespace {

constexpr auto kPumpRows = ScalarRows({
    "TempCalc", "PressCalc", "PressGainCalc", "PressRatioCalc", "WorkCalc",
    "HeadCalc", "EffCalc",   "FlowInletCalc", "FlowOutletCalc",
});

}  // namespace

std::span<const BlockRow> PumpRows() { return kPumpRows; }

void GetPumpResults(SimObjectRef& object, IResultSet& resultSet) {
  WriteBlockRows(kPumpRows, object, resultSet, "Pump");
}

}  // namespace qxsim
