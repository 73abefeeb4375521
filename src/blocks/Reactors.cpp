// Reactor results: equilibrium, conversion, plug-flow and Gibbs reactors.
#include "blocks/UnitOperationRows.h"

namespace qxsim {

namespace {

// The pressure drop has a different name in each reactor kind:
// "ReactorPresDropCalc" in the equilibrium and conversion reactors,
// "PresDropCalc" in the plug-flow reactor, "PressDropCalc" in the Gibbs
// reactor. "NumberOfReactions" is only an entry; it bounds nothing.
constexpr auto kEquReactorRows = ScalarRows({
    "RxOperType",     "RxType",      "RxInTemp",            "OutTempCalc",
    "RxInPres",       "OutPresCalc", "ReactorPresDropCalc", "AdiaDutyCalc",
    "HeatOfReaction", "RefTemp",     "NumberOfReactions",
});

// One rate per base component, as many as the server holds.
constexpr std::array<BlockRow, 1> kBaseCompRateRows = {
    VectorRow("BaseCompRxnRates", "BaseCompRxnRate")};

constexpr auto kConReactorRows = JoinRows(kEquReactorRows, kBaseCompRateRows);

constexpr auto kPlugReactorRows = JoinRows(
    ScalarRows({
        "FeedTemp",   "TempCalc",       "FeedPress",       "ProdPres",      "PresDropCalc",
        "DutyCalc",   "TotalHOR",       "RefTempHOR",      "TubesCalc",     "DiamCalc",
        "LengthCalc", "ReacVolume",     "HTCCalc",         "ResidenceTime", "VmaxCalc",
        "MaxVeloLoc", "ColdInTempCalc", "ColdOutTempCalc",
    }),
    kBaseCompRateRows);

constexpr auto kGibbsReactorRows = ScalarRows({
    "OutTempCalc", "OutPresCalc", "PressDropCalc", "MaxTempCalc", "MinTempCalc", "DutyCalc",
});

}  // namespace

std::span<const BlockRow> EquReactorRows() { return kEquReactorRows; }
std::span<const BlockRow> ConReactorRows() { return kConReactorRows; }
std::span<const BlockRow> PlugReactorRows() { return kPlugReactorRows; }
std::span<const BlockRow> GibbsReactorRows() { return kGibbsReactorRows; }

}  // namespace qxsim
