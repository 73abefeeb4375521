#pragma once
// The call trace: the element and attribute names, the operations and the
// attributes each one records, the ReturnType codes and the escaping of
// attribute values. Defined once here, so the recording wrappers, the replay
// index and the oracle of the tests speak exactly the same format.
//
// A recorded call is one line:
//   <Database Function="op" name="value" … Return="r"/>
//   <Object Function="op" ClassName="c" Name="id" [Column="col" TrayNo="t" ]name="value" …
//           Return="r" ReturnType="t"/>
// (docs/trace-format.md describes it in full.)
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qxsim::trace {

// Element names.
inline constexpr std::string_view kSimFileElement = "SimFile";
inline constexpr std::string_view kDatabaseElement = "Database";
inline constexpr std::string_view kObjectElement = "Object";

// Attribute names.
namespace attr {
inline constexpr std::string_view kFilename = "Filename";
inline constexpr std::string_view kVersion = "Version";  // of SimFile: the recording's version
inline constexpr std::string_view kFunction = "Function";
inline constexpr std::string_view kClassName = "ClassName";
inline constexpr std::string_view kName = "Name";
inline constexpr std::string_view kIndex = "Index";
inline constexpr std::string_view kPropName = "PropName";
inline constexpr std::string_view kColumnName = "ColumnName";
inline constexpr std::string_view kTray = "Tray";
inline constexpr std::string_view kPhase = "Phase";
inline constexpr std::string_view kSubPhase = "SubPhase";
inline constexpr std::string_view kNet = "Net";
inline constexpr std::string_view kStreamName = "StreamName";
inline constexpr std::string_view kColumn = "Column";  // temporary object's tag
inline constexpr std::string_view kTrayNo = "TrayNo";  // temporary object's tag
inline constexpr std::string_view kReturn = "Return";
inline constexpr std::string_view kReturnType = "ReturnType";
}  // namespace attr

// ReturnType codes written for object calls (the standard automation type
// codes of the value returned; GetAttribute writes its value's own code).
inline constexpr int kReturnTypeInt16 = 2;  // Status, UnitCount
inline constexpr int kReturnTypeText = 8;   // GetAttributeUOM, GetAttributeDataType

// Index written for a GetAttribute made without an element index.
inline constexpr int32_t kNoIndex = -1;

enum class Element : uint8_t { Database, Object };

enum class Op : uint8_t {
  GetObjectCount,
  GetObjectNames,
  ObjectExists,
  ActivateObject,
  CreateObject,
  CopyTrayToStream,
  CalculateStreamProps,
  GetAttribute,
  GetAttributeUOM,
  GetAttributeDataType,
  Status,
  UnitCount,
};
inline constexpr size_t kOpCount = 12;

// What one operation records besides Function and Return: its own
// attributes, in the order they are written and queried. Object calls carry
// ClassName, Name and the optional tag in front of these.
struct OpShape {
  Op op;
  Element element;
  std::string_view function;
  uint8_t count;
  std::array<std::string_view, 6> names;
};

const OpShape& Shape(Op op);

// The operation an element records; nullopt for a Function this system never
// calls on that element.
std::optional<Op> FindOp(Element element, std::string_view function);

inline std::string_view ElementName(Element e) {
  return e == Element::Database ? kDatabaseElement : kObjectElement;
}

// Most values one lookup carries: ClassName, Name, Column, TrayNo and two
// operation attributes for objects; six for CopyTrayToStream.
inline constexpr size_t kMaxQueryValues = 6;

// One recorded call as replay looks it up: the operation and its attribute
// values, raw (unescaped), in the order of QueryNames. For an object call the
// values are class name, identifier, then (tagged only) column name and tray
// number, then the operation's own values.
struct TraceQuery {
  Op op = Op::GetObjectCount;
  bool tagged = false;
  uint8_t count = 0;
  std::array<std::string, kMaxQueryValues> values;

  Element element() const { return Shape(op).element; }
  std::span<const std::string> Values() const { return {values.data(), count}; }
};

// Attribute names of a query, in order (same length as its values).
struct QueryNames {
  uint8_t count = 0;
  std::array<std::string_view, kMaxQueryValues> names;
  std::span<const std::string_view> Names() const { return {names.data(), count}; }
};
QueryNames NamesOf(Op op, bool tagged);

// Builders of queries; `opValues` are the operation's own values in Shape
// order. Error 5 (invalid procedure call) when the count does not fit.
TraceQuery DatabaseQuery(Op op, std::initializer_list<std::string_view> opValues);
TraceQuery ObjectQuery(Op op, std::string_view className, std::string_view objectId,
                       std::initializer_list<std::string_view> opValues);
// The same object query with the temporary object's tag added.
TraceQuery WithTag(const TraceQuery& untagged, std::string_view column, int16_t trayNo);
// The same object query without its tag.
TraceQuery WithoutTag(const TraceQuery& tagged);

// Escaping of attribute values, so any text reads back unchanged through an
// XML parser: & < > " as entities, the control characters 0x01-0x1F as
// character references (&#9; &#10; &#13; …). NUL cannot be carried by XML
// and is left out. Other bytes (8-bit text) are written as they are.
void AppendEscaped(std::string& out, std::string_view value);
std::string Escape(std::string_view value);

// name="escaped value"
void AppendPair(std::string& out, std::string_view name, std::string_view value);

// <SimFile Filename="…"> and </SimFile>.
std::string SimFileOpenLine(std::string_view fileName);
inline constexpr std::string_view kSimFileCloseLine = "</SimFile>";

// The temporary object's tag as it stands in an element: Column="col"
// TrayNo="t" and one blank.
std::string TagText(std::string_view column, int16_t trayNo);

// The element line of a recorded call (without line end). The query gives
// the operation and its attributes; the tag of an object query is written
// from its values. ActivateObject writes ` Return = "…"`, with a blank on
// each side of the equals sign; the other database calls ` Return="…"`.
std::string DatabaseLine(const TraceQuery& call, std::string_view returnText);
std::string ObjectLine(const TraceQuery& call, std::string_view returnText, int returnType);

}  // namespace qxsim::trace
