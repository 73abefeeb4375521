#pragma once
// The pure-component properties of one component, read from the "CompCalc"
// object "1" at the component's position; on the way the component's
// molecular weight is stored in the reader for the stream transfer.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/HostLibrary.h"
#include "transfer/AttributeWriters.h"
#include "transfer/ResultNames.h"

namespace qxsim {

// Output order of the component properties (attributes of "CompCalc").
inline constexpr std::array<std::string_view, 38> kComponentProperties = {
    "MolWeight",       "SpecGravity",      "NormBoilPt",     "NormMeltPt",
    "AcenFactor",      "CritTemp",         "CritPress",      "CritVol",
    "CritCompress",    "WatsonK",          "LiqMolVol",      "HeatFusionAtNMP",
    "HeatVapAtNBP",    "StdHeatForm",      "StdFreeEnForm",  "SolParam",
    "RackettParam",    "CarbonNum",        "HydrogenDef",    "DipoleMoment",
    "RadGyration",     "HeatCombus",       "TripPtPress",    "TripPtTemp",
    "GrossHeatValue",  "LowerHeatValue",   "VapEntropyDepNBP", "LibEntrVapNBP",
    "VaporEnthDepNBP", "LibEnthVapNBP",    "LibLiqEnthNbpNmp", "VDWaalsArea",
    "VDWaalsVol",      "EtaParam",         "WTParam",        "PAVAParam",
    "SrkMFactor",      "PrMFactor",
};

// Never none: an empty set when the name is not a component of the run.
std::shared_ptr<IComponentResultSet> GetComponentResults(const std::string& componentName);

void WriteComponentProperties(SimObjectRef& object, int16_t position, IResultSet& resultSet);

// The catalogue rows of the component properties, in output order.
std::vector<ResultNamePattern> ComponentNamePatterns();

}  // namespace qxsim
