#pragma once
// The formulas of the computed phase rows of the stream transfers (bulk,
// vapour and liquid sections, and the two liquid phases), over one
// PhaseValues. A divisor of exactly 0 gives no value, so the row is left out.
#include <array>
#include <optional>
#include <string_view>

namespace qxsim {

// The entry text of every value of a phase the stream does not have.
inline constexpr std::string_view kZeroText = "0.0";

inline std::optional<double> PerMolWeight(double value, double molWeight) {
  if (molWeight == 0) return std::nullopt;
  return value / molWeight;
}

inline std::optional<double> VolumeRateOf(double moleRate, double molWeight, double density) {
  if (density == 0) return std::nullopt;
  return moleRate * molWeight / density;
}

// The numbers one phase computes with: the stream's conditions, the phase's
// molar rate and the values its scalar rows have read so far. The bulk,
// vapour and liquid sections and the two liquid phases all use it.
struct PhaseValues {
  double temperature = 0;
  double pressure = 0;
  double rate = 0;             // molar rate
  double molWeight = 0;
  double density = 0;          // actual density
  double standardDensity = 0;
  double enthalpy = 0;         // molar
  double entropy = 0;          // molar
  double heatCapacity = 0;     // molar
};

// A computed row's value, or none when its guard rules it out (a divisor of
// exactly 0, a compressibility factor without positive inputs).
using PhaseFormula = std::optional<double> (*)(const PhaseValues&);

inline std::optional<double> MassRate(const PhaseValues& v) { return v.molWeight * v.rate; }
inline std::optional<double> MassEnthalpy(const PhaseValues& v) {
  return PerMolWeight(v.enthalpy, v.molWeight);
}
inline std::optional<double> MassEntropy(const PhaseValues& v) {
  return PerMolWeight(v.entropy, v.molWeight);
}
inline std::optional<double> MolarDensity(const PhaseValues& v) {
  return PerMolWeight(v.density, v.molWeight);
}
inline std::optional<double> VolumeRate(const PhaseValues& v) {
  return VolumeRateOf(v.rate, v.molWeight, v.density);
}
inline std::optional<double> StandardVolumeRate(const PhaseValues& v) {
  return VolumeRateOf(v.rate, v.molWeight, v.standardDensity);
}
inline std::optional<double> MassHeatCapacity(const PhaseValues& v) {
  return PerMolWeight(v.heatCapacity, v.molWeight);
}

// Molar volume of an ideal gas at 60 °F and one atmosphere (m³/kmol): the
// standard conditions of the simulator's standard vapour volume.
inline constexpr double kStdVapourMolarVolume = 23.6908;
inline std::optional<double> StdVapourVolumeRate(const PhaseValues& v) {
  return v.rate * kStdVapourMolarVolume;
}

inline constexpr double kGasConstant = 8.314;
// Z = M·P / (T·R·D), only for a positive temperature, weight and density.
inline std::optional<double> CompressibilityFactor(const PhaseValues& v) {
  if (!(v.temperature > 0 && v.molWeight > 0 && v.density > 0)) return std::nullopt;
  return v.molWeight * v.pressure / (v.temperature * kGasConstant * v.density);
}

// The formulas in words for the catalogue of result names: {field} stands
// for the attribute a section keeps in that field of PhaseValues; `guard` is
// when the formula gives a value ("" for always). Keep in step with the
// formulas above (the tests walk every formula of every table).
struct PhaseFormulaWords {
  PhaseFormula formula;
  std::string_view words;
  std::string_view guard;
};

inline constexpr std::array<PhaseFormulaWords, 9> kPhaseFormulaWords = {{
    {MassRate, "{molWeight} × {rate}", ""},
    {MassEnthalpy, "{enthalpy} ÷ {molWeight}", "{molWeight} not 0"},
    {MassEntropy, "{entropy} ÷ {molWeight}", "{molWeight} not 0"},
    {MolarDensity, "{density} ÷ {molWeight}", "{molWeight} not 0"},
    {VolumeRate, "{rate} × {molWeight} ÷ {density}", "{density} not 0"},
    {StandardVolumeRate, "{rate} × {molWeight} ÷ {standardDensity}", "{standardDensity} not 0"},
    {MassHeatCapacity, "{heatCapacity} ÷ {molWeight}", "{molWeight} not 0"},
    {StdVapourVolumeRate, "{rate} × 23.6908 (m³/kmol at 60 °F, 1 atm)", ""},
    {CompressibilityFactor, "{molWeight} × {pressure} ÷ ({temperature} × 8.314 × {density})",
     "{temperature}, {molWeight} and {density} above 0"},
}};

// The field names the words above use.
struct PhaseFieldName {
  double PhaseValues::*field;
  std::string_view name;
};

inline constexpr std::array<PhaseFieldName, 9> kPhaseFieldNames = {{
    {&PhaseValues::temperature, "temperature"},
    {&PhaseValues::pressure, "pressure"},
    {&PhaseValues::rate, "rate"},
    {&PhaseValues::molWeight, "molWeight"},
    {&PhaseValues::density, "density"},
    {&PhaseValues::standardDensity, "standardDensity"},
    {&PhaseValues::enthalpy, "enthalpy"},
    {&PhaseValues::entropy, "entropy"},
    {&PhaseValues::heatCapacity, "heatCapacity"},
}};

}  // namespace qxsim
