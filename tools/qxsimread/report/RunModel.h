#pragma once
// The shapes the report draws, read out of a dump's flat entry lists by the
// result names the reader composes: indexed groups (Stage(3).Pressure,
// PumpAround(1).TrayFrom, TraySizRat(2).DumSR13) and heating and cooling
// curves (HotSideCurves(1).Temperature(4)). A value that is absent from the
// run stays absent here (an empty optional), never zero.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qxsimread/Dump.h"
#include "qxsimread/report/PlotGeometry.h"

namespace qxsim::report {

using tool::Entry;

// The entries named prefix(i).word without a qualifier, as a table: one row
// per index i (ascending), one column per word in the order first seen.
struct IndexedTable {
  std::vector<std::string> words;
  std::map<std::string, std::string> units;  // word → unit class of its first entry
  std::map<int, std::map<std::string, std::string>> rows;  // i → word → value text
  bool empty() const { return rows.empty(); }
  // The numbers of one column by index, missing where the run has no number.
  std::vector<PlotPoint> profile(const std::string& word) const;
};
IndexedTable indexedTable(const std::vector<Entry>& entries, std::string_view prefix);

// Splits "prefix(i).rest" into i and rest; false for any other shape.
bool splitIndexed(std::string_view name, std::string_view prefix, int& index, std::string_view& rest);

// One section of a column, as the reader names its trays: the main column
// (TopTray, BtmTray) and each side section (SideStripper(i).TopTray, …), with
// its first and last tray as the simulator numbers them (top ≤ bottom here).
struct ColumnSection {
  std::string label;  // "Main column", "Side stripper 2", …
  int top = 0, bottom = 0;
  bool holds(int tray) const { return tray >= top && tray <= bottom; }
};
// The sections of a column in the order the run names them; a section
// without both of its trays is left out.
std::vector<ColumnSection> columnSections(const std::vector<Entry>& entries);

// One calculated curve of an object.
struct HeatCurve {
  bool hot = false;
  int number = 0;     // within its side, from 1
  std::string name;   // the simulator's curve name (CURVENAME)
  int points = 0;     // highest point number seen
  std::vector<std::string> words;  // point attributes in the order first seen
  std::map<std::string, std::vector<std::optional<double>>> values;  // word → by point - 1
  std::map<std::string, std::string> units;
  std::string label() const;  // e.g. "Hot side 1 (HC3.S1(0))"
};

// The curves of an object, hot side first, each side in number order.
std::vector<HeatCurve> heatCurvesOf(const std::vector<Entry>& entries);
bool isHeatCurveEntry(const Entry& e);

// Cumulative duty per mole at each point: the enthalpy given off (hot side)
// or taken up (cold side) from the curve's first point with an enthalpy.
// A point without an enthalpy has none.
std::vector<std::optional<double>> cumulativeDuty(const HeatCurve& curve);

// Points of one curve attribute against the cumulative duty.
std::vector<PlotPoint> againstDuty(const HeatCurve& curve, const std::string& word);

// The first entry of that name (and qualifier), or none.
const Entry* findEntry(const std::vector<Entry>& entries, std::string_view name,
                       std::string_view qualifier = {});

}  // namespace qxsim::report
