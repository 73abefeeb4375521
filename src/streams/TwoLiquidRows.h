#pragma once
// The phase rows of the two-liquid transfer: what is read from "SrLLEProp"
// and computed for each liquid phase. Every attribute and entry name is the
// phase prefix ("L1" or "L2") followed by the row's suffix; rows run in
// table order, which is the output order.
#include <array>
#include <optional>
#include <string_view>

#include "streams/PhaseFormulas.h"

namespace qxsim {

// The values of one liquid phase that the computed rows use. The enthalpy
// comes from "StreamLLE"; the others from the phase rows that store them.
struct LiquidPhaseValues {
  double enthalpy = 0;         // H
  double moleRate = 0;         // N
  double entropy = 0;          // S
  double molWeight = 0;        // M
  double heatCapacity = 0;     // Cp
  double standardDensity = 0;  // Ds
  double actualDensity = 0;    // D
};

// A computed row's value, or none when its division is not defined (an
// exact comparison with 0).
using LiquidPhaseCalc = std::optional<double> (*)(const LiquidPhaseValues&);

namespace two_liquid {

inline std::optional<double> MassRate(const LiquidPhaseValues& p) {
  return p.moleRate * p.molWeight;
}
inline std::optional<double> MassEnthalpy(const LiquidPhaseValues& p) {
  return PerMolWeight(p.enthalpy, p.molWeight);
}
inline std::optional<double> MassEntropy(const LiquidPhaseValues& p) {
  return PerMolWeight(p.entropy, p.molWeight);
}
inline std::optional<double> MassHeatCapacity(const LiquidPhaseValues& p) {
  return PerMolWeight(p.heatCapacity, p.molWeight);
}
inline std::optional<double> MolarDensity(const LiquidPhaseValues& p) {
  return PerMolWeight(p.actualDensity, p.molWeight);
}
inline std::optional<double> VolumeRate(const LiquidPhaseValues& p) {
  return VolumeRateOf(p.moleRate, p.molWeight, p.actualDensity);
}
inline std::optional<double> StandardVolumeRate(const LiquidPhaseValues& p) {
  return VolumeRateOf(p.moleRate, p.molWeight, p.standardDensity);
}

}  // namespace two_liquid

// A scalar row (calc none) reads its attribute and may store the value; a
// computed row (calc set) writes the value it computes, without a unit.
struct LiquidPhaseRow {
  std::string_view suffix;
  double LiquidPhaseValues::*store = nullptr;
  LiquidPhaseCalc calc = nullptr;
};

// clang-format off
inline constexpr std::array<LiquidPhaseRow, 29> kLiquidPhaseRows = {{
    {"MoleRate",     &LiquidPhaseValues::moleRate,        nullptr},
    {"Entropy",      &LiquidPhaseValues::entropy,         nullptr},
    {"MwOfPhase",    &LiquidPhaseValues::molWeight,       nullptr},
    {"MassRate",     nullptr,                             two_liquid::MassRate},
    {"MassEnthalpy", nullptr,                             two_liquid::MassEnthalpy},
    {"MassEntropy",  nullptr,                             two_liquid::MassEntropy},
    {"AccenFactor",  nullptr,                             nullptr},
    {"CritTemp",     nullptr,                             nullptr},
    {"CritPres",     nullptr,                             nullptr},
    {"CritVolume",   nullptr,                             nullptr},
    {"CritZFactor",  nullptr,                             nullptr},
    {"CP",           &LiquidPhaseValues::heatCapacity,    nullptr},
    {"CPWt",         nullptr,                             two_liquid::MassHeatCapacity},
    {"CV",           nullptr,                             nullptr},
    {"CPCVRatio",    nullptr,                             nullptr},
    {"UOPKvalue",    nullptr,                             nullptr},
    {"DensityStd",   &LiquidPhaseValues::standardDensity, nullptr},
    {"DensityAct",   &LiquidPhaseValues::actualDensity,   nullptr},
    {"DensityMole",  nullptr,                             two_liquid::MolarDensity},
    {"VolumeRate",   nullptr,                             two_liquid::VolumeRate},
    {"StdVolRate",   nullptr,                             two_liquid::StandardVolumeRate},
    {"ThermalCond",  nullptr,                             nullptr},
    {"SurfTension",  nullptr,                             nullptr},
    {"Viscosity",    nullptr,                             nullptr},
    {"Pres",         nullptr,                             nullptr},
    {"Temp",         nullptr,                             nullptr},
    {"NBPMole",      nullptr,                             nullptr},
    {"NBPWt",        nullptr,                             nullptr},
    {"NBPVol",       nullptr,                             nullptr},
}};
// clang-format on

}  // namespace qxsim
