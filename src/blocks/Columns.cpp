// Columns and side columns: sections, stage profiles, pumparounds, tray
// compositions, per-stage bulk properties and tray sizing, in this order.
#include <array>

#include "blocks/Blocks.h"
#include "blocks/ColumnTransfer.h"
#include "platform/AutomationError.h"
#include "transfer/Context.h"
#include "transfer/Log.h"

namespace qxsim {

namespace {

// Per-stage vectors of the column object: item index 0 is stage 1.
constexpr std::array<ColumnVectorRow, 14> kStageProfiles = {{
    {"TrayPressures",       "Pressure"},
    {"TrayTemperatures",    "Temperature"},
    {"TrayNetVapRates",     "NetVapRate"},
    {"TrayNetLiqRates",     "NetLiqRate"},
    {"TrayTotalVaporRates", "TotalVaporRate"},
    {"TrayTotalLiqRates",   "TotalLiqRate"},
    {"TrayVaporMolarEnth",  "VaporMolarEnth"},
    {"TrayLiquidMolarEnth", "LiquidMolarEnth"},
    {"TrayVaporEOSZ",       "VaporEOSZ"},
    {"TrayLiquidEOSZ",      "LiquidEOSZ"},
    {"TrayVaporMolarCP",    "VaporMolarCp"},  // the result names spell "Cp"
    {"TrayLiquidMolarCP",   "LiquidMolarCp"},
    {"TrayEfficiency",      "Efficiency"},
    {"FloodApproach",       "FloodApproach"},
}};

// Per-pumparound vectors; each has its own item count.
constexpr std::array<ColumnVectorRow, 12> kPumparounds = {{
    {"PumpAroundTrayFrom",   "TrayFrom"},
    {"PumpAroundTrayTo",     "TrayTo"},
    {"PumpAroundPhase1",     "Phase1"},
    {"PumpAroundPhase2",     "Phase2"},
    {"PumpAroundLFracBasis", "LFracBasis"},
    {"PumpAroundMolRate",    "MolRate"},
    {"PumpAroundRateBasis",  "RateBasis"},
    {"PumpAroundEnthalpy",   "Enthalpy"},
    {"PumpAroundPressure",   "Pressure"},
    {"PumpAroundTempOrDT",   "TempOrDT"},
    {"PumpAroundLiqFrac",    "LiqFrac"},
    {"PumpAroundTempRef",    "TempRef"},
}};

// Stage-major vectors of one value per stage and component.
constexpr std::array<ColumnVectorRow, 3> kTrayCompositions = {{
    {"TrayVaporMoleFracs",  "VaporMoleFrac"},
    {"TrayLiquidMoleFracs", "LiquidMoleFrac"},
    {"TrayCompEffThird",    "CompEffThird"},
}};

// A count read by a scalar writer, as a whole number; a missing value (the
// empty value, or a sentinel that fits no whole number) and text count as 0.
int32_t CountOrZero(const Variant& value) {
  try {
    return value.toInt32();
  } catch (const AutomationError&) {
    return 0;
  }
}

// prefix(i).base for every item the simulator holds.
void WriteVectorRow(IResultSet& resultSet, SimObjectRef& object, std::string_view prefix,
                    const ColumnVectorRow& row) {
  WriteVectorAttribute(resultSet, std::string(row.attribute), object, std::string(kColumnLogTag),
                       std::string(row.baseName), std::string(prefix), true, kUnitCountMarker);
}

// Runs one step of the column's own rows. After an attribute error the
// writers activate the object again under the log tag "Column"; a side
// column is not found under that class, and the writer's failure path then
// ends on no object. The block as the dispatch activated it is still good,
// so the remaining steps go on with it instead of losing the whole block.
// Any other error that escapes a writer ends the column transfer, as does
// any error when the dispatch had no object to give.
template <class Step>
void RunColumnStep(SimObjectRef& object, const SimObjectRef& column, Step&& step) {
  if (!object) object = column;
  try {
    step();
  } catch (const AutomationError&) {
    if (object || !column) throw;
    WriteLog("GetColumnResults: " + Context().currentObjectId +
             " is not found again as Column; going on with the block as first activated");
    object = column;
  }
}

}  // namespace

std::span<const ColumnVectorRow> StageProfileRows() { return kStageProfiles; }
std::span<const ColumnVectorRow> PumparoundRows() { return kPumparounds; }
std::span<const ColumnVectorRow> TrayCompositionRows() { return kTrayCompositions; }

void GetColumnResults(const std::string& blockId, SimObjectRef& object, IResultSet& resultSet) {
  const std::string tag(kColumnLogTag);
  const SimObjectRef column = object;

  RunColumnStep(object, column, [&] { WriteColumnUnits(resultSet, object, tag); });

  int32_t stageCount = 0;
  RunColumnStep(object, column, [&] {
    stageCount = CountOrZero(
        WriteScalarAttribute(resultSet, std::string(kTrayCountAttribute), object, tag));
  });
  RunColumnStep(object, column,
                [&] { WriteScalarAttribute(resultSet, std::string(kTrayEfficiencyAttribute), object, tag); });

  for (const ColumnVectorRow& row : kStageProfiles)
    RunColumnStep(object, column, [&] { WriteVectorRow(resultSet, object, kStagePrefix, row); });

  int32_t pumparounds = 0;
  RunColumnStep(object, column, [&] {
    pumparounds = CountOrZero(
        WriteScalarAttribute(resultSet, std::string(kPumparoundCountAttribute), object, tag));
  });
  // The item counts come from each vector, not from the number read.
  if (pumparounds > 0) {
    for (const ColumnVectorRow& row : kPumparounds)
      RunColumnStep(object, column,
                    [&] { WriteVectorRow(resultSet, object, kPumparoundPrefix, row); });
  }

  for (const ColumnVectorRow& row : kTrayCompositions)
    RunColumnStep(object, column, [&] {
      WriteTrayCompositions(resultSet, std::string(row.attribute), object, tag,
                            std::string(row.baseName));
    });

  // A stage that fails has told the user itself; the next one is tried.
  for (int32_t tray = 1; tray <= stageCount; ++tray)
    WriteStageProperties(resultSet, blockId, tray, tag);

  SimObjectRef sizing;
  if (ClassHasResults(blockId, std::string(kTraySizingClass), sizing))
    WriteTraySizing(resultSet, sizing, std::string(kTraySizingClass));
}

void WriteTrayCompositions(IResultSet& resultSet, const std::string& attribute,
                           SimObjectRef& object, const std::string& logTag,
                           const std::string& baseName) {
  try {
    ISimObject& o = deref(object, "WriteTrayCompositions");
    std::string dataType = toUpperAscii(o.GetAttributeDataType(attribute));
    const int32_t itemCount = o.UnitCount(attribute);
    const auto components = CurrentReader().ComponentIDsProperty();
    const int32_t k = components ? components->Count() : 0;
    if (itemCount <= 0 || k == 0) return;

    const std::string refName = std::string(kTrayReferencePrefix).append(kRefNameSuffix);
    const std::string dbName = std::string(kTrayReferencePrefix).append(kDbNameSuffix);
    const std::string refUnit = std::string("!").append(kRefNameSuffix);
    const std::string dbUnit = std::string("!").append(kDbNameSuffix);
    int32_t stage = 1;
    for (int32_t start = 0; start <= itemCount - 1; start += k, ++stage) {
      auto stageName = [&](const std::string& name) {
        return IndexedName(name, "", stage - 1, std::string(kStagePrefix), true);
      };
      // Every group asks for all K components, so a vector that is not a
      // whole number of stages has its last group ask beyond the count; the
      // simulator's answer there (for the wrappers, a failed read that comes
      // back empty) decides, not a guess made here.
      for (int32_t d = 1; d <= k; ++d) {
        const std::string& component = components->Item(d);
        const Variant value = o.GetAttribute(attribute, Variant(start + d - 1));
        if (IsEmptyValue(value, dataType)) continue;
        const std::string unit = o.GetAttributeUOM(attribute);
        const std::string text = StringizeValue(dataType, unit, value);
        resultSet.Add(stageName(baseName), text, unit, component);
        resultSet.Add(stageName(refName), component, refUnit, component);
        resultSet.Add(stageName(dbName), "", dbUnit, component);
      }
    }
  } catch (const AutomationError&) {
    ReportAttributeError(object, logTag, Context().currentObjectId, attribute);
  }
}

}  // namespace qxsim
