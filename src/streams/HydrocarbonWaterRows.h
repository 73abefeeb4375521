#pragma once
// The rows of the hydrocarbon and decanted-water transfer, all read from the
// stream's "SrDecProp" object, in output order.
#include <array>
#include <string_view>

namespace qxsim {

// Whole hydrocarbon: every entry under its attribute's name.
inline constexpr std::array<std::string_view, 22> kHydrocarbonTotalRows = {
    "HCTotMoleFracOfTot", "HCTotMoleRate",    "HCTotEnthalpy",     "HCTotEntropy",
    "HCTotMwOfPhase",     "HCTotAccenFactor", "HCTotCritTemp",     "HCTotCritPres",
    "HCTotCritVolume",    "HCTotCritZFactor", "HCTotCP",           "HCTotCV",
    "HCTotCPCVRatio",     "HCTotUOPKvalue",   "HCTotDensityStd",   "HCTotDensityAct",
    "HCTotThermalCond",   "HCTotSurfTension", "HCTotViscosity",    "HCTotNBPMole",
    "HCTotNBPWt",         "HCTotNBPVol",
};

// Hydrocarbon vapour: every entry under its attribute's name.
inline constexpr std::array<std::string_view, 21> kHydrocarbonVapourRows = {
    "HCVapMoleFracOfTot", "HCVapMoleRate",    "HCVapEnthalpy",    "HCVapEntropy",
    "HCVapMwOfPhase",     "HCVapAccenFactor", "HCVapCritTemp",    "HCVapCritPres",
    "HCVapCritVolume",    "HCVapCritZFactor", "HCVapDensityAct",  "HCVapDensityStd",
    "HCVapNBPMole",       "HCVapNBPWt",       "HCVapNBPVol",      "HCVapCP",
    "HCVapCV",            "HCVapCPCVRatio",   "HCVapViscosity",   "HCVapThermalCond",
    "HCVapSurfTension",
};

// Hydrocarbon liquid: the entry is named by the liquid's word ("HCLiq" with
// the first liquid alone, "HCTotLiq" beside free water) and the suffix; the
// fraction's entry drops "Mole" from the attribute's name.
struct HydrocarbonLiquidRow {
  std::string_view attribute;
  std::string_view suffix;
};

// The liquid's word with the first liquid alone (phase mode 1) and beside
// free water (mode 3).
inline constexpr std::string_view kHydrocarbonLiquidAlone = "HCLiq";
inline constexpr std::string_view kHydrocarbonLiquidBesideWater = "HCTotLiq";

// clang-format off
inline constexpr std::array<HydrocarbonLiquidRow, 17> kHydrocarbonLiquidRows = {{
    {"HCLiqMoleFracOfTot", "FracOfTot"},
    {"HCLiqMoleRate",      "MoleRate"},
    {"HCLiqEnthalpy",      "Enthalpy"},
    {"HCLiqMwOfPhase",     "MwOfPhase"},
    {"HCLiqAccenFactor",   "AccenFactor"},
    {"HCLiqCritTemp",      "CritTemp"},
    {"HCLiqCritPres",      "CritPres"},
    {"HCLiqCritVolume",    "CritVolume"},
    {"HCLiqCP",            "CP"},
    {"HCLiqCritZFactor",   "CritZFactor"},
    {"HCLiqDensityAct",    "DensityAct"},
    {"HCLiqNBPMole",       "NBPMole"},
    {"HCLiqNBPWt",         "NBPWt"},
    {"HCLiqNBPVol",        "NBPVol"},
    {"HCLiqViscosity",     "Viscosity"},
    {"HCLiqThermalCond",   "ThermalCond"},
    {"HCLiqSurfTension",   "SurfTension"},
}};
// clang-format on

// The decanted water's molar rate: the stream's second-liquid rate.
inline constexpr std::string_view kDecantedWaterRate = "DecWatMoleRate";

// Decanted water beside a hydrocarbon liquid: every entry under its
// attribute's name. Free water alone writes only its rate.
inline constexpr std::array<std::string_view, 17> kDecantedWaterRows = {
    "DecWatMoleFracOfTot", kDecantedWaterRate,    "DecWatEnthalpy",   "DecWatMwOfPhase",
    "DecWatAccenFactor",   "DecWatCritTemp",      "DecWatCritPres",   "DecWatCritVolume",
    "DecWatCP",            "DecWatCritZFactor",   "DecWatDensityAct", "DecWatNBPMole",
    "DecWatNBPWt",         "DecWatNBPVol",        "DecWatViscosity",  "DecWatThermalCond",
    "DecWatSurfTension",
};

}  // namespace qxsim
