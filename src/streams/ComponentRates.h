#pragma once
// The component rates of one phase, as the composition transfers of a stream
// (the whole-stream phases and the two liquid phases) write them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/HostLibrary.h"
#include "platform/Collection.h"
#include "streams/ComponentWeights.h"
#include "streams/PhaseFormulas.h"

namespace qxsim {

// The entries of one phase's component rates: phase + these.
inline constexpr std::string_view kComponentMoleRateSuffix = "CompMoleRate";
inline constexpr std::string_view kComponentMassRateSuffix = "CompMassRate";
inline constexpr std::string_view kMassCompositionSuffix = "MassComposition";

// A component's 1-based position in the run's list; it fits 16 bits, as the
// run counts its components in 16 bits.
inline int16_t ComponentPosition(int32_t d) { return static_cast<int16_t>(d); }

// From the phase's molar rate and its component fractions x (positions 1 to
// ids.Count()): phase + "CompMoleRate" and phase + "CompMassRate" for each
// component in turn, then phase + "MassComposition" for each, every entry
// qualified by the component, without a unit. A weight that is still
// unknown counts as it is held; a mass sum of 0 gives fractions of 0.
// `workingOn` names the entry in hand when an add raises (the error reaches
// the caller; entries already added stay).
void WriteComponentRates(IStreamResultSet& resultSet, const Collection& ids,
                         ComponentWeights& weights, const std::string& phase, double rate,
                         const std::vector<double>& x, std::string& workingOn);

}  // namespace qxsim
