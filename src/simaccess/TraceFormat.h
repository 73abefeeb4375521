#pragma once
// The call trace: the element and attribute names, the operations and the
// attributes each one records, the ReturnType codes and the escaping of
// attribute values. Defined once here, so the recording wrappers, the replay
// index and the oracle of the tests speak exactly the same format.
//
// A recorded call is one line:
//   <Database Function="op" name="value" … Return="r"/>
//   <Database Function="ObjectExists|ActivateObject" ClassName="c" Name="id"
//             [Column="col" TrayNo="t" ]Return="r"/>
//   <Object Function="op" ClassName="c" Name="id" [Column="col" TrayNo="t" ]name="value" …
//           Return="r" ReturnType="t"/>
// and a call the server refused, either element, with the same attributes
// up to its answer:
//   <… Function="op" name="value" … Error="number" Description="text"/>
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
// Of a call the server refused while recording, in place of Return and
// ReturnType: the error's number and description.
inline constexpr std::string_view kError = "Error";
inline constexpr std::string_view kDescription = "Description";
}  // namespace attr

// ReturnType codes written for object calls (the standard automation type
// codes of the value returned; GetAttribute writes its value's own code).
inline constexpr int kReturnTypeInt16 = 2;  // Status, UnitCount
inline constexpr int kReturnTypeText = 8;   // GetAttributeUOM, GetAttributeDataType

// The tag of an object that has no tray: the temporary object before its
// first tray copy, and a stream calculated on request. Traces written before
// trays were tagged carry it on every element of the temporary stream.
inline constexpr std::string_view kNoTrayColumn = "";
inline constexpr int16_t kNoTrayNo = -1;
inline constexpr std::string_view kNoTrayNoText = "-1";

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
// ClassName and Name in front of these. A call that can name a tagged object
// (every object call; ObjectExists and ActivateObject among the database
// calls) carries the optional tag right after ClassName and Name.
struct OpShape {
  Op op;
  Element element;
  std::string_view function;
  uint8_t count;
  std::array<std::string_view, 6> names;
  bool taggable = false;
};

// Where the tag's two values stand among a query's values: after the class
// name and the identifier.
inline constexpr size_t kTagPosition = 2;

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
// number, then the operation's own values; a tagged ObjectExists or
// ActivateObject has class name, identifier, column name and tray number.
struct TraceQuery {
  Op op = Op::GetObjectCount;
  bool tagged = false;
  uint8_t count = 0;
  std::array<std::string, kMaxQueryValues> values;

  Element element() const { return Shape(op).element; }
  std::span<const std::string> Values() const { return {values.data(), count}; }
};

// The same lookup over texts the caller holds: what replay asks the index
// with, so no call copies its texts. The views must outlive the lookup.
struct QueryView {
  Op op = Op::GetObjectCount;
  bool tagged = false;
  uint8_t count = 0;
  std::array<std::string_view, kMaxQueryValues> values;

  QueryView() = default;
  explicit QueryView(const TraceQuery& q) : op(q.op), tagged(q.tagged), count(q.count) {
    for (size_t i = 0; i < count; ++i) values[i] = q.values[i];
  }
  Element element() const { return Shape(op).element; }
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
// The same query with a tag added (unchanged when the operation carries no
// tag or the query has one already).
TraceQuery WithTag(const TraceQuery& untagged, std::string_view column, int16_t trayNo);
TraceQuery WithTag(const TraceQuery& untagged, std::string_view column,
                   std::string_view trayNoText);
// The same query without its tag.
TraceQuery WithoutTag(const TraceQuery& tagged);
// The same for views: `trayNoText` is the tray number's text, held by the
// caller as long as the result.
QueryView WithTag(const QueryView& untagged, std::string_view column, std::string_view trayNoText);
QueryView WithoutTag(const QueryView& tagged);

// Whether an element's tag (its Column and TrayNo texts; a view without data
// when missing) names a tray: the fallback of a tagged lookup takes only
// elements recorded without a tag or with the no-tray tag, never another
// tray's.
inline bool NamesATray(std::string_view column, std::string_view trayNo) {
  if (!column.data() || !trayNo.data()) return false;
  return !(column == kNoTrayColumn && trayNo == kNoTrayNoText);
}

// What of a value is written as markup. The recorder writes every value
// whole (the default). The repair of a line an old writer left unescaped
// mends only what cannot stand: it keeps every reference it finds, and the
// control characters as they were written.
struct Escaping {
  bool keepReferences = false;  // an '&' that begins a reference stays as it is
  bool gt = true;               // '>' as &gt;
  bool controls = true;         // 0x01-0x1F as references, NUL as U+FFFD
};

// Escaping of attribute values, so any text reads back unchanged through an
// XML parser: & < > " as entities, the control characters 0x01-0x1F as
// character references (&#9; &#10; &#13; …). NUL cannot be carried by XML:
// it is written as U+FFFD (EF BF BD), the replacement character, so the rest
// of the value stays. Other bytes (8-bit text) are written as they are.
void AppendEscaped(std::string& out, std::string_view value, Escaping how = {});
std::string Escape(std::string_view value);

// The length of the reference that begins `text` (text[0] == '&') as the
// replay's parser reads one: one of the five named entities, or a character
// reference of any number of digits, &#D…; or &#xH…; (a lower-case x, hex
// digits of either case). 0 for any other '&', which the parser keeps as it
// stands.
size_t ReferenceLength(std::string_view text);

// The one unescaping of trace text, Escape's inverse: a value's raw text
// (between its quotes) with every reference replaced, appended to `out`.
// Character references follow the rule of ReplaceUnfitReferences: one that
// names NUL, a surrogate or a value beyond U+10FFFF gives U+FFFD, any other
// its character in UTF-8, as the parser hands it on. False when an '&'
// begins no reference (ReferenceLength 0): the text from that '&' on is then
// appended as it stands.
bool AppendUnescaped(std::string& out, std::string_view raw);
// The same as a new text; nullopt where AppendUnescaped gives false.
std::optional<std::string> Unescape(std::string_view raw);

// name="escaped value"
void AppendPair(std::string& out, std::string_view name, std::string_view value);

// Replay's side of the NUL rule, and one rule for every character reference
// that names no character XML can carry: replaces, in place, every reference
// to NUL, to a surrogate (U+D800-U+DFFF) or beyond U+10FFFF (&#0;, &#x00;,
// &#xD800;, &#99999999999999999999;, every decimal or hexadecimal form of
// such a value, however many digits) by the UTF-8 bytes of U+FFFD, so the
// value is kept whole and the same on every path instead of cut at a NUL or
// wrapped by the parser. Returns the new size (never larger: each reference
// is at least four bytes). Text after a replaced reference moves forward.
size_t ReplaceUnfitReferences(char* text, size_t size);
// The former name of ReplaceUnfitReferences.
inline size_t ReplaceNulReferences(char* text, size_t size) { return ReplaceUnfitReferences(text, size); }

// <SimFile Filename="…" Version="…"> (Version left out when `version` is
// empty) and </SimFile>.
std::string SimFileOpenLine(std::string_view fileName, std::string_view version = {});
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
// The element line of a call the server refused: the call's element and
// attributes as above, then Error="number" Description="text" in place of
// the answer.
std::string ErrorLine(const TraceQuery& call, int number, std::string_view description);

}  // namespace qxsim::trace
