#pragma once
// The attribute writers: read one attribute of an activated simulator object,
// test it for a missing value, format it and add it to a host result set,
// logging each step. A failing attribute never stops the calling transfer:
// the writer logs it, activates the object again under the log tag and
// CurrentObjectId, hands the new object back through `object`, and returns a
// neutral value.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "interfaces/HostLibrary.h"
#include "interfaces/SimServer.h"
#include "platform/Variant.h"

namespace qxsim {

using SimObjectRef = std::shared_ptr<ISimObject>;

// Count marker of WriteVectorAttribute: ask the object for UnitCount.
inline constexpr int16_t kUnitCountMarker = -32767;

// The unit class a scalar mole rate is given when the simulator names none.
inline constexpr std::string_view kMoleRateUnit = "MRAT";
// Whether a scalar attribute without a unit class takes kMoleRateUnit.
inline bool TakesMoleRateUnit(std::string_view attribute) {
  return attribute.find("MoleRate") != std::string_view::npos;
}

// The two entries that follow a component-qualified value: referencePrefix
// + these, with these units prefixed by "!".
inline constexpr std::string_view kRefNameSuffix = "RefName";
inline constexpr std::string_view kDbNameSuffix = "DbName";

// Whether the database holds (className, objectId): when it does, `object`
// is that object activated, and true is returned; otherwise `object` is
// none and false. Never raises; logs its answer.
bool ClassHasResults(const std::string& objectId, const std::string& className,
                     SimObjectRef& object);

// Reads the scalar `attribute` and, when it holds a value, adds one entry
// (resultName, or the attribute; presetValue, or the value as text; its
// unit, "MRAT" for a mole rate without one). Returns the value as read,
// also a missing one (nothing added); the empty value after a failure
// before the closing Status.
Variant WriteScalarAttribute(IResultSet& resultSet, const std::string& attribute,
                             SimObjectRef& object, const std::string& logTag,
                             const std::string& resultName = "",
                             const std::string& presetValue = "");

// Reads the scalar `attribute` without adding anything. Returns the value;
// a missing value takes the failure path (error block, object activated
// again) and gives the empty value, as a failure does.
Variant ReadScalarAttribute(const std::string& attribute, SimObjectRef& object,
                            const std::string& logTag);

// Adds a computed value as one entry without a unit (resultName, or the
// attribute) and returns it. Reads nothing; an add that fails raises to the
// caller.
double WriteCalcAttribute(IResultSet& resultSet, const std::string& attribute,
                          const SimObjectRef& object, const std::string& logTag, double value,
                          const std::string& resultName = "");

// Reads items 0 to count - 1 of `attribute` (count kUnitCountMarker: as
// many as UnitCount says) and adds one entry per item that holds a value,
// named by IndexedName. A failure ends the vector; entries already added
// stay.
void WriteVectorAttribute(IResultSet& resultSet, const std::string& attribute,
                          SimObjectRef& object, const std::string& logTag,
                          const std::string& baseName, const std::string& prefix, bool prefixed,
                          int16_t count);

// Reads item `index` of `attribute` and adds its entry; with a component
// name, qualified by it and followed by referencePrefix + "RefName" and
// "DbName". Returns the value; for a missing one 0 ("INTEGER", "REAL") or
// "" (other types), and "" after a failure.
Variant WriteCompAttribute(IResultSet& resultSet, const std::string& attribute,
                           SimObjectRef& object, const std::string& logTag, int16_t index,
                           const std::string& componentName, const std::string& referencePrefix,
                           const std::string& resultName);

// prefix(k).base or base(k), k = index + 1; base defaults to the attribute.
std::string IndexedName(const std::string& attribute, const std::string& baseName, int32_t index,
                        const std::string& prefix, bool prefixed);
// The same shape with `item` in place of the number: the name pattern the
// catalogue of result names shows ("Stage(n).Pressure").
std::string IndexedNameOf(std::string_view attribute, std::string_view baseName,
                          std::string_view item, std::string_view prefix, bool prefixed);

// The entry text of a present value: text trimmed under "STRING", else the
// number text without its leading blank. A value without a number text
// raises error 13, so the writer's failure path reports the attribute.
std::string StringizeValue(const std::string& dataType, const std::string& unit,
                           const Variant& value);

// Upper-cases dataType in place, then tells whether the value is missing.
bool IsEmptyValue(const Variant& value, std::string& dataType);

// A value as a number, or none when it holds no value: empty, null, blank
// text, an integer at or below kMissingInteger, any other number (also one
// given as text) at or below kMissingReal. A number counts as its number
// text shows it (7 significant digits for a single: 28.286, not 28.2859993;
// 15 for a double), which is what a replayed trace hands back, so a recorded
// run and its replay compute alike. Text that is no number raises error 13.
std::optional<double> PresentNumber(const Variant& value);

// Logs the access error of `attribute` and activates (className, objectId)
// again, handing the new object (or none) back through `object`. A failure
// of the activation itself raises to the caller.
void ReportAttributeError(SimObjectRef& object, const std::string& className,
                          const std::string& objectId, const std::string& attribute);

}  // namespace qxsim
