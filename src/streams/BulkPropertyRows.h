#pragma once
// The rows of the bulk, vapour and liquid property transfer of a stream's
// "SrBulkProp" object, in output order, and the formulas of its computed
// rows. Private to src/streams (BulkProperties.cpp) and its tests.
//
// A section (whole stream, vapour, liquid) runs its rows top to bottom over
// one PhaseValues (PhaseFormulas.h): scalar rows read an attribute and may
// keep the value in a field of it (and in the stream state, where a later
// transfer needs it); calculated rows and compressibility rows compute from
// those fields.
#include <array>
#include <cstdint>
#include <string_view>

#include "streams/PhaseFormulas.h"
#include "transfer/Context.h"

namespace qxsim {

enum class BulkRowKind : uint8_t {
  Scalar,      // the attribute as the simulator holds it
  Calculated,  // a formula's value, without unit
  Preset,      // the attribute's entry (name, unit) carrying a formula's value
};

struct BulkRow {
  BulkRowKind kind;
  // The attribute, or in the liquid section the part after "Liq" / the
  // liquid prefix.
  std::string_view name;
  double PhaseValues::*keep = nullptr;  // scalar: where the section keeps the value
  double StreamState::*store = nullptr;  // scalar: kept for later transfers too
  PhaseFormula formula = nullptr;        // calculated and preset rows
};

constexpr BulkRow Scalar(std::string_view name, double PhaseValues::*keep = nullptr,
                         double StreamState::*store = nullptr) {
  return {BulkRowKind::Scalar, name, keep, store, nullptr};
}
constexpr BulkRow Calculated(std::string_view name, PhaseFormula formula) {
  return {BulkRowKind::Calculated, name, nullptr, nullptr, formula};
}
constexpr BulkRow Preset(std::string_view name, PhaseFormula formula) {
  return {BulkRowKind::Preset, name, nullptr, nullptr, formula};
}

// Whole stream. The section starts with the stream's total rate, molar
// enthalpy and entropy; its own values are not kept beyond it.
inline constexpr std::array<BulkRow, 37> kBulkRows = {{
    Scalar("BulkMwOfPhase", &PhaseValues::molWeight),
    Calculated("TotalMassRate", MassRate),
    Calculated("TotalMassEnthalpy", MassEnthalpy),
    Calculated("TotalMassEntropy", MassEntropy),
    Scalar("BulkAccenFactor"),
    Scalar("BulkCritTemp"),
    Scalar("BulkCritPres"),
    Scalar("BulkCritVolume"),
    Scalar("BulkDensityAct", &PhaseValues::density),
    Calculated("BulkDensityMole", MolarDensity),
    Calculated("TotalVolumeRate", VolumeRate),
    Scalar("BulkDensityStd"),
    Scalar("BulkThermalCond"),
    Scalar("BulkNBPMole"),
    Scalar("BulkNBPWt"),
    Scalar("BulkNBPVol"),
    Scalar("BulkUOPKvalue"),
    Scalar("BulkTrueVapPres"),
    Scalar("BulkReidVapPresN"),
    Scalar("BulkReidVapPresC"),
    Scalar("BulkReidVapPres3"),
    Scalar("BulkReidVapPres4"),
    Scalar("BulkReidVapPres5"),
    Scalar("BulkReidVapPres6"),
    Scalar("BulkReidVapPres7"),
    Scalar("BulkGrossHeatValue"),
    Scalar("BulkLowerHeatValue"),
    Scalar("BulkWobbeIndex"),
    Scalar("BulkC2Plus"),
    Scalar("BulkC3Plus"),
    Scalar("BulkCV"),
    Scalar("BulkCP", &PhaseValues::heatCapacity),
    Calculated("BulkCPWt", MassHeatCapacity),
    Scalar("BulkCPCVRatio"),
    Scalar("BulkPH"),
    Scalar("BulkViscosity"),
    Scalar("BulkSurfTension"),
}};

// Decides between the vapour rows and the vapour zero rows; its value is the
// vapour section's rate and the stream's vapour molar rate.
inline constexpr std::string_view kVapourRateAttribute = "VapMoleRate";

// Vapour, when the stream has some. Without vapour every one of these names
// gets "0.0" instead, in this order.
inline constexpr std::array<BulkRow, 28> kVapourRows = {{
    Scalar("VapEnthalpy", &PhaseValues::enthalpy),
    Scalar("VapEntropy", &PhaseValues::entropy),
    Scalar("VapMwOfPhase", &PhaseValues::molWeight),
    Calculated("VapMassRate", MassRate),
    Calculated("VapMassEnthalpy", MassEnthalpy),
    Calculated("VapMassEntropy", MassEntropy),
    Scalar("VapAccenFactor"),
    Scalar("VapCritTemp"),
    Scalar("VapCritPres"),
    Scalar("VapCritVolume"),
    Scalar("VapDensityAct", &PhaseValues::density),
    Calculated("VapDensityMole", MolarDensity),
    Calculated("VapVolumeRate", VolumeRate),
    Preset("VapCritZFactor", CompressibilityFactor),
    Scalar("VapDensityStd"),
    Calculated("VapStdVolRate", StdVapourVolumeRate),
    Scalar("VapNBPMole"),
    Scalar("VapNBPWt"),
    Scalar("VapNBPVol"),
    Scalar("VapCV"),
    Scalar("VapCP", &PhaseValues::heatCapacity),
    Calculated("VapCPWt", MassHeatCapacity),
    Scalar("VapCPCVRatio"),
    Scalar("VapViscosity"),
    Scalar("VapThermalCond"),
    Scalar("VapTemp"),
    Scalar("VapPres"),
    Scalar("VapSurfTension"),
}};

// The liquid's attributes are "Liq" + name; its entries are the liquid
// prefix + name.
inline constexpr std::string_view kLiquidAttributePrefix = "Liq";

// Read when the first liquid is present (phase-mode bit 1), named for it
// whatever the prefix: the first-liquid molar rate.
inline constexpr std::string_view kFirstLiquidRateAttribute = "LiqMoleRate";
inline constexpr std::string_view kFirstLiquidRateResult = "L1MoleRate";

// Liquid, when the stream has some. Its mass, mole and volume rates come at
// the end of the request, from the values stored here.
inline constexpr std::array<BulkRow, 23> kLiquidRows = {{
    Scalar("Enthalpy", &PhaseValues::enthalpy),
    Scalar("Entropy", &PhaseValues::entropy),
    Scalar("MwOfPhase", &PhaseValues::molWeight, &StreamState::liquidMolWeight),
    Calculated("MassEnthalpy", MassEnthalpy),
    Calculated("MassEntropy", MassEntropy),
    Scalar("AccenFactor"),
    Scalar("CritTemp"),
    Scalar("CritPres"),
    Scalar("CritVolume"),
    Scalar("CP", &PhaseValues::heatCapacity),
    Calculated("CPWt", MassHeatCapacity),
    Scalar("DensityAct", &PhaseValues::density, &StreamState::liquidActualDensity),
    Calculated("DensityMole", MolarDensity),
    Preset("CritZFactor", CompressibilityFactor),
    Scalar("DensityStd", nullptr, &StreamState::liquidStandardDensity),
    Scalar("NBPMole"),
    Scalar("NBPWt"),
    Scalar("NBPVol"),
    Scalar("ThermalCond"),
    Scalar("Viscosity"),
    Scalar("SurfTension"),
    Scalar("Temp"),
    Scalar("Pres"),
}};

// A stream without liquid gets "0.0" under the liquid prefix + each of
// these, in this order (its own, not that of the liquid rows).
inline constexpr std::array<std::string_view, 26> kLiquidZeroNames = {
    "Enthalpy",    "Entropy",    "MwOfPhase",  "MassRate",     "MassEnthalpy", "MassEntropy",
    "AccenFactor", "CritTemp",   "CritPres",   "CritVolume",   "DensityAct",   "DensityMole",
    "VolumeRate",  "CritZFactor", "DensityStd", "StdVolRate",  "NBPMole",      "NBPWt",
    "NBPVol",      "CP",         "CPWt",       "Viscosity",    "ThermalCond",  "Temp",
    "Pres",        "SurfTension",
};

}  // namespace qxsim
