#pragma once
// Heating and cooling curves: the calculated curves ("HcurveCalc") of every
// input curve ("HcurveIn") that names a stream or block, added to that
// stream's or block's result set, numbered per side (HotSideCurves(n).…,
// ColdSideCurves(n).…) across all input curves of one GetHeatCurves call.
//
// GetHeatCurves, FindCurveMembers and WriteCalculatedCurves never raise: a
// curve that cannot be activated is skipped, a curve whose points fail part
// way keeps the entries already added. WriteCurvePoints, GetNumberOfPoints,
// GetCurveSide and CurveHasSolids catch nothing; the phase-pair writers catch
// their own failures (access-error block, curve activated again) and return.
// All of them run on the caller's thread and use its CurrentReader and
// CurrentObjectId; the curve counters are Context().curves.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/HostLibrary.h"
#include "transfer/AttributeWriters.h"
#include "transfer/ResultNames.h"

namespace qxsim {

// Heating and cooling curves of a stream or block (kind "STREAM" or "BLOCK").
// The first request of a kind in an opening reads every input curve's members
// of that kind, with the calls a scan for one identifier makes; later ones
// are answered from what it read (kept in CurrentReader's CurveMembers).
void GetHeatCurves(IResultSet& resultSet, const std::string& objectId, const std::string& kind);

// The catalogue rows of the curve entries of a stream's or block's result
// set (resultKind "stream" or "block"), hot side before cold, in output order.
std::vector<ResultNamePattern> CurveNamePatterns(std::string_view resultKind);

// The class under which curve attribute errors are reported and the curve
// is activated again.
inline constexpr std::string_view kCurveLogTag = "HcurveCalc";

// Every entry of a curve is named side(number).…, numbered per side; the
// first entry of a curve carries its name.
inline constexpr std::string_view kHotSidePrefix = "HotSideCurves";
inline constexpr std::string_view kColdSidePrefix = "ColdSideCurves";
inline constexpr std::string_view kCurveNameEntry = "CURVENAME";

// A point vector of a calculated curve: entries prefix + word + "(point)".
struct CurvePointRow {
  std::string_view attribute;
  std::string_view word;
};

// Output order of the point vectors; the solid rows sit between the two
// tables and are written only for a curve with solids.
inline constexpr std::array<CurvePointRow, 18> kCurvePointRows = {{
    {"Temperatures", "Temperature"},
    {"Pressures", "Pressure"},
    {"EnthalpyTotal", "EnthalpyTotal"},
    {"EnthalpyWater", "EnthalpyWater"},
    {"FractionWater", "FractionWater"},
    {"Compressibility", "Compressibility"},
    {"FractionDry", "FractionDry"},
    {"IdealGasCP", "IdealGasCP"},
    {"SurfaceTensionDry", "SurfaceTensionDry"},
    {"SurfaceTensionWet", "SurfaceTensionWet"},
    {"CompositionLiquid", "CompositionLiquid"},
    {"CompositionVapor", "CompositionVapor"},
    {"ActivityCoeff", "ActivityCoeff"},
    {"VaporPressure", "VaporPressure"},
    {"FugacityVaporComp", "FugacityVaporComp"},
    {"PoyntingCorrection", "PoyntingCorrection"},
    {"FugacityCoeffVapor", "FugacityCoeffVapor"},
    {"MWDissolvedLiquid", "MWDissolvedLiquid"},
}};

inline constexpr std::array<CurvePointRow, 6> kCurveSolidRows = {{
    {"DensitySolid", "DensitySolid"},
    {"EnthalpySolid", "EnthalpySolid"},
    {"SpecificHeatSolid", "SpecificHeatSolid"},
    {"FractionSolid", "FractionSolid"},
    {"VolFractionSolid", "VolFractionSolid"},
    {"MWSolid", "MWSolid"},
}};

inline constexpr std::array<CurvePointRow, 1> kCurveClosingPointRows = {{
    {"LatentHeat", "LatentHeat"},
}};

// Phase pairs hold two values per point, vapour at 2j and liquid at 2j + 1.
// Mass basis divides per-mole values by the phase's molecular weight
// ("MWWetLV"), and turns the fraction pairs into mass fractions.
enum class PairBasis { AsRead, MassBasis };

struct PhasePairRow {
  std::string_view attribute;
  std::string_view word;
  PairBasis basis;
};

// The fraction pairs come first; server generations before compatibility
// level 1 spell the attribute "FactionLV".
inline constexpr PhasePairRow kFractionPairRow = {"FractionLV", "Fraction", PairBasis::MassBasis};
inline constexpr PhasePairRow kFractionPairRowLevel0 = {"FactionLV", "Fraction",
                                                        PairBasis::MassBasis};
const PhasePairRow& FractionPairRow(int16_t compatability);

// The phase pairs after the fraction pairs, in output order.
inline constexpr std::array<PhasePairRow, 21> kPhasePairRows = {{
    {"EnthalpyLV", "Enthalpy", PairBasis::MassBasis},
    {"EntropyLV", "Entropy", PairBasis::MassBasis},
    {"MWDryLV", "MWDry", PairBasis::AsRead},
    {"MWWetLV", "MWWet", PairBasis::AsRead},
    {"SpGrDryLV", "SpGrDry", PairBasis::AsRead},
    {"SpGrWetLV", "SpGrWet", PairBasis::AsRead},
    {"DensityDryLV", "DensityDry", PairBasis::AsRead},
    {"DensityWetLV", "DensityWet", PairBasis::AsRead},
    {"SpecificHeatLV", "SpecificHeat", PairBasis::MassBasis},
    {"ViscosityDryLV", "ViscosityDry", PairBasis::AsRead},
    {"ThermCondDryLV", "ThermCondDry", PairBasis::AsRead},
    {"ViscosityWetLV", "ViscosityWet", PairBasis::AsRead},
    {"ThermCondWetLV", "ThermCondWet", PairBasis::AsRead},
    {"CriticalTempLV", "CriticalTemp", PairBasis::AsRead},
    {"CriticalPresLV", "CriticalPres", PairBasis::AsRead},
    {"CriticalCompressLV", "CriticalCompress", PairBasis::AsRead},
    {"AcenFactorDryLV", "AcenFactorDry", PairBasis::AsRead},
    {"AcenFactorWetLV", "AcenFactorWet", PairBasis::AsRead},
    {"APIGravityLV", "APIGravity", PairBasis::AsRead},
    {"UOPKLV", "UOPK", PairBasis::AsRead},
    {"AvgBoilingPtLV", "AvgBoilingPt", PairBasis::AsRead},
}};

// The molecular weights of the two phases, per point, that mass basis uses.
inline constexpr std::string_view kPairMolWeightAttribute = "MWWetLV";

// A pair element's entry: base + phase word + "(point)".
struct PhaseWords {
  std::string_view vapour;
  std::string_view liquid;
};
inline constexpr PhaseWords kAsReadWords = {"_Vapor", "_Liquid"};
inline constexpr PhaseWords kMassBasisWords = {"_VaporMassBasis", "_LiquidMassBasis"};

// Which input curve and member a calculated curve's name ties it to: the
// text before the first "." and the text between the last "(" and the ")"
// after it ("A1.X(0)" → A1, "0"). None for a name without either part.
struct CurveMember {
  std::string inputCurve;
  std::string member;
};
std::optional<CurveMember> ParseCurveName(const std::string& curveName);

// Whether the calculated curve belongs to member k of the input curve; a
// name without both parts belongs to no member.
bool CurveBelongsTo(const std::string& curveName, const std::string& inputCurve, int32_t k);

// Member positions (zero-based, ascending) at which the input curve's
// "UnitID" (kind "BLOCK") or "StreamID" (any other kind) names the
// identifier, blanks around the item ignored, case counting. A failed count
// gives none; an item that cannot be read matches nothing.
std::vector<int32_t> FindCurveMembers(SimObjectRef& inputCurve, const std::string& objectId,
                                      const std::string& kind);

// All calculated curves of member k of the input curve, in the order of the
// reader's OutputCurves. Leaves CurrentObjectId at the last name examined.
void WriteCalculatedCurves(IResultSet& resultSet, const std::string& inputCurve, int32_t k);

// One curve's point vectors and phase pairs, every entry named prefix + ….
void WriteCurvePoints(IResultSet& resultSet, const std::string& logTag, SimObjectRef& curve,
                      const std::string& prefix);

// "NumberOfPoints" as a 16-bit integer (an empty value gives 0).
int16_t GetNumberOfPoints(const SimObjectRef& curve);

// "HOT" when the total enthalpy falls from the first to the last point,
// "COLD" otherwise: also for equal enthalpies, for a curve without points
// and when either enthalpy is missing.
std::string GetCurveSide(const SimObjectRef& curve);

// Whether any point has a "FractionSolid" above zero.
bool CurveHasSolids(const SimObjectRef& curve);

// A phase-pair attribute as read: base + "_Vapor(j)" / "_Liquid(j)".
void WritePhasePairs(IResultSet& resultSet, const std::string& attribute, SimObjectRef& curve,
                     const std::string& baseName);

// A phase-pair attribute on a mass basis: base + "_VaporMassBasis(j)" /
// "_LiquidMassBasis(j)". A value missing as read stays missing, and so does
// one whose molecular weight is missing.
void WritePhasePairsMassBasis(IResultSet& resultSet, const std::string& attribute,
                              SimObjectRef& curve, const std::string& baseName);

}  // namespace qxsim
