// Column sections, the per-stage bulk properties read through the temporary
// stream, and the tray sizing and rating results.
#include <array>
#include <optional>

#include "blocks/ColumnTransfer.h"
#include "platform/AutomationError.h"
#include "platform/MessageBox.h"
#include "transfer/Context.h"
#include "transfer/Log.h"
#include "transfer/LossReport.h"

namespace qxsim {

namespace {
constexpr const char* kTransferErrorTitle = "Data Transfer Error";
}

namespace {

// Section type → name of the section's entries.
constexpr std::array<SectionKind, 4> kSectionKinds = {{
    {0, ""},
    {2, "SideStripper"},
    {3, "SideRectifier"},
    {4, "SideColumn"},
}};

// Bulk properties of the vapour and liquid of one stage, from "SrBulkProp"
// of the temporary stream.
constexpr std::array<std::string_view, 7> kStageProperties = {
    "VapMwOfPhase", "LiqMwOfPhase",  "VapViscosity",  "LiqViscosity",
    "VapDensityAct", "LiqDensityAct", "LiqSurfTension",
};

// Tray sizing and rating vectors of "TraySizRat", in output order.
constexpr std::array<std::string_view, 22> kTraySizing = {
    "DumSR13", "DumSR14", "DumSR15", "DumSR24", "DumSR25", "DumSR26", "DumSR27", "DumSR23",
    "DumSR28", "DumSR10", "DumSR20", "DumSR21", "DumSR22", "DumSR32", "DumSR33", "DumSR34",
    "DumSR35", "DummyR49", "DumSR16", "DumSR17", "DumSR18", "DumSR19",
};

// What GetValueAndUnit puts in place of a number the simulator does not have.
constexpr double kNoNumber = -32767;
// Below this, or equal to the second marker, a stage number is missing.
constexpr double kMissingStageNumber = -1.4999999e35;
constexpr double kMissingStageMarker = -211111111;

constexpr int kSingleDigits = 7;
constexpr int kDoubleDigits = 15;

// The prefix of a section's entries, numbered by its position among all
// sections; none for a type that names no section kind.
std::optional<std::string> SectionPrefix(int16_t type, int32_t position) {
  for (const SectionKind& kind : kSectionKinds) {
    if (kind.type != type) continue;
    if (kind.name.empty()) return std::string();
    return std::string(kind.name) + "(" + std::to_string(position) + ").";
  }
  return std::nullopt;
}

void AddTray(IResultSet& resultSet, const std::string& name, const Variant& tray) {
  // As the simulator numbers it, with the blank in front of the number, and
  // as it comes: a section's trays have no missing-value test.
  resultSet.Add(name, numberText(tray));
}

// One stage number read through the guarded read, with the significant
// digits of the value as read, so a single keeps its own digits when the
// number is written as text.
struct StageNumber {
  bool read = false;
  double value = kNoNumber;
  int digits = kDoubleDigits;
};

StageNumber ReadStageNumber(const SimObjectRef& object, const std::string& attribute,
                            int32_t index) {
  StageNumber n;
  if (!object) return n;
  try {
    const Variant v = index == -1 ? object->GetAttribute(attribute)
                                  : object->GetAttribute(attribute, Variant(index));
    const double x = v.toDouble();
    if (x < kMissingStageNumber || x == kMissingStageMarker) {
      n.value = kNoNumber;
    } else {
      n.value = x;
      if (v.type() == VarType::R4) n.digits = kSingleDigits;
    }
    object->GetAttributeUOM(attribute);
    n.read = true;
  } catch (const AutomationError& e) {
    n = StageNumber{};
    showMessage("Error in GetValueAndUnit, error number " + std::to_string(e.number()) + ", " +
                    e.description(),
                MessageIcon::Error, true, kTransferErrorTitle);
  }
  return n;
}

}  // namespace

std::span<const std::string_view> StagePropertyAttributes() { return kStageProperties; }
std::span<const SectionKind> SectionKinds() { return kSectionKinds; }
std::span<const std::string_view> TraySizingAttributes() { return kTraySizing; }

void WriteColumnUnits(IResultSet& resultSet, SimObjectRef& object, const std::string& logTag) {
  const Variant units =
      WriteScalarAttribute(resultSet, std::string(kSectionCountAttribute), object, logTag);
  try {
    const int16_t count = units.toInt16();
    for (int16_t i = 0; i < count; ++i) {
      ISimObject& o = deref(object, "WriteColumnUnits");
      const Variant index(static_cast<int32_t>(i));
      const Variant type = o.GetAttribute(std::string(kSectionTypeAttribute), index);
      // Taken as a 16-bit integer as it is read, so a type that is no number
      // fails before the trays are asked for. An unreadable type is no type;
      // reading it as 0 would pass the section off as the main column.
      const std::optional<int16_t> kind =
          type.isEmpty() ? std::nullopt : std::optional<int16_t>(type.toInt16());
      const Variant top = o.GetAttribute(std::string(kTopTrayEntry), index);
      const Variant bottom = o.GetAttribute(std::string(kBottomTrayEntry), index);
      const int32_t position = i + 1;
      const std::optional<std::string> prefix =
          kind ? SectionPrefix(*kind, position) : std::nullopt;
      if (!prefix) {
        // Another section's name would put this section's trays under it.
        WriteLog("WriteColumnUnits: " + logTag + "::" + std::string(kSectionTypeAttribute) + "(" +
                 std::to_string(position) +
                 ") = " + plainText(type) + " names no section kind; section skipped");
        continue;
      }
      AddTray(resultSet, *prefix + std::string(kTopTrayEntry), top);
      AddTray(resultSet, *prefix + std::string(kBottomTrayEntry), bottom);
    }
  } catch (const AutomationError&) {
    ReportAttributeError(object, logTag, Context().currentObjectId, "UnitData");
  }
}

bool WriteStageProperties(IResultSet& resultSet, const std::string& columnId, int32_t trayNumber,
                          const std::string& logTag) {
  const std::string stream(kTempStream);
  // What goes wrong in here belongs to this stage, also its message.
  const StageScope stage(trayNumber);
  try {
    const auto database = CurrentReader().Database();
    ISimDatabase& db = deref(database, "WriteStageProperties: Database");
    db.CreateObject("Stream", stream);
    db.CopyTrayToStream(columnId, Variant(trayNumber).toInt16(), 0, 0, 1, stream);
    db.CalculateStreamProps(stream);
    const SimObjectRef bulk = db.ActivateObject("SrBulkProp", stream);

    const std::string stagePrefix(kStagePrefix);
    for (std::string_view property : kStageProperties) {
      const std::string attribute(property);
      const StageNumber n = ReadStageNumber(bulk, attribute, -1);
      if (!n.read) continue;
      // After an attribute error the writer hands back the column activated
      // again under the log tag; the next property is still read from the
      // stage's bulk properties, not from the column.
      SimObjectRef target = bulk;
      WriteScalarAttribute(resultSet, attribute, target, logTag,
                           IndexedName(attribute, "", trayNumber - 1, stagePrefix, true),
                           numberText(n.value, n.digits));
    }
    return true;
  } catch (const AutomationError& e) {
    showMessage("Error during column stage data transfer for " + columnId + ", stage " +
                    std::to_string(trayNumber) + ", error number " + std::to_string(e.number()) +
                    ", " + e.description(),
                MessageIcon::Error, true, kTransferErrorTitle);
    return false;
  }
}

bool GetValueAndUnit(const SimObjectRef& object, const std::string& attribute, double& value,
                     std::string& unit, int32_t index) {
  if (!object) return false;
  unit.clear();
  const StageNumber n = ReadStageNumber(object, attribute, index);
  value = n.value;
  return n.read;
}

void WriteTraySizing(IResultSet& resultSet, SimObjectRef& object, const std::string& namePrefix) {
  const std::string tag(kTraySizingClass);
  for (std::string_view attribute : kTraySizing)
    WriteVectorAttribute(resultSet, std::string(attribute), object, tag, "", namePrefix, true,
                         kUnitCountMarker);
}

}  // namespace qxsim
