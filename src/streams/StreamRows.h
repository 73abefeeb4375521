#pragma once
// The rows of the stream-condition transfer (the stream's "Stream" object)
// and of the liquid totals at the end of a stream request, in output order,
// with the formulas of their computed rows. Private to src/streams
// (StreamConditions.cpp, Stream.cpp) and its tests.
#include <array>
#include <cstdint>
#include <string_view>

#include "transfer/Context.h"

namespace qxsim {

// A scalar row of "Stream"; `store` names the stream-state field that keeps
// the value for the later transfers (none when nothing needs it).
struct ConditionRow {
  std::string_view attribute;
  double StreamState::*store;
};

// Before the liquid phases are decided.
inline constexpr std::array<ConditionRow, 4> kStateRows = {{
    {"Temperature", &StreamState::temperature},
    {"Pressure", &StreamState::pressure},
    {"TotalMolarRate", &StreamState::totalMolarRate},
    {"VaporFraction", nullptr},
}};

// A liquid phase is present when its fraction is above 0; it then adds its
// bit to the phase mode and its fraction, without unit, to the results.
struct PhaseFractionRow {
  std::string_view attribute;
  int16_t bit;
};

inline constexpr std::array<PhaseFractionRow, 2> kLiquidPhases = {{
    {"LiquidFraction", StreamState::kFirstLiquid},
    {"WaterFraction", StreamState::kSecondLiquid},
}};

// After the liquid phases are decided.
inline constexpr std::array<ConditionRow, 4> kEnergyRows = {{
    {"InertWeightRate", nullptr},
    {"SolidFraction", nullptr},
    {"TotalMolarEnthalpy", &StreamState::totalMolarEnthalpy},
    {"TotalMolarEntropy", &StreamState::totalMolarEntropy},
}};

inline constexpr std::string_view kTotalEnthalpyRate = "TotalEnthalpyRate";
inline double TotalEnthalpyRate(const StreamState& s) {
  return s.totalMolarEnthalpy * s.totalMolarRate;
}

// One liquid phase names its results by its own prefix; both, or none, by
// the general one.
inline const char* LiquidPrefix(const StreamState& s) {
  if (s.FirstLiquidAlone()) return "L1";
  if (s.SecondLiquidAlone()) return "L2";
  return "Liq";
}

// The liquid totals, from the rates, weight and densities that the earlier
// transfers stored; `liquid` is the total liquid molar rate.
struct LiquidRateRow {
  std::string_view attribute;  // shown in the log line only
  std::string_view suffix;     // after the liquid prefix in the entry name
  bool (*applies)(const StreamState&);
  double (*value)(const StreamState&, double liquid);
  // For the catalogue of result names: the formula and `applies` in words,
  // {P} the liquid prefix, L the total liquid molar rate (the first liquid's
  // rate from the bulk properties and the water's from the decanted water).
  std::string_view words;
  std::string_view when;
};

inline bool Always(const StreamState&) { return true; }
// With one liquid the mole rate is already there (the first liquid's from
// the bulk properties, the water's from the decanted-water properties).
inline bool BothLiquidsCounted(const StreamState& s) { return s.BothLiquids(); }
inline bool HasActualDensity(const StreamState& s) { return s.liquidActualDensity != 0; }
inline bool HasStandardDensity(const StreamState& s) { return s.liquidStandardDensity != 0; }

inline double LiquidMassRate(const StreamState& s, double liquid) {
  return liquid * s.liquidMolWeight;
}
inline double LiquidMoleRate(const StreamState&, double liquid) { return liquid; }
inline double LiquidVolumeRate(const StreamState& s, double liquid) {
  return liquid * s.liquidMolWeight / s.liquidActualDensity;
}
inline double LiquidStdVolumeRate(const StreamState& s, double liquid) {
  return liquid * s.liquidMolWeight / s.liquidStandardDensity;
}

// clang-format off
inline constexpr std::array<LiquidRateRow, 4> kLiquidRates = {{
    {"LiqMassRate",   "MassRate",   Always,             LiquidMassRate,
     "L × {P}MwOfPhase", ""},
    {"LiqMoleRate",   "MoleRate",   BothLiquidsCounted, LiquidMoleRate,
     "L", "phase mode 3 or 4"},
    {"LiqVolumeRate", "VolumeRate", HasActualDensity,   LiquidVolumeRate,
     "L × {P}MwOfPhase ÷ {P}DensityAct", "{P}DensityAct not 0"},
    {"LiqStdVolRate", "StdVolRate", HasStandardDensity, LiquidStdVolumeRate,
     "L × {P}MwOfPhase ÷ {P}DensityStd", "{P}DensityStd not 0"},
}};
// clang-format on

}  // namespace qxsim
