/*
 * Supplies test data for unit-block transfers: a JSON description of a simulated run and, for a
 * number of its objects, the entries expected from them. The two halves are tied together by
 * object id alone, so an id in the table must match one under "classes" in the run. Values start
 * as JSON numbers, texts or lists, take their type and units from the run's schema where it
 * declares them, and end as the text lines of the table. A change to a value, a unit or a list
 * length in the run therefore needs the same change in the matching row.
 */
#pragma once
// A stand-in run with one block of every kind that the unit transfers
// cover, and the result each must give: every entry with name, value text,
// units and qualifier, in order. The attribute lists are the simulator's, in
// the order the host expects them; the values mix the server's types
// (doubles, singles, 16-bit integers, texts with blanks) so the text of each
// entry shows that it went through the writers.
//
// Besides the golden blocks (F1, P1, V1, M1, SP1, E1, C1, X1, L1, R1, Q1,
// K1, PF1, GB1, PL1) the run holds the variants the edge cases need: F2
// (empty entrainment lists), P2 (no head), C2 (no aftercooler), X2 (no
// utility), L2 (4 cells, 10 zones), L3 (a cell item that cannot be read), R2
// (no fins, a short zone vector), PL2 (no slip values), PL3 (its heat duty
// cannot be read). Attributes that some objects leave out are declared in
// the schema, so they answer the missing value of their type.
#include <ostream>

namespace qxsim::testing {

// The JSON has three parts: "schema" gives an attribute's type, or a pair of type and unit;
// "classes" holds objects by class and id; "faults" names reads that fail. Units depend on the
// class as well as the attribute: AdiaDutyCalc is declared with DUTY for EquReactor but not
// declared for ConReactor, so Q1 expects DUTY and K1 an empty field. PL3 repeats PL1's values, so
// only its fault entry sets it apart. The raw string ends at the first closing parenthesis
// followed directly by a double quote, so the JSON must not contain that pair.
inline constexpr const char* kUnitsRun = R"({
  "schema": {
    "Flash": {"TempCalc": ["DOUBLE", "TEMP"], "PressCalc": ["DOUBLE", "PRES"],
              "DutyCalc": ["DOUBLE", "DUTY"], "PressGainCalc": ["DOUBLE", "PRES"],
              "EntrNames": "STRING", "EntrMolarRates": ["DOUBLE", "MRAT"],
              "EntrWeightRates": ["DOUBLE", "WRAT"]},
    "Pump": {"TempCalc": ["DOUBLE", "TEMP"], "PressCalc": ["DOUBLE", "PRES"],
             "PressGainCalc": ["DOUBLE", "PRES"], "WorkCalc": ["DOUBLE", "POWR"],
             "HeadCalc": ["DOUBLE", "LENG"], "EffCalc": "REAL"},
    "Valve": {"TempCalc": ["DOUBLE", "TEMP"], "PressDropCalc": ["DOUBLE", "PRES"]},
    "Mixer": {"TempCalc": ["DOUBLE", "TEMP"], "PressDropCalc": ["DOUBLE", "PRES"]},
    "Splitter": {"TempCalc": ["DOUBLE", "TEMP"], "PressDropCalc": ["DOUBLE", "PRES"]},
    "Expander": {"TempOutletCalc": ["DOUBLE", "TEMP"], "PressOutCalc": ["DOUBLE", "PRES"],
                 "PressDropCalc": ["DOUBLE", "PRES"], "HeadCalc": ["DOUBLE", "LENG"],
                 "WorkTheoCalc": ["DOUBLE", "POWR"], "WorkActualCalc": ["DOUBLE", "POWR"]},
    "Compressor": {"TempCalc": ["DOUBLE", "TEMP"], "PresCalc": ["DOUBLE", "PRES"],
                   "PressGainCalc": ["DOUBLE", "PRES"], "EffAdiaCalc": "REAL",
                   "AcDutyCalc": ["DOUBLE", "DUTY"], "AcTempCalc": ["DOUBLE", "TEMP"],
                   "AcPressDropCalc": ["DOUBLE", "PRES"]},
    "Hx": {"HotProdTempCalc": ["DOUBLE", "TEMP"], "ColdProdTempCalc": ["DOUBLE", "TEMP"],
           "DutyCalc": ["DOUBLE", "DUTY"], "AreaCalc": ["DOUBLE", "AREA"],
           "UtilityTempCalc": ["DOUBLE", "TEMP"], "UtilityTempOutletCalc": ["DOUBLE", "TEMP"],
           "UtilityPressCalc": ["DOUBLE", "PRES"], "UtilityFlowRate": "DOUBLE",
           "UtilityHeatValue": "REAL"},
    "LngHx": {"OverallCellDuty": ["DOUBLE", "DUTY"], "CellDutyCalc": ["DOUBLE", "DUTY"],
              "CellOutletTempCalc": ["DOUBLE", "TEMP"], "ZoneDuty": ["DOUBLE", "DUTY"]},
    "HxRig": {"ExchngHtDuty": ["DOUBLE", "DUTY"], "TubeTempOut": ["DOUBLE", "TEMP"],
              "ShellTempOut": ["DOUBLE", "TEMP"], "FinArea": "DOUBLE", "FinsPerInch": "INTEGER",
              "FinThck": "DOUBLE", "FinHgt": "DOUBLE", "FinRootDia": "DOUBLE",
              "ZoneHeatDuty": ["DOUBLE", "DUTY"], "ZoneHotTemp": ["DOUBLE", "TEMP"],
              "ZoneColdTemp": ["DOUBLE", "TEMP"], "ZoneUVal": "DOUBLE"},
    "EquReactor": {"OutTempCalc": ["DOUBLE", "TEMP"], "AdiaDutyCalc": ["DOUBLE", "DUTY"]},
    "ConReactor": {"OutTempCalc": ["DOUBLE", "TEMP"], "BaseCompRxnRates": ["DOUBLE", "MRAT"]},
    "Plug": {"TempCalc": ["DOUBLE", "TEMP"], "BaseCompRxnRates": ["DOUBLE", "MRAT"]},
    "Gibbs": {"OutTempCalc": ["DOUBLE", "TEMP"], "DutyCalc": ["DOUBLE", "DUTY"]},
    "Pipe": {"HeatDutyCalc": ["DOUBLE", "DUTY"], "LineAverReyNum": "DOUBLE",
             "TempInlet": ["DOUBLE", "TEMP"], "TempOutlet": ["DOUBLE", "TEMP"],
             "PressInlet": ["DOUBLE", "PRES"], "PressOutlet": ["DOUBLE", "PRES"],
             "SlipDensInlet": ["DOUBLE", "DENS"], "SlipDensOutlet": ["DOUBLE", "DENS"],
             "SlipLiqHoldupInlet": "DOUBLE", "SlipLiqHoldupOutlet": "DOUBLE"}
  },
  "classes": {
    "Flash": {
      "F1": {"TempCalc": 310.15, "PressCalc": 1500, "DutyCalc": -1250.5, "PressGainCalc": 0,
             "EntrNames": [" WATER ", "MEOH"], "EntrMolarRates": [1.5],
             "EntrWeightRates": [27, 48.25]},
      "F2": {"TempCalc": 290, "PressCalc": 1200, "DutyCalc": 0, "PressGainCalc": -35,
             "EntrNames": []}
    },
    "Pump": {
      "P1": {"TempCalc": 305.2, "PressCalc": 2500, "PressGainCalc": 1000, "PressRatioCalc": 1.6667,
             "WorkCalc": 12.5, "HeadCalc": 98.4, "EffCalc": 0.72, "FlowInletCalc": 0.0123,
             "FlowOutletCalc": 1.2e-5},
      "P2": {"TempCalc": 305.2, "PressCalc": 2500, "PressGainCalc": 1000, "PressRatioCalc": 1.6667,
             "WorkCalc": 12.5, "HeadCalc": -1e35, "EffCalc": 0.72, "FlowInletCalc": 0.0123,
             "FlowOutletCalc": 1.2e-5}
    },
    "Valve": {"V1": {"TempCalc": 290.5, "PressCalc": 1400, "PressDropCalc": 100}},
    "Mixer": {"M1": {"TempCalc": 290.5, "PressCalc": 1400, "PressDropCalc": 100}},
    "Splitter": {"SP1": {"TempCalc": 290.5, "PressCalc": 1400, "PressDropCalc": 100}},
    "Expander": {
      "E1": {"TempOutletCalc": 250.4, "PressOutCalc": 800, "PressDropCalc": 1200,
             "PressRatioCalc": 0.4, "VolFlowVapInlet": 3.5, "EffAdiaCalc": 0.8, "HeadCalc": 5200,
             "WorkTheoCalc": -310.5, "WorkActualCalc": -248.4, "CompressFactIn": 0.91,
             "CompressFactOut": 0.95, "IsenPolExp": 1.28}
    },
    "Compressor": {
      "C1": {"TempCalc": 385.6, "PresCalc": 4500, "PressGainCalc": 3000, "PressRatioCalc": 3,
             "CVFrmAdiaFlshFd": 1.31, "CVFrmAdiaFlshPrd": 1.27, "ActVolVapFlow": 2.45,
             "RPMCalc": 9000, "RefRPMCalc": 8500, "EffExpoCalc": 1.35, "HeadExpoCalc": 1.3,
             "EffAdiaCalc": 0.75, "EffPolyCalc": 0.78, "IsenCoeffCalc": 1.29,
             "PolyCoeffCalc": 1.4, "FValForAsmeOpt": 1.01, "AdiabaticHead": 12500,
             "PolytropicHead": 13000, "HeadCalc": 12750, "WorkTheoCalc": 410.5,
             "WorkPolyCalc": 420.25, "WorkActualCalc": 547.3, "CompressFactIn": 0.97,
             "CompressFactOut": 0.93, "AcDutyCalc": -380.2, "AcTempCalc": 322.15,
             "AcPressDropCalc": 35},
      "C2": {"TempCalc": 385.6, "PresCalc": 4500, "PressGainCalc": 3000, "PressRatioCalc": 3,
             "CVFrmAdiaFlshFd": 1.31, "CVFrmAdiaFlshPrd": 1.27, "ActVolVapFlow": 2.45,
             "RPMCalc": 9000, "RefRPMCalc": 8500, "EffExpoCalc": 1.35, "HeadExpoCalc": 1.3,
             "EffAdiaCalc": 0.75, "EffPolyCalc": 0.78, "IsenCoeffCalc": 1.29,
             "PolyCoeffCalc": 1.4, "FValForAsmeOpt": 1.01, "AdiabaticHead": 12500,
             "PolytropicHead": 13000, "HeadCalc": 12750, "WorkTheoCalc": 410.5,
             "WorkPolyCalc": 420.25, "WorkActualCalc": 547.3, "CompressFactIn": 0.97,
             "CompressFactOut": 0.93}
    },
    "Hx": {
      "X1": {"HotProdTempCalc": 320.5, "HotLiqFracCalc": 1, "HotBubbleCalc": 410.2,
             "HotDewCalc": 455.8, "HotPressDropCalc": 25, "ColdProdTempCalc": 350.1,
             "ColdLiqFracCalc": 0.35, "ColdBubbleCalc": 290.4, "ColdDewCalc": 371.6,
             "ColdPressDropCalc": 40, "DutyCalc": 2150.75, "HociCalc": 30.1, "HicoCalc": 28.7,
             "HocoCalc": 25.2, "MiniCalc": 10.5, "MitaCalc": 12.3, "UaCalc": 95.4,
             "UvalueCalc": 0.45, "AreaCalc": 212, "UaMaxCalc": 120, "ConvTolCalc": 0.001,
             "LmtdFactorCalc": 0.92, "LmtdCalc": 22.54, "ZoneLmtdCalc": 21.9,
             "UtilityTempCalc": 300, "UtilityTempOutletCalc": 310, "UtilityPressCalc": 400,
             "UtilityFlowRate": 55.5, "UtilityHeatValue": 4.18, "ShellPasses": 1,
             "TubePasses": 2},
      "X2": {"HotProdTempCalc": 320.5, "HotLiqFracCalc": 1, "HotBubbleCalc": 410.2,
             "HotDewCalc": 455.8, "HotPressDropCalc": 25, "ColdProdTempCalc": 350.1,
             "ColdLiqFracCalc": 0.35, "ColdBubbleCalc": 290.4, "ColdDewCalc": 371.6,
             "ColdPressDropCalc": 40, "DutyCalc": 2150.75, "HociCalc": 30.1, "HicoCalc": 28.7,
             "HocoCalc": 25.2, "MiniCalc": 10.5, "MitaCalc": 12.3, "UaCalc": 95.4,
             "UvalueCalc": 0.45, "AreaCalc": 212, "UaMaxCalc": 120, "ConvTolCalc": 0.001,
             "LmtdFactorCalc": 0.92, "LmtdCalc": 22.54, "ZoneLmtdCalc": 21.9,
             "ShellPasses": 1, "TubePasses": 2}
    },
    "LngHx": {
      "L1": {"OverallCellDuty": 1850.5, "HLeakCalc": 0.5, "OverallWtZoneDuty": 1849.9,
             "OverallWtZoneUA": 88.2, "OverallWtZoneLMTD": 20.97, "ZoneMITA": 3.1,
             "ZonePntCalc": 10, "HotZonePntNum": 5, "ColdZonePntNum": 5, "PinchPtCountCalc": 1,
             "CellDutyCalc": [900.25, 950.25], "CellOutletTempCalc": [240.5, 310.5],
             "CellPressDropCalc": [15, 20], "ZoneDuty": [600, 650, 600.5],
             "ZoneHotSideTemp": [300, 280, 260], "ZoneColdSideTemp": [290, 270, 250]},
      "L2": {"CellDutyCalc": [1, 2, 3, 4], "CellOutletTempCalc": [1, 2, 3, 4],
             "CellPressDropCalc": [1, 2, 3, 4], "ZoneDuty": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10],
             "ZoneHotSideTemp": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10],
             "ZoneColdSideTemp": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10],
             "OverallCellDuty": 10, "HLeakCalc": 0, "OverallWtZoneDuty": 10,
             "OverallWtZoneUA": 1, "OverallWtZoneLMTD": 1, "ZoneMITA": 1, "ZonePntCalc": 10,
             "HotZonePntNum": 5, "ColdZonePntNum": 5, "PinchPtCountCalc": 0},
      "L3": {"OverallCellDuty": 1850.5, "HLeakCalc": 0.5, "OverallWtZoneDuty": 1849.9,
             "OverallWtZoneUA": 88.2, "OverallWtZoneLMTD": 20.97, "ZoneMITA": 3.1,
             "ZonePntCalc": 10, "HotZonePntNum": 5, "ColdZonePntNum": 5, "PinchPtCountCalc": 1,
             "CellDutyCalc": [900.25, 950.25], "CellOutletTempCalc": [240.5, 310.5, 320.5],
             "CellPressDropCalc": [15, 20], "ZoneDuty": [600, 650, 600.5],
             "ZoneHotSideTemp": [300, 280, 260], "ZoneColdSideTemp": [290, 270, 250]}
    },
    "HxRig": {
      "R1": {"ExchngHtDuty": 3120.5, "LogMeanTempDiff": 28.4, "FTFct": 0.94, "MeanTempDiff": 26.7,
             "UAVal": 116.9, "UValFoul": 0.52, "AreaUsingUDirty": 224.8, "UValNoFoul": 0.61,
             "NumOfTubes": 320, "TubeTempOut": 335.2, "TubePressDropCalc": 42.5, "TubeVel": 1.8,
             "TubeFoulFct": 0.0002, "TubeDsgnPres": 1500, "TubeID": 0.0157, "TubeThck": 0.0021,
             "TubeBWG": 14, "TubeLen": 6.1, "TubeOD": 0.019, "TubePitch": 0.0254,
             "PitchPattern": 30, "NumberOfTubePass": 2, "TubeSheetThck": 0.05, "FinArea": 1.2,
             "FinsPerInch": 16, "FinThck": 0.0004, "FinHgt": 0.0015, "FinRootDia": 0.0159,
             "TubeReyNum": 15400, "TubePrnNum": 5.2, "ShellPrnNum": 3.8, "TubeFilmCoeff": 2.1,
             "TubeFilmCoeffSclFct": 1, "TubeFoulLayerThck": 0.0001, "ShellTempOut": 318.6,
             "ShellPressDropCalc": 55.25, "ShellVel": 0.95, "ShellFoulFct": 0.0003,
             "ShellDsgnPress": 1200, "UnitAreaPerShell": 224.8, "ShellID": 0.59,
             "NumberOfSerShells": 1, "NumberOfParShells": 1, "ShellInletNozRhoV2": 1850,
             "ShellReyNum": 8200, "ShellFilmCoeff": 1.65, "ShellFilmCoeffSclFct": 1,
             "ShellFoulLayerThck": 0.0015, "TubeBundleWt": 4200, "ShellEmptyWt": 6100,
             "ShellWetWt": 8900, "NumOfBaffles": 12, "BaffleCutFrac": 0.25,
             "NetFreeAreaRatio": 0.42, "BaffleSpc": 0.45, "InletBaffleSpc": 0.6,
             "OutletBaffleSpc": 0.6, "BaffleThck": 0.006, "NumOfSealStripPairs": 2,
             "NumOfHtTrZones": 2,
             "ZoneHeatDuty": [1600.5, 1520], "ZoneHotTemp": [380, 340], "ZoneColdTemp": [300, 330],
             "ZoneMeanTempDiff": [30.5, 22.5], "ZoneHotPress": [1450, 1430],
             "ZoneColdPress": [1150, 1120], "ZoneArea": [110.4, 114.4], "ZoneFT": [0.95, 0.93],
             "ZoneUVal": [null, 0.45], "ZoneTubeFilmCoeff": [2.2, 2],
             "ZoneShellFilmCoeff": [1.7, 1.6]},
      "R2": {"ExchngHtDuty": 3120.5, "LogMeanTempDiff": 28.4, "FTFct": 0.94, "MeanTempDiff": 26.7,
             "UAVal": 116.9, "UValFoul": 0.52, "AreaUsingUDirty": 224.8, "UValNoFoul": 0.61,
             "NumOfTubes": 320, "TubeTempOut": 335.2, "TubePressDropCalc": 42.5, "TubeVel": 1.8,
             "TubeFoulFct": 0.0002, "TubeDsgnPres": 1500, "TubeID": 0.0157, "TubeThck": 0.0021,
             "TubeBWG": 14, "TubeLen": 6.1, "TubeOD": 0.019, "TubePitch": 0.0254,
             "PitchPattern": 30, "NumberOfTubePass": 2, "TubeSheetThck": 0.05,
             "TubeReyNum": 15400, "TubePrnNum": 5.2, "ShellPrnNum": 3.8, "TubeFilmCoeff": 2.1,
             "TubeFilmCoeffSclFct": 1, "TubeFoulLayerThck": 0.0001, "ShellTempOut": 318.6,
             "ShellPressDropCalc": 55.25, "ShellVel": 0.95, "ShellFoulFct": 0.0003,
             "ShellDsgnPress": 1200, "UnitAreaPerShell": 224.8, "ShellID": 0.59,
             "NumberOfSerShells": 1, "NumberOfParShells": 1, "ShellInletNozRhoV2": 1850,
             "ShellReyNum": 8200, "ShellFilmCoeff": 1.65, "ShellFilmCoeffSclFct": 1,
             "ShellFoulLayerThck": 0.0015, "TubeBundleWt": 4200, "ShellEmptyWt": 6100,
             "ShellWetWt": 8900, "NumOfBaffles": 12, "BaffleCutFrac": 0.25,
             "NetFreeAreaRatio": 0.42, "BaffleSpc": 0.45, "InletBaffleSpc": 0.6,
             "OutletBaffleSpc": 0.6, "BaffleThck": 0.006, "NumOfSealStripPairs": 2,
             "NumOfHtTrZones": 3,
             "ZoneHeatDuty": [1, 2, 3], "ZoneHotTemp": [1, 2, 3], "ZoneColdTemp": [1, 2, 3],
             "ZoneMeanTempDiff": [1, 2, 3], "ZoneHotPress": [1, 2, 3], "ZoneColdPress": [1, 2, 3],
             "ZoneArea": [1, 2, 3], "ZoneFT": [1], "ZoneUVal": [1, 2, 3],
             "ZoneTubeFilmCoeff": [1, 2, 3], "ZoneShellFilmCoeff": [1, 2, 3]}
    },
    "EquReactor": {
      "Q1": {"RxOperType": 1, "RxType": 2, "RxInTemp": 600, "OutTempCalc": 655.3, "RxInPres": 2000,
             "OutPresCalc": 1950, "ReactorPresDropCalc": 50, "AdiaDutyCalc": -125.5,
             "HeatOfReaction": -41.2, "RefTemp": 298.15, "NumberOfReactions": 1,
             "BaseCompRxnRates": [1.5, 2.5]}
    },
    "ConReactor": {
      "K1": {"RxOperType": 0, "RxType": 1, "RxInTemp": 580, "OutTempCalc": 612.8, "RxInPres": 1800,
             "OutPresCalc": 1760, "ReactorPresDropCalc": 40, "AdiaDutyCalc": 0,
             "HeatOfReaction": -92.4, "RefTemp": 298.15, "NumberOfReactions": 2,
             "BaseCompRxnRates": [-2.5, -1.25, 3.75, 0, 0.5]}
    },
    "Plug": {
      "PF1": {"FeedTemp": 700, "TempCalc": 745.5, "FeedPress": 3000, "ProdPres": 2890,
              "PresDropCalc": 110, "DutyCalc": 250.75, "TotalHOR": -88.5, "RefTempHOR": 298.15,
              "TubesCalc": 120, "DiamCalc": 0.05, "LengthCalc": 8, "ReacVolume": 1.88,
              "HTCCalc": 0.35, "ResidenceTime": 4.2, "VmaxCalc": 12.5, "MaxVeloLoc": 8,
              "ColdInTempCalc": 450, "ColdOutTempCalc": 520.5,
              "BaseCompRxnRates": [-0.5, 0.5]}
    },
    "Gibbs": {
      "GB1": {"OutTempCalc": 1100.5, "OutPresCalc": 2400, "PressDropCalc": 100,
              "MaxTempCalc": 1250, "MinTempCalc": 650.25, "DutyCalc": 820.4,
              "BaseCompRxnRates": [1.5], "NumberOfReactions": 3, "RxType": 1}
    },
    "Pipe": {
      "PL1": {"PressDropCorrelation": " BEGGS-BRILL ", "HeatDutyCalc": -15.5,
              "PressDropLineFric": 35.2, "PressDropElev": 12.4, "PressDropAccel": 0.3,
              "PressDropFitting": 4.1, "PressDropTotalLine": 52, "TotalUnitDPCalc": 52.5,
              "SizingDeltaPCalc": 50, "LineMaxVelocCalc": 18.5, "UnitAvVelCalc": 12.25,
              "LineInsideDiamCalc": 0.154, "LineLengthCalc": 1200, "LineAverFricFact": 0.018,
              "LineAverReyNum": 250000, "AbsLineRoughnessCalc": 4.6e-5,
              "RelLineRoughnessCalc": 0.0003, "LineFlowEfficCalc": 1, "TempInlet": 320,
              "TempOutlet": 315.5, "PressInlet": 3500, "PressOutlet": 3448,
              "MolFracLiqInlet": 0.12, "MolFracLiqOutlet": 0.15, "VelocAvgInlet": 11.8,
              "SlipDensInlet": 85.3, "SlipDensOutlet": 88.1, "SlipLiqHoldupInlet": 0.21,
              "SlipLiqHoldupOutlet": 0.24},
      "PL2": {"PressDropCorrelation": " BEGGS-BRILL ", "HeatDutyCalc": -15.5,
              "PressDropLineFric": 35.2, "PressDropElev": 12.4, "PressDropAccel": 0.3,
              "PressDropFitting": 4.1, "PressDropTotalLine": 52, "TotalUnitDPCalc": 52.5,
              "SizingDeltaPCalc": 50, "LineMaxVelocCalc": 18.5, "UnitAvVelCalc": 12.25,
              "LineInsideDiamCalc": 0.154, "LineLengthCalc": 1200, "LineAverFricFact": 0.018,
              "LineAverReyNum": 250000, "AbsLineRoughnessCalc": 4.6e-5,
              "RelLineRoughnessCalc": 0.0003, "LineFlowEfficCalc": 1, "TempInlet": 320,
              "TempOutlet": 315.5, "PressInlet": 3500, "PressOutlet": 3448,
              "MolFracLiqInlet": 0.12, "MolFracLiqOutlet": 0.15, "VelocAvgInlet": 11.8},
      "PL3": {"PressDropCorrelation": " BEGGS-BRILL ", "HeatDutyCalc": -15.5,
              "PressDropLineFric": 35.2, "PressDropElev": 12.4, "PressDropAccel": 0.3,
              "PressDropFitting": 4.1, "PressDropTotalLine": 52, "TotalUnitDPCalc": 52.5,
              "SizingDeltaPCalc": 50, "LineMaxVelocCalc": 18.5, "UnitAvVelCalc": 12.25,
              "LineInsideDiamCalc": 0.154, "LineLengthCalc": 1200, "LineAverFricFact": 0.018,
              "LineAverReyNum": 250000, "AbsLineRoughnessCalc": 4.6e-5,
              "RelLineRoughnessCalc": 0.0003, "LineFlowEfficCalc": 1, "TempInlet": 320,
              "TempOutlet": 315.5, "PressInlet": 3500, "PressOutlet": 3448,
              "MolFracLiqInlet": 0.12, "MolFracLiqOutlet": 0.15, "VelocAvgInlet": 11.8,
              "SlipDensInlet": 85.3, "SlipDensOutlet": 88.1, "SlipLiqHoldupInlet": 0.21,
              "SlipLiqHoldupOutlet": 0.24}
    }
  },
  "faults": {"object": [
    {"call": "GetAttribute", "class": "Pipe", "id": "PL3", "attribute": "HeatDutyCalc",
     "error": 1004, "description": "Heat duty not converged"},
    {"call": "GetAttribute", "class": "LngHx", "id": "L3", "attribute": "CellOutletTempCalc",
     "index": 1}
  ]}
})";

// Pairs one object of the run with the entries it must give. It is a plain aggregate of two
// pointers to string literals, which lets the table below be built at compile time; the literals
// live as long as the program, so nothing is owned or freed and copies are cheap. There is no
// field for the class, so ids have to stay unique across all classes of the run, as they are now:
// a second "P1" under another class would make the row ambiguous.
struct GoldenBlock {
  // Key of the object under its class in the run, spelled exactly as there. It must not be null,
  // because PrintTo streams it as a C string.
  const char* id;
  // Each line has three bars, and empty fields keep theirs: "PressRatioCalc|3||" has neither units
  // nor qualifier, "TempCalc|310.15|TEMP|" lacks only the qualifier. The raw strings open with a
  // line break, indent their lines and close with a line of blanks, so a reader has to trim lines
  // and skip empty ones. Value texts are the written form, not the JSON spelling: " WATER "
  // becomes WATER and 1.2e-5 becomes 1.2E-05. P1's EffCalc is declared REAL and must read 0.72; a
  // single widened to double before formatting could show digits such as 0.72000003 instead.
  const char* entries;  // one "name|value|units|qualifier" per line
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a GoldenBlock, for
// example as a test parameter, so it has to stay in the namespace of the struct and keep this
// signature. Without it the value would be shown as a dump of its bytes, which here are just two
// pointers; with it the output reads "F1" or "PL1". Only the id is written, since the entries run
// to dozens of lines for some blocks. It is inline because the header may be included in several
// source files.
inline void PrintTo(const GoldenBlock& block, std::ostream* os) { *os << block.id; }

// List items become entries numbered from 1, and some names turn singular: EntrNames gives
// EntrName(1), while CellDutyCalc keeps its name. Each list runs to its own length, so F1 has two
// names and two weight rates but one molar rate. A missing item is left out without renumbering:
// R1's ZoneUVal of null and 0.45 gives only ZoneUVal(2). Zero is a value and stays, as in
// BaseCompRxnRate(4) of K1. The array takes its size from the rows, so adding one needs no count,
// but objects without a row are not covered by a loop over this table.
inline constexpr GoldenBlock kGoldenBlocks[] = {
    {"F1", R"(
        TempCalc|310.15|TEMP|
        PressCalc|1500|PRES|
        DutyCalc|-1250.5|DUTY|
        PressGainCalc|0|PRES|
        EntrName(1)|WATER||
        EntrName(2)|MEOH||
        EntrMolarRate(1)|1.5|MRAT|
        EntrWeightRate(1)|27|WRAT|
        EntrWeightRate(2)|48.25|WRAT|
    )"},
    {"P1", R"(
        TempCalc|305.2|TEMP|
        PressCalc|2500|PRES|
        PressGainCalc|1000|PRES|
        PressRatioCalc|1.6667||
        WorkCalc|12.5|POWR|
        HeadCalc|98.4|LENG|
        EffCalc|0.72||
        FlowInletCalc|0.0123||
        FlowOutletCalc|1.2E-05||
    )"},
    {"E1", R"(
        TempOutletCalc|250.4|TEMP|
        PressOutCalc|800|PRES|
        PressDropCalc|1200|PRES|
        PressRatioCalc|0.4||
        VolFlowVapInlet|3.5||
        EffAdiaCalc|0.8||
        HeadCalc|5200|LENG|
        WorkTheoCalc|-310.5|POWR|
        WorkActualCalc|-248.4|POWR|
        CompressFactIn|0.91||
        CompressFactOut|0.95||
        IsenPolExp|1.28||
    )"},
    {"C1", R"(
        TempCalc|385.6|TEMP|
        PresCalc|4500|PRES|
        PressGainCalc|3000|PRES|
        PressRatioCalc|3||
        CVFrmAdiaFlshFd|1.31||
        CVFrmAdiaFlshPrd|1.27||
        ActVolVapFlow|2.45||
        RPMCalc|9000||
        RefRPMCalc|8500||
        EffExpoCalc|1.35||
        HeadExpoCalc|1.3||
        EffAdiaCalc|0.75||
        EffPolyCalc|0.78||
        IsenCoeffCalc|1.29||
        PolyCoeffCalc|1.4||
        FValForAsmeOpt|1.01||
        AdiabaticHead|12500||
        PolytropicHead|13000||
        HeadCalc|12750||
        WorkTheoCalc|410.5||
        WorkPolyCalc|420.25||
        WorkActualCalc|547.3||
        CompressFactIn|0.97||
        CompressFactOut|0.93||
        AcDutyCalc|-380.2|DUTY|
        AcTempCalc|322.15|TEMP|
        AcPressDropCalc|35|PRES|
    )"},
    {"X1", R"(
        HotProdTempCalc|320.5|TEMP|
        HotLiqFracCalc|1||
        HotBubbleCalc|410.2||
        HotDewCalc|455.8||
        HotPressDropCalc|25||
        ColdProdTempCalc|350.1|TEMP|
        ColdLiqFracCalc|0.35||
        ColdBubbleCalc|290.4||
        ColdDewCalc|371.6||
        ColdPressDropCalc|40||
        DutyCalc|2150.75|DUTY|
        HociCalc|30.1||
        HicoCalc|28.7||
        HocoCalc|25.2||
        MiniCalc|10.5||
        MitaCalc|12.3||
        UaCalc|95.4||
        UvalueCalc|0.45||
        AreaCalc|212|AREA|
        UaMaxCalc|120||
        ConvTolCalc|0.001||
        LmtdFactorCalc|0.92||
        LmtdCalc|22.54||
        ZoneLmtdCalc|21.9||
        UtilityTempCalc|300|TEMP|
        UtilityTempOutletCalc|310|TEMP|
        UtilityPressCalc|400|PRES|
        UtilityFlowRate|55.5||
        UtilityHeatValue|4.18||
        ShellPasses|1||
        TubePasses|2||
    )"},
    {"L1", R"(
        OverallCellDuty|1850.5|DUTY|
        HLeakCalc|0.5||
        OverallWtZoneDuty|1849.9||
        OverallWtZoneUA|88.2||
        OverallWtZoneLMTD|20.97||
        ZoneMITA|3.1||
        ZonePntCalc|10||
        HotZonePntNum|5||
        ColdZonePntNum|5||
        PinchPtCountCalc|1||
        CellDutyCalc(1)|900.25|DUTY|
        CellDutyCalc(2)|950.25|DUTY|
        CellOutletTempCalc(1)|240.5|TEMP|
        CellOutletTempCalc(2)|310.5|TEMP|
        CellPressDropCalc(1)|15||
        CellPressDropCalc(2)|20||
        ZoneDuty(1)|600|DUTY|
        ZoneDuty(2)|650|DUTY|
        ZoneDuty(3)|600.5|DUTY|
        ZoneHotSideTemp(1)|300||
        ZoneHotSideTemp(2)|280||
        ZoneHotSideTemp(3)|260||
        ZoneColdSideTemp(1)|290||
        ZoneColdSideTemp(2)|270||
        ZoneColdSideTemp(3)|250||
    )"},
    {"R1", R"(
        ExchngHtDuty|3120.5|DUTY|
        LogMeanTempDiff|28.4||
        FTFct|0.94||
        MeanTempDiff|26.7||
        UAVal|116.9||
        UValFoul|0.52||
        AreaUsingUDirty|224.8||
        UValNoFoul|0.61||
        NumOfTubes|320||
        TubeTempOut|335.2|TEMP|
        TubePressDropCalc|42.5||
        TubeVel|1.8||
        TubeFoulFct|0.0002||
        TubeDsgnPres|1500||
        TubeID|0.0157||
        TubeThck|0.0021||
        TubeBWG|14||
        TubeLen|6.1||
        TubeOD|0.019||
        TubePitch|0.0254||
        PitchPattern|30||
        NumberOfTubePass|2||
        TubeSheetThck|0.05||
        FinArea|1.2||
        FinsPerInch|16||
        FinThck|0.0004||
        FinHgt|0.0015||
        FinRootDia|0.0159||
        TubeReyNum|15400||
        TubePrnNum|5.2||
        ShellPrnNum|3.8||
        TubeFilmCoeff|2.1||
        TubeFilmCoeffSclFct|1||
        TubeFoulLayerThck|0.0001||
        ShellTempOut|318.6|TEMP|
        ShellPressDropCalc|55.25||
        ShellVel|0.95||
        ShellFoulFct|0.0003||
        ShellDsgnPress|1200||
        UnitAreaPerShell|224.8||
        ShellID|0.59||
        NumberOfSerShells|1||
        NumberOfParShells|1||
        ShellInletNozRhoV2|1850||
        ShellReyNum|8200||
        ShellFilmCoeff|1.65||
        ShellFilmCoeffSclFct|1||
        ShellFoulLayerThck|0.0015||
        TubeBundleWt|4200||
        ShellEmptyWt|6100||
        ShellWetWt|8900||
        NumOfBaffles|12||
        BaffleCutFrac|0.25||
        NetFreeAreaRatio|0.42||
        BaffleSpc|0.45||
        InletBaffleSpc|0.6||
        OutletBaffleSpc|0.6||
        BaffleThck|0.006||
        NumOfSealStripPairs|2||
        NumOfHtTrZones|2||
        ZoneHeatDuty(1)|1600.5|DUTY|
        ZoneHeatDuty(2)|1520|DUTY|
        ZoneHotTemp(1)|380|TEMP|
        ZoneHotTemp(2)|340|TEMP|
        ZoneColdTemp(1)|300|TEMP|
        ZoneColdTemp(2)|330|TEMP|
        ZoneMeanTempDiff(1)|30.5||
        ZoneMeanTempDiff(2)|22.5||
        ZoneHotPress(1)|1450||
        ZoneHotPress(2)|1430||
        ZoneColdPress(1)|1150||
        ZoneColdPress(2)|1120||
        ZoneArea(1)|110.4||
        ZoneArea(2)|114.4||
        ZoneFT(1)|0.95||
        ZoneFT(2)|0.93||
        ZoneUVal(2)|0.45||
        ZoneTubeFilmCoeff(1)|2.2||
        ZoneTubeFilmCoeff(2)|2||
        ZoneShellFilmCoeff(1)|1.7||
        ZoneShellFilmCoeff(2)|1.6||
    )"},
    // The equilibrium reactor holds rates too, but writes none.
    {"Q1", R"(
        RxOperType|1||
        RxType|2||
        RxInTemp|600||
        OutTempCalc|655.3|TEMP|
        RxInPres|2000||
        OutPresCalc|1950||
        ReactorPresDropCalc|50||
        AdiaDutyCalc|-125.5|DUTY|
        HeatOfReaction|-41.2||
        RefTemp|298.15||
        NumberOfReactions|1||
    )"},
    // Five rates although the reactor counts two reactions.
    {"K1", R"(
        RxOperType|0||
        RxType|1||
        RxInTemp|580||
        OutTempCalc|612.8|TEMP|
        RxInPres|1800||
        OutPresCalc|1760||
        ReactorPresDropCalc|40||
        AdiaDutyCalc|0||
        HeatOfReaction|-92.4||
        RefTemp|298.15||
        NumberOfReactions|2||
        BaseCompRxnRate(1)|-2.5|MRAT|
        BaseCompRxnRate(2)|-1.25|MRAT|
        BaseCompRxnRate(3)|3.75|MRAT|
        BaseCompRxnRate(4)|0|MRAT|
        BaseCompRxnRate(5)|0.5|MRAT|
    )"},
    {"PF1", R"(
        FeedTemp|700||
        TempCalc|745.5|TEMP|
        FeedPress|3000||
        ProdPres|2890||
        PresDropCalc|110||
        DutyCalc|250.75||
        TotalHOR|-88.5||
        RefTempHOR|298.15||
        TubesCalc|120||
        DiamCalc|0.05||
        LengthCalc|8||
        ReacVolume|1.88||
        HTCCalc|0.35||
        ResidenceTime|4.2||
        VmaxCalc|12.5||
        MaxVeloLoc|8||
        ColdInTempCalc|450||
        ColdOutTempCalc|520.5||
        BaseCompRxnRate(1)|-0.5|MRAT|
        BaseCompRxnRate(2)|0.5|MRAT|
    )"},
    // Six entries at most, whatever else the object holds.
    {"GB1", R"(
        OutTempCalc|1100.5|TEMP|
        OutPresCalc|2400||
        PressDropCalc|100||
        MaxTempCalc|1250||
        MinTempCalc|650.25||
        DutyCalc|820.4|DUTY|
    )"},
    // "UnitAvVelCalc" once, at its place.
    {"PL1", R"(
        PressDropCorrelation|BEGGS-BRILL||
        HeatDutyCalc|-15.5|DUTY|
        PressDropLineFric|35.2||
        PressDropElev|12.4||
        PressDropAccel|0.3||
        PressDropFitting|4.1||
        PressDropTotalLine|52||
        TotalUnitDPCalc|52.5||
        SizingDeltaPCalc|50||
        LineMaxVelocCalc|18.5||
        UnitAvVelCalc|12.25||
        LineInsideDiamCalc|0.154||
        LineLengthCalc|1200||
        LineAverFricFact|0.018||
        LineAverReyNum|250000||
        AbsLineRoughnessCalc|4.6E-05||
        RelLineRoughnessCalc|0.0003||
        LineFlowEfficCalc|1||
        TempInlet|320|TEMP|
        TempOutlet|315.5|TEMP|
        PressInlet|3500|PRES|
        PressOutlet|3448|PRES|
        MolFracLiqInlet|0.12||
        MolFracLiqOutlet|0.15||
        VelocAvgInlet|11.8||
        SlipDensInlet|85.3|DENS|
        SlipDensOutlet|88.1|DENS|
        SlipLiqHoldupInlet|0.21||
        SlipLiqHoldupOutlet|0.24||
    )"},
};

}  // namespace qxsim::testing
