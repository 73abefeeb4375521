// Pipe segment results: pressure drop and its parts, line sizing and flow,
// inlet and outlet conditions.
#include "blocks/UnitOperationRows.h"

namespace qxsim {

namespace {

// "UnitAvVelCalc" is read once, at its place among the sizing results; a
// second read after "VelocAvgInlet" would only repeat its entry.
// "PressDropCorrelation" is the correlation's name, passed on as text.
constexpr auto kPipeRows = ScalarRows({
    "PressDropCorrelation", "HeatDutyCalc",      "PressDropLineFric",  "PressDropElev",
    "PressDropAccel",       "PressDropFitting",  "PressDropTotalLine", "TotalUnitDPCalc",
    "SizingDeltaPCalc",     "LineMaxVelocCalc",  "UnitAvVelCalc",      "LineInsideDiamCalc",
    "LineLengthCalc",       "LineAverFricFact",  "LineAverReyNum",     "AbsLineRoughnessCalc",
    "RelLineRoughnessCalc", "LineFlowEfficCalc", "TempInlet",          "TempOutlet",
    "PressInlet",           "PressOutlet",       "MolFracLiqInlet",    "MolFracLiqOutlet",
    "VelocAvgInlet",        "SlipDensInlet",     "SlipDensOutlet",     "SlipLiqHoldupInlet",
    "SlipLiqHoldupOutlet",
});

}  // namespace

std::span<const BlockRow> PipeRows() { return kPipeRows; }

}  // namespace qxsim
