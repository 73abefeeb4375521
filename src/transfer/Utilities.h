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

#include "interfaces/HostLibrary.h"
#include "interfaces/SimServer.h"
#include "platform/Variant.h"

namespace qxsim {

using SimObjectRef = std::shared_ptr<ISimObject>;

// Count marker of WriteVectorAttribute: ask the object for UnitCount.
inline constexpr int16_t kUnitCountMarker = -32767;

bool ClassHasResults(const std::string& objectId, const std::string& className,
                     SimObjectRef& object);

Variant WriteScalarAttribute(IResultSet& resultSet, const std::string& attribute,
                             SimObjectRef& object, const std::string& logTag,
                             const std::string& resultName = "",
                             const std::string& presetValue = "");

Variant ReadScalarAttribute(const std::string& attribute, SimObjectRef& object,
                            const std::string& logTag);

double WriteCalcAttribute(IResultSet& resultSet, const std::string& attribute,
                          const SimObjectRef& object, const std::string& logTag, double value,
                          const std::string& resultName = "");

void WriteVectorAttribute(IResultSet& resultSet, const std::string& attribute,
                          SimObjectRef& object, const std::string& logTag,
                          const std::string& baseName, const std::string& prefix, bool prefixed,
                          int16_t count);

Variant WriteCompAttribute(IResultSet& resultSet, const std::string& attribute,
                           SimObjectRef& object, const std::string& logTag, int16_t index,
                           const std::string& componentName, const std::string& referencePrefix,
                           const std::string& resultName);

// prefix(k).base or base(k), k = index + 1; base defaults to the attribute.
std::string IndexedName(const std::string& attribute, const std::string& baseName, int16_t index,
                        const std::string& prefix, bool prefixed);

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

void ReportAttributeError(SimObjectRef& object, const std::string& className,
                          const std::string& objectId, const std::string& attribute);

}  // namespace qxsim
