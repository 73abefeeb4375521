// Heat exchanger results: the simple exchanger, the multi-stream LNG
// exchanger and the rigorous shell-and-tube exchanger.
#include "blocks/UnitOperationRows.h"

namespace qxsim {

namespace {

// "ZoneLmtdCalc" is a single value here despite its name.
constexpr auto kHxRows = ScalarRows({
    "HotProdTempCalc",  "HotLiqFracCalc",        "HotBubbleCalc",    "HotDewCalc",
    "HotPressDropCalc", "ColdProdTempCalc",      "ColdLiqFracCalc",  "ColdBubbleCalc",
    "ColdDewCalc",      "ColdPressDropCalc",     "DutyCalc",         "HociCalc",
    "HicoCalc",         "HocoCalc",              "MiniCalc",         "MitaCalc",
    "UaCalc",           "UvalueCalc",            "AreaCalc",         "UaMaxCalc",
    "ConvTolCalc",      "LmtdFactorCalc",        "LmtdCalc",         "ZoneLmtdCalc",
    "UtilityTempCalc",  "UtilityTempOutletCalc", "UtilityPressCalc", "UtilityFlowRate",
    "UtilityHeatValue", "ShellPasses",           "TubePasses",
});

// Cell and zone vectors are named after their attributes, each with its
// own item count.
constexpr auto kLngHxRows = JoinRows(
    ScalarRows({
        "OverallCellDuty",   "HLeakCalc",        "OverallWtZoneDuty", "OverallWtZoneUA",
        "OverallWtZoneLMTD", "ZoneMITA",         "ZonePntCalc",       "HotZonePntNum",
        "ColdZonePntNum",    "PinchPtCountCalc",
    }),
    std::array<BlockRow, 6>{
        VectorRow("CellDutyCalc"), VectorRow("CellOutletTempCalc"), VectorRow("CellPressDropCalc"),
        VectorRow("ZoneDuty"),     VectorRow("ZoneHotSideTemp"),    VectorRow("ZoneColdSideTemp"),
    });

// The names are not uniform for like quantities ("TubeDsgnPres" beside
// "ShellDsgnPress", "NumOfTubes" beside "NumberOfTubePass"): the server's
// own spellings. "NumOfHtTrZones" is only an entry; each zone vector takes
// its item count from the server.
constexpr auto kHxRigRows = JoinRows(
    ScalarRows({
        "ExchngHtDuty",        "LogMeanTempDiff",   "FTFct",                "MeanTempDiff",
        "UAVal",               "UValFoul",          "AreaUsingUDirty",      "UValNoFoul",
        "NumOfTubes",          "TubeTempOut",       "TubePressDropCalc",    "TubeVel",
        "TubeFoulFct",         "TubeDsgnPres",      "TubeID",               "TubeThck",
        "TubeBWG",             "TubeLen",           "TubeOD",               "TubePitch",
        "PitchPattern",        "NumberOfTubePass",  "TubeSheetThck",        "FinArea",
        "FinsPerInch",         "FinThck",           "FinHgt",               "FinRootDia",
        "TubeReyNum",          "TubePrnNum",        "ShellPrnNum",          "TubeFilmCoeff",
        "TubeFilmCoeffSclFct", "TubeFoulLayerThck", "ShellTempOut",         "ShellPressDropCalc",
        "ShellVel",            "ShellFoulFct",      "ShellDsgnPress",       "UnitAreaPerShell",
        "ShellID",             "NumberOfSerShells", "NumberOfParShells",    "ShellInletNozRhoV2",
        "ShellReyNum",         "ShellFilmCoeff",    "ShellFilmCoeffSclFct", "ShellFoulLayerThck",
        "TubeBundleWt",        "ShellEmptyWt",      "ShellWetWt",           "NumOfBaffles",
        "BaffleCutFrac",       "NetFreeAreaRatio",  "BaffleSpc",            "InletBaffleSpc",
        "OutletBaffleSpc",     "BaffleThck",        "NumOfSealStripPairs",  "NumOfHtTrZones",
    }),
    std::array<BlockRow, 11>{
        VectorRow("ZoneHeatDuty"),      VectorRow("ZoneHotTemp"),        VectorRow("ZoneColdTemp"),
        VectorRow("ZoneMeanTempDiff"),  VectorRow("ZoneHotPress"),       VectorRow("ZoneColdPress"),
        VectorRow("ZoneArea"),          VectorRow("ZoneFT"),             VectorRow("ZoneUVal"),
        VectorRow("ZoneTubeFilmCoeff"), VectorRow("ZoneShellFilmCoeff"),
    });

}  // namespace

std::span<const BlockRow> HxRows() { return kHxRows; }
std::span<const BlockRow> LngHxRows() { return kLngHxRows; }
std::span<const BlockRow> HxRigRows() { return kHxRigRows; }

}  // namespace qxsim
