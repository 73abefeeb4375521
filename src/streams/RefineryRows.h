/*
 * Holds the fixed list of attribute names that WriteRefineryProperties walks from first to last,
 * reading and writing one scalar per name. No value is kept in the stream state, so no row depends
 * on an earlier one and the order matters only for the output.
 */
#pragma once
// The refinery (assay) properties of a stream's "SrRefProp" object, in output
// order; each entry carries the attribute's own name. The names are the
// simulator's, spelling included ("BulkAnalinePoint").
#include <array>
#include <string_view>

namespace qxsim {

// The size must follow the list: an extra name fails to compile, but a removed one leaves an empty
// name at the end, which the loop would still request. Each string serves as both lookup key and
// entry name, so changing its spelling changes both.
inline constexpr std::array<std::string_view, 53> kRefineryRows = {
    "BulkKinematicVisc",    "BulkCloudPoint",       "BulkPourPoint",
    "BulkFlashPointCCup",   "BulkSulfurContent",    "BulkCetaneNumber",
    "BulkSmokePoint",       "BulkTotalAromatics",   "BulkNaphthene",
    "BulkTotalParaffin",    "BulkHydrogenContent",  "BulkCarbonContent",
    "BulkVanadiumContent",  "BulkNickelContent",    "BulkOxygenContent",
    "BulkTotalNitrogen",    "BulkBasicNitrogen",    "BulkNonBasicNitrogen",
    "BulkAsphalteneC5",     "BulkAsphalteneC7",     "BulkFreezePoint",
    "BulkConradsonCResid",  "BulkCToHRatio",        "BulkWaxContent",
    "BulkAshContent",       "BulkROctaneNumber",    "BulkMOctaneNumber",
    "BulkRefrIndexC20",     "BulkLuminosityNumber", "BulkNoackVolatility",
    "BulkCetaneIndex",      "BulkMercaptan",        "BulkNaphthalene",
    "BulkAnalinePoint",     "BulkBromineNumber",    "BulkNeutralization",
    "BulkSofteningPoint",   "BulkPhenolContent",    "BulkMOctaneNumberL",
    "BulkROctaneNumberL",   "BulkAliphaticSulfur",  "BulkRefrIndexC70",
    "BulkAromaticRing",     "BulkIronContent",      "BulkWtAromatics",
    "BulkWtParaffins",      "BulkWtNaphthenes",     "BulkMeanAvgBP",
    "BulkCubicAvgBP",       "BulkMolalAvgBP",       "BulkNetHeatingValue",
    "BulkPenetrationIndex", "BulkFlashPointWCCup",
};

}  // namespace qxsim
