#pragma once
// The phase rows of the two-liquid transfer: what is read from "SrLLEProp"
// and computed for each liquid phase. Every attribute and entry name is the
// phase prefix ("L1" or "L2") followed by the row's suffix; rows run in
// table order, which is the output order.
#include <array>
#include <string_view>

#include "streams/PhaseFormulas.h"

namespace qxsim {

// The two phases' prefixes, first liquid first.
inline constexpr std::array<std::string_view, 2> kLiquidPhasePrefixes = {"L1", "L2"};
// Read from "StreamLLE" before the rows: the phase's fraction, and for a
// phase that is there (fraction above 0) its enthalpy.
inline constexpr std::string_view kLiquidPhaseFractionSuffix = "Fraction";
inline constexpr std::string_view kLiquidPhaseEnthalpySuffix = "Enthalpy";

// A scalar row (calc none) reads its attribute and may store the value in
// the phase's values (whose enthalpy comes from "StreamLLE" instead); a
// computed row (calc set) writes the value it computes, without a unit.
struct LiquidPhaseRow {
  std::string_view suffix;
  double PhaseValues::*store = nullptr;
  PhaseFormula calc = nullptr;
};

// clang-format off
inline constexpr std::array<LiquidPhaseRow, 29> kLiquidPhaseRows = {{
    {"MoleRate",     &PhaseValues::rate,            nullptr},
    {"Entropy",      &PhaseValues::entropy,         nullptr},
    {"MwOfPhase",    &PhaseValues::molWeight,       nullptr},
    {"MassRate",     nullptr,                       MassRate},
    {"MassEnthalpy", nullptr,                       MassEnthalpy},
    {"MassEntropy",  nullptr,                       MassEntropy},
    {"AccenFactor",  nullptr,                       nullptr},
    {"CritTemp",     nullptr,                       nullptr},
    {"CritPres",     nullptr,                       nullptr},
    {"CritVolume",   nullptr,                       nullptr},
    {"CritZFactor",  nullptr,                       nullptr},
    {"CP",           &PhaseValues::heatCapacity,    nullptr},
    {"CPWt",         nullptr,                       MassHeatCapacity},
    {"CV",           nullptr,                       nullptr},
    {"CPCVRatio",    nullptr,                       nullptr},
    {"UOPKvalue",    nullptr,                       nullptr},
    {"DensityStd",   &PhaseValues::standardDensity, nullptr},
    {"DensityAct",   &PhaseValues::density,         nullptr},
    {"DensityMole",  nullptr,                       MolarDensity},
    {"VolumeRate",   nullptr,                       VolumeRate},
    {"StdVolRate",   nullptr,                       StandardVolumeRate},
    {"ThermalCond",  nullptr,                       nullptr},
    {"SurfTension",  nullptr,                       nullptr},
    {"Viscosity",    nullptr,                       nullptr},
    {"Pres",         nullptr,                       nullptr},
    {"Temp",         nullptr,                       nullptr},
    {"NBPMole",      nullptr,                       nullptr},
    {"NBPWt",        nullptr,                       nullptr},
    {"NBPVol",       nullptr,                       nullptr},
}};
// clang-format on

}  // namespace qxsim
