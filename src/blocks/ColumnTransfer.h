#pragma once
// The pieces of the column transfer (GetColumnResults, Blocks.h): the stage
// profiles, pumparounds and tray compositions of Columns.cpp, and the column
// sections, the per-stage bulk properties read through the temporary stream
// and the tray sizing results of ColumnSections.cpp. The row tables are
// reachable here so that tests can walk them; their order is output order.
//
// Every routine runs on the caller's thread and reaches the database through
// CurrentReader; the log tag of the column is "Column" for both column
// classes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/HostLibrary.h"
#include "transfer/AttributeWriters.h"
#include "transfer/ResultNames.h"

namespace qxsim {

inline constexpr std::string_view kColumnLogTag = "Column";
// Every per-stage entry is Stage(s).name (IndexedName with index s - 1).
inline constexpr std::string_view kStagePrefix = "Stage";
inline constexpr std::string_view kTraySizingClass = "TraySizRat";
// The stream that each stage is copied into before its bulk properties can
// be read.
inline constexpr std::string_view kTempStream = "TMPSTRM";

// The scalars and entry names the column transfer writes outside its tables.
inline constexpr std::string_view kSectionCountAttribute = "NumberOfUnits";
inline constexpr std::string_view kSectionTypeAttribute = "ColumnType";
// A section's trays: the attributes, read at the section's index, and the
// names of its entries after the section's prefix.
inline constexpr std::string_view kTopTrayEntry = "TopTray";
inline constexpr std::string_view kBottomTrayEntry = "BtmTray";
inline constexpr std::string_view kTrayCountAttribute = "NumberOfTrays";
inline constexpr std::string_view kTrayEfficiencyAttribute = "TrayEffFact";
inline constexpr std::string_view kPumparoundCountAttribute = "NumberOfPumparounds";
inline constexpr std::string_view kPumparoundPrefix = "PumpAround";
// Stage(s).CompRefName and Stage(s).CompDbName follow each tray composition.
inline constexpr std::string_view kTrayReferencePrefix = "Comp";

// Section type ("ColumnType") and the name of the section's entries; the
// main column's entries carry no prefix.
struct SectionKind {
  int16_t type;
  std::string_view name;
};
std::span<const SectionKind> SectionKinds();

// The catalogue rows of one column class ("Column" or "SideColumn"), in
// output order.
std::vector<ResultNamePattern> ColumnNamePatterns(std::string_view className);

// A simulator vector and the base of its result names.
struct ColumnVectorRow {
  std::string_view attribute;
  std::string_view baseName;
};

// Stage(s).base, one entry per item the simulator holds.
std::span<const ColumnVectorRow> StageProfileRows();
// PumpAround(p).base, written only when the column has pumparounds.
std::span<const ColumnVectorRow> PumparoundRows();
// Stage(s).base per component, with the component as qualifier.
std::span<const ColumnVectorRow> TrayCompositionRows();
// The scalar attributes of "SrBulkProp" written per stage as Stage(t).attribute.
std::span<const std::string_view> StagePropertyAttributes();
// The vectors of "TraySizRat", written as prefix(i).attribute.
std::span<const std::string_view> TraySizingAttributes();

// One composition vector of stages × components values, stage-major, as
// three entries per present value: Stage(s).baseName, Stage(s).CompRefName
// and Stage(s).CompDbName, each qualified by the component identifier. Any
// failure ends the attribute through ReportAttributeError (the object may
// come back replaced, or as none); entries already added stay.
void WriteTrayCompositions(IResultSet& resultSet, const std::string& attribute,
                           SimObjectRef& object, const std::string& logTag,
                           const std::string& baseName);

// "NumberOfUnits" and the top and bottom tray of every section, named by the
// section's type (main column, SideStripper(i)., SideRectifier(i).,
// SideColumn(i).). A section of another type is skipped with a log line; a
// missing tray value adds no entry. Any other failure ends the sections and
// is logged as an access error of "UnitData".
void WriteColumnUnits(IResultSet& resultSet, SimObjectRef& object, const std::string& logTag);

// Copies tray `trayNumber` of the column into the temporary stream, has its
// properties calculated and writes the stage properties as Stage(t).name.
// A failure of the database calls shows one system-modal message and gives
// false; otherwise true, whatever the single properties did.
bool WriteStageProperties(IResultSet& resultSet, const std::string& columnId, int32_t trayNumber,
                          const std::string& logTag);

// A guarded numeric read: the attribute (index -1: no index) as a double,
// with -32767 in place of a number below -1.4999999e35 or equal to
// -211111111, and its unit asked for. False at once, silently, without an
// object; false after a system-modal message when the value or the unit
// cannot be read (the value is then -32767). The unit is asked for but not
// handed back: `unit` comes back empty.
bool GetValueAndUnit(const SimObjectRef& object, const std::string& attribute, double& value,
                     std::string& unit, int32_t index);

// The tray sizing and rating vectors as prefix(i).attribute, log tag
// "TraySizRat"; each row fails on its own inside the vector writer.
void WriteTraySizing(IResultSet& resultSet, SimObjectRef& object, const std::string& namePrefix);

}  // namespace qxsim
