// Compressor results.
#include "blocks/UnitOperationRows.h"

namespace qxsim {

namespace {

// The compressor's outlet pressure is "PresCalc", one "s", unlike the
// "PressCalc" of pumps and valves; the entry carries the same spelling.
constexpr auto kCompressorRows = ScalarRows({
    "TempCalc",        "PresCalc",         "PressGainCalc",   "PressRatioCalc",
    "CVFrmAdiaFlshFd", "CVFrmAdiaFlshPrd", "ActVolVapFlow",   "RPMCalc",
    "RefRPMCalc",      "EffExpoCalc",      "HeadExpoCalc",    "EffAdiaCalc",
    "EffPolyCalc",     "IsenCoeffCalc",    "PolyCoeffCalc",   "FValForAsmeOpt",
    "AdiabaticHead",   "PolytropicHead",   "HeadCalc",        "WorkTheoCalc",
    "WorkPolyCalc",    "WorkActualCalc",   "CompressFactIn",  "CompressFactOut",
    "AcDutyCalc",      "AcTempCalc",       "AcPressDropCalc",
});

}  // namespace

std::span<const BlockRow> CompressorRows() { return kCompressorRows; }

}  // namespace qxsim
