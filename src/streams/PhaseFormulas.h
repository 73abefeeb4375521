#pragma once
// The divisions the phase rows of the stream transfers share: a quantity
// per unit of mass, and a volume rate from a mass rate and a density. A
// divisor of exactly 0 gives no value, so the row is left out.
#include <optional>

namespace qxsim {

inline std::optional<double> PerMolWeight(double value, double molWeight) {
  if (molWeight == 0) return std::nullopt;
  return value / molWeight;
}

inline std::optional<double> VolumeRateOf(double moleRate, double molWeight, double density) {
  if (density == 0) return std::nullopt;
  return moleRate * molWeight / density;
}

}  // namespace qxsim
