#include "transfer/AttributeWriters.h"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "platform/AutomationError.h"
#include "transfer/Context.h"
#include "transfer/Log.h"
#include "transfer/LossReport.h"

namespace qxsim {

namespace {

// Every attribute of every transfer builds a few log texts; one allocation
// each instead of one per "+".
std::string concat(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (std::string_view p : parts) size += p.size();
  std::string out;
  out.reserve(size);
  for (std::string_view p : parts) out.append(p);
  return out;
}

ISimObject& obj(const SimObjectRef& object, const char* call) { return deref(object, call); }

// Whether a number is the simulator's "no value" marker, or below it: an
// integer's marker is its own, every other number's the real one.
bool AtMissingMarker(double x, bool integer) {
  return integer ? x <= static_cast<double>(kMissingInteger) : x <= kMissingReal;
}

// The data type word and the Status that follows it open every reading writer.
std::string ReadDataType(const SimObjectRef& object, const std::string& attribute) {
  const std::string dataType =
      toUpperAscii(obj(object, "GetAttributeDataType").GetAttributeDataType(attribute));
  obj(object, "Status").Status();
  return dataType;
}

// The failure path shared by the writers: the error block, the object
// activated again under the log tag, and its Status. Nothing here is guarded,
// so a failure of the new activation reaches the writer's caller.
void RecoverFromAttributeError(SimObjectRef& object, const std::string& logTag,
                               const std::string& attribute) {
  ReportAttributeError(object, logTag, Context().currentObjectId, attribute);
  obj(object, "Status").Status();
}

// Whether the entry's text of a value is its plain text too, which the log
// shows: for a number read as a number both are its number text without the
// blank, so it is made once. StringizeValue never raises for such a value.
bool EntryTextIsPlainText(const std::string& dataType, const Variant& value) {
  switch (value.type()) {
    case VarType::I2:
    case VarType::I4:
    case VarType::R4:
    case VarType::R8:
    case VarType::Bool:
      return dataType != "STRING";
    default:
      return false;
  }
}

const std::string& EntryName(const std::string& resultName, const std::string& attribute) {
  return resultName.empty() ? attribute : resultName;
}

}  // namespace

bool ClassHasResults(const std::string& objectId, const std::string& className,
                     SimObjectRef& object) {
  object = nullptr;
  try {
    auto db = CurrentReader().Database();
    ISimDatabase& database = deref(db, "ClassHasResults: Database");
    if (database.ObjectExists(className, objectId))
      object = database.ActivateObject(className, objectId);
    // With no object this raises, which is how "not found" is reported.
    obj(object, "Status").Status();
    WriteLog({"ClassHasResults: ", className, "(", objectId, ") = True"});
    return true;
  } catch (const AutomationError&) {
    WriteLog({"ClassHasResults: ", className, "(", objectId, ") = False"});
    return false;
  }
}

namespace {
// The closing Status of a read that got its value. A failure there takes the
// attribute's failure road, but the value read survives it.
Variant closeRead(SimObjectRef& object, const std::string& logTag, const std::string& attribute,
                  Variant value) {
  try {
    obj(object, "Status").Status();
  } catch (const AutomationError&) {
    RecoverFromAttributeError(object, logTag, attribute);
  }
  return value;
}
}  // namespace

Variant WriteScalarAttribute(IResultSet& resultSet, const std::string& attribute,
                             SimObjectRef& object, const std::string& logTag,
                             const std::string& resultName, const std::string& presetValue) {
  Variant value;
  try {
    std::string dataType = ReadDataType(object, attribute);
    value = obj(object, "GetAttribute").GetAttribute(attribute);
    if (IsEmptyValue(value, dataType)) {
      WriteLog({"WriteScalarAttribute: ", logTag, "::", attribute, " is EMPTY (", dataType, ")"});
    } else {
      std::string unit = obj(object, "GetAttributeUOM").GetAttributeUOM(attribute);
      // Mole rates without a unit class are still mole rates; the host needs
      // the class to map them.
      if (unit.empty() && TakesMoleRateUnit(attribute)) {
        unit = std::string(kMoleRateUnit);
        WriteLog({" Setting propdim to MRAT for ", attribute});
      }
      // Otherwise made after the line is logged: the line is there when it raises.
      const bool same = EntryTextIsPlainText(dataType, value);
      std::string text = same ? StringizeValue(dataType, unit, value) : std::string();
      const std::string shown = same ? std::string() : plainText(value);
      WriteLog({"WriteScalarAttribute ", logTag, "::", attribute, " = ", same ? text : shown,
                " (", unit, ")"});
      if (!same) text = StringizeValue(dataType, unit, value);
      WriteLog("WriteScalarAttribute - after StringizeValue...");
      const std::string& entryName = EntryName(resultName, attribute);
      WriteLog("WriteScalarAttribute - set dbname");
      resultSet.Add(entryName, presetValue.empty() ? std::move(text) : presetValue,
                    std::move(unit));
    }
  } catch (const AutomationError&) {
    RecoverFromAttributeError(object, logTag, attribute);
    return Variant();
  }
  return closeRead(object, logTag, attribute, std::move(value));
}

Variant ReadScalarAttribute(const std::string& attribute, SimObjectRef& object,
                            const std::string& logTag) {
  Variant value;
  bool present = false;
  try {
    std::string dataType = ReadDataType(object, attribute);
    value = obj(object, "GetAttribute").GetAttribute(attribute);
    present = !IsEmptyValue(value, dataType);
  } catch (const AutomationError&) {
  }
  // Outside the try: a failure of the closing read's own failure path
  // reaches the caller instead of taking that path a second time.
  if (present) return closeRead(object, logTag, attribute, std::move(value));
  // A missing value takes the same road as a failure.
  RecoverFromAttributeError(object, logTag, attribute);
  return Variant();
}

double WriteCalcAttribute(IResultSet& resultSet, const std::string& attribute,
                          const SimObjectRef& /*object*/, const std::string& logTag, double value,
                          const std::string& resultName) {
  const std::string& entryName = EntryName(resultName, attribute);
  std::string text = numberText(value);
  WriteLog({"WriteCalcAttribute: ", logTag, "::", entryName, " = ", text});
  resultSet.Add(entryName, std::move(text), "");
  return value;
}

void WriteVectorAttribute(IResultSet& resultSet, const std::string& attribute,
                          SimObjectRef& object, const std::string& logTag,
                          const std::string& baseName, const std::string& prefix, bool prefixed,
                          int16_t count) {
  try {
    std::string dataType = ReadDataType(object, attribute);
    int16_t n = count;
    if (count == kUnitCountMarker) n = obj(object, "UnitCount").UnitCount(attribute);
    for (int16_t i = 0; i < n; ++i) {
      const Variant value =
          obj(object, "GetAttribute").GetAttribute(attribute, Variant(static_cast<int32_t>(i)));
      if (IsEmptyValue(value, dataType)) continue;
      std::string unit = obj(object, "GetAttributeUOM").GetAttributeUOM(attribute);
      std::string text = StringizeValue(dataType, unit, value);
      std::string name = IndexedName(attribute, baseName, i, prefix, prefixed);
      const bool same = EntryTextIsPlainText(dataType, value);
      const std::string shown = same ? std::string() : plainText(value);
      WriteLog({"WriteVectorAttribute: ", logTag, "::", name, " = ", same ? text : shown, " (",
                unit, ")"});
      resultSet.Add(std::move(name), std::move(text), std::move(unit));
    }
    obj(object, "Status").Status();
  } catch (const AutomationError&) {
    RecoverFromAttributeError(object, logTag, attribute);
  }
}

Variant WriteCompAttribute(IResultSet& resultSet, const std::string& attribute,
                           SimObjectRef& object, const std::string& logTag, int16_t index,
                           const std::string& componentName, const std::string& referencePrefix,
                           const std::string& resultName) {
  Variant result{std::string()};
  try {
    std::string dataType = ReadDataType(object, attribute);
    const Variant value =
        obj(object, "GetAttribute").GetAttribute(attribute, Variant(static_cast<int32_t>(index)));
    if (IsEmptyValue(value, dataType)) {
      if (dataType == "INTEGER" || dataType == "REAL") result = Variant(int16_t{0});
    } else {
      std::string unit = obj(object, "GetAttributeUOM").GetAttributeUOM(attribute);
      std::string text = StringizeValue(dataType, unit, value);
      const std::string& entryName = EntryName(resultName, attribute);
      const bool same = EntryTextIsPlainText(dataType, value);
      const std::string shown = same ? std::string() : plainText(value);
      const std::string_view logged = same ? text : shown;
      if (!componentName.empty()) {
        WriteLog({"WriteCompAttribute: ", logTag, "::", attribute, "(", componentName,
                  ") = ", logged, " (", unit, ")"});
        resultSet.Add(entryName, std::move(text), std::move(unit), componentName);
        resultSet.Add(concat({referencePrefix, kRefNameSuffix}), componentName,
                      concat({"!", kRefNameSuffix}), componentName);
        resultSet.Add(concat({referencePrefix, kDbNameSuffix}), "", concat({"!", kDbNameSuffix}),
                      componentName);
      } else {
        WriteLog({"WriteCompAttribute: ", logTag, "::", entryName, " = ", logged, " (", unit,
                  ")"});
        resultSet.Add(entryName, std::move(text), std::move(unit));
      }
      result = value;
    }
    obj(object, "Status").Status();
    return result;
  } catch (const AutomationError&) {
    RecoverFromAttributeError(object, logTag, attribute);
    return result;
  }
}

std::string IndexedName(const std::string& attribute, const std::string& baseName, int32_t index,
                        const std::string& prefix, bool prefixed) {
  // Widened, so the last index still has an item number.
  return IndexedNameOf(attribute, baseName, std::to_string(static_cast<int64_t>(index) + 1),
                       prefix, prefixed);
}

std::string IndexedNameOf(std::string_view attribute, std::string_view baseName,
                          std::string_view item, std::string_view prefix, bool prefixed) {
  const std::string_view base = baseName.empty() ? attribute : baseName;
  if (!prefix.empty() && prefixed) return concat({prefix, "(", item, ").", base});
  return concat({base, "(", item, ")"});
}

// A value whose number text cannot be formed (text that is no number under a
// number type, an object, an array) raises: retrying the same conversion
// would fail the same way, and the writer's failure path then reports the
// attribute instead of handing the host a value of the wrong kind.
std::string StringizeValue(const std::string& dataType, const std::string& /*unit*/,
                           const Variant& value) {
  if (dataType == "STRING") {
    if (const std::string* t = value.text()) return trimBlanks(*t);
    return trimBlanks(plainText(value));
  }
  return trimBlanks(numberText(value));
}

bool IsEmptyValue(const Variant& value, std::string& dataType) {
  // Type words are short: the upper-cased copy stays in the string's own
  // buffer.
  dataType = toUpperAscii(dataType);
  // A null holds no value either; counting it as missing keeps it out of the
  // number and text forms, which have no place for it.
  if (value.isEmpty() || value.isNull()) return true;
  if (dataType == "STRING") {
    const std::string* t = value.text();
    return t ? t->empty() : plainText(value).empty();
  }
  const bool integer = dataType == "INTEGER";
  if (!integer && dataType != "REAL" && dataType != "DOUBLE") return true;
  return AtMissingMarker(value.toDouble(), integer);
}

std::optional<double> PresentNumber(const Variant& value) {
  if (value.isEmpty() || value.isNull()) return std::nullopt;
  if (const std::string* text = value.text()) {
    if (trimBlanks(*text).empty()) return std::nullopt;
    double x = 0;
    if (!parseNumber(*text, x))
      throw AutomationError(err::kTypeMismatch,
                            "Type mismatch (\"" + *text + "\" is not a number)");
    // Text has no integer type: every number in it is a real one.
    if (AtMissingMarker(x, false)) return std::nullopt;
    return x;
  }
  if (!value.isNumeric()) return value.toDouble();
  // The number as its text shows it, which is what a replayed trace hands
  // back: a recorded run and its replay compute alike.
  double x = 0;
  if (!parseNumber(numberText(value), x)) x = value.toDouble();
  const bool integer = value.type() == VarType::I2 || value.type() == VarType::I4;
  if (AtMissingMarker(x, integer)) return std::nullopt;
  return x;
}

void ReportAttributeError(SimObjectRef& object, const std::string& className,
                          const std::string& objectId, const std::string& attribute) {
  LogAttributeError(className, attribute, objectId);
  NoteAccessError(object.get(), className, objectId, attribute);
  auto db = CurrentReader().Database();
  object = deref(db, "ReportAttributeError: Database").ActivateObject(className, objectId);
}

}  // namespace qxsim
