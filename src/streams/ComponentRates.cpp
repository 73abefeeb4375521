/*
 * Turns one phase's molar rate and fractions into component mole and mass rates, then divides each
 * mass by the phase total for the mass composition.
 */
#include "streams/ComponentRates.h"

namespace qxsim {

void WriteComponentRates(IStreamResultSet& resultSet, const Collection& ids,
                         ComponentWeights& weights, const std::string& phase, double rate,
                         const std::vector<double>& x, std::string& workingOn) {
  const int32_t n = ids.Count();
  const std::string moleRateName = phase + std::string(kComponentMoleRateSuffix);
  const std::string massRateName = phase + std::string(kComponentMassRateSuffix);
  const std::string fractionName = phase + std::string(kMassCompositionSuffix);
  // Fractions need the complete mass sum, hence a second loop. Rate 10, fractions 0.5 and 0.5,
  // weights 20 and 60 give masses 100 and 300, so 0.25 and 0.75.
  double sum = 0;
  for (int32_t d = 1; d <= n; ++d) {
    const double m = rate * x[d];
    workingOn = moleRateName;
    resultSet.Add(moleRateName, numberText(m), "", ids.Item(d));
    const double w = weights.At(ComponentPosition(d)) * m;
    workingOn = massRateName;
    resultSet.Add(massRateName, numberText(w), "", ids.Item(d));
    sum += w;
  }
  workingOn = fractionName;
  for (int32_t d = 1; d <= n; ++d) {
    const double f = sum != 0 ? rate * x[d] * weights.At(ComponentPosition(d)) / sum : 0.0;
    resultSet.Add(fractionName, numberText(f), "", ids.Item(d));
  }
}

}  // namespace qxsim
