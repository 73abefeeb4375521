/*
 * Turns flat lists of named entries into tables, tray ranges and curves by taking the names apart.
 * The bracketed number is read in one place, parenNumber; splitIndexed and splitPoint build on it,
 * and the collecting functions skip names that do not fit. The pieces they return are views into
 * the entry's name, so they are copied into strings before being stored. cumulativeDuty and
 * againstDuty index the columns of a curve by point and rely on heatCurvesOf having made them
 * equally long.
 */
#include "qxsimread/report/RunModel.h"

#include <algorithm>
#include <charconv>

#include "qxsimread/report/Html.h"

namespace qxsim::report {

namespace {

constexpr std::string_view kHotPrefix = "HotSideCurves", kColdPrefix = "ColdSideCurves";

// "(digits)" at the start of text: the number and the length taken.
bool parenNumber(std::string_view text, int& n, size_t& length) {
  if (text.size() < 3 || text[0] != '(') return false;
  const auto close = text.find(')');
  // Refuses "()", where there is no digit between the brackets.
  if (close == std::string_view::npos || close < 2) return false;
  const char* first = text.data() + 1;
  const char* last = text.data() + close;
  const auto [end, ec] = std::from_chars(first, last, n);
  // The number must fill the brackets: "(3a)" stops early, a value too large for int sets the
  // error, and "(-1)" parses but is refused as negative. In that last case n has already been
  // written, so callers must not use it after false.
  if (ec != std::errc() || end != last || n < 0) return false;
  length = close + 1;
  return true;
}

// "word(point)" → word and point.
bool splitPoint(std::string_view rest, std::string_view& word, int& point) {
  const auto open = rest.find('(');
  if (open == std::string_view::npos || open == 0) return false;
  size_t length = 0;
  // The closing bracket must end the text, so "Temperature(4)" gives point 4 while
  // "Temperature(4)x" is refused.
  if (!parenNumber(rest.substr(open), point, length) || open + length != rest.size()) return false;
  word = rest.substr(0, open);
  // Points count from 1, and heatCurvesOf subtracts 1 to get a slot, so a point 0 must not get
  // through.
  return point >= 1;
}

}  // namespace

// For "Stage(3).Pressure" with prefix "Stage", the bracket takes 3 characters, the dot is expected
// at position 5 + 3 = 8, and rest becomes "Pressure". A longer word such as "StageX(3)" fails
// because the bracket must follow the prefix directly. rest points into name and is valid only as
// long as that text.
bool splitIndexed(std::string_view name, std::string_view prefix, int& index, std::string_view& rest) {
  if (name.substr(0, prefix.size()) != prefix) return false;
  size_t length = 0;
  if (!parenNumber(name.substr(prefix.size()), index, length)) return false;
  const size_t dot = prefix.size() + length;
  if (dot >= name.size() || name[dot] != '.' || dot + 1 == name.size()) return false;
  rest = name.substr(dot + 1);
  return true;
}

std::vector<PlotPoint> IndexedTable::profile(const std::string& word) const {
  std::vector<PlotPoint> out;
  // Gives one point for each row of the table, so a word missing from a row leaves a gap at that
  // index and does not shorten the profile.
  for (const auto& [i, row] : rows) {
    const auto it = row.find(word);
    out.push_back({static_cast<double>(i), it == row.end() ? std::nullopt : numberOf(it->second)});
  }
  return out;
}

IndexedTable indexedTable(const std::vector<Entry>& entries, std::string_view prefix) {
  IndexedTable t;
  for (const Entry& e : entries) {
    int i = 0;
    std::string_view rest;
    if (!e.qualifier.empty() || !splitIndexed(e.name, prefix, i, rest)) continue;
    // Names with a further index or level, such as "Stage(3).X(1)", do not fit a table of one
    // value per row and word.
    if (rest.find_first_of("().") != std::string_view::npos) continue;
    const std::string word(rest);
    if (!t.units.count(word)) {
      t.words.push_back(word);
      t.units[word] = e.units;
    }
    t.rows[i].emplace(word, e.value);  // the first entry of a name wins, as a host takes it
  }
  return t;
}

std::vector<ColumnSection> columnSections(const std::vector<Entry>& entries) {
  struct Kind {
    std::string_view prefix, label;
  };
  static constexpr Kind kSides[] = {
      {"SideStripper", "Side stripper"}, {"SideRectifier", "Side rectifier"}, {"SideColumn", "Side column"}};
  struct Ends {
    std::string label;
    std::optional<double> top, bottom;
  };
  std::vector<std::pair<std::string, Ends>> found;  // keyed by the name's prefix, in order first seen
  // The returned reference lasts only until the next new section is added, since that can move the
  // vector's contents; the loop below uses it at once.
  auto ends = [&](const std::string& key, std::string label) -> Ends& {
    for (auto& [k, e] : found)
      if (k == key) return e;
    found.push_back({key, Ends{std::move(label), {}, {}}});
    return found.back().second;
  };
  for (const Entry& e : entries) {
    if (!e.qualifier.empty()) continue;
    std::string key, label;
    std::string_view word = e.name;
    if (word == "TopTray" || word == "BtmTray") {
      label = "Main column";
    } else {
      for (const Kind& k : kSides) {
        int i = 0;
        std::string_view rest;
        if (!splitIndexed(e.name, k.prefix, i, rest)) continue;
        key = std::string(k.prefix) + "(" + std::to_string(i) + ")";
        label = std::string(k.label) + " " + std::to_string(i);
        word = rest;
      }
      // Drops entries outside any section, and side section entries other than the two trays.
      if (label.empty() || (word != "TopTray" && word != "BtmTray")) continue;
    }
    Ends& section = ends(key, label);
    std::optional<double>& end = word == "TopTray" ? section.top : section.bottom;
    if (!end) end = numberOf(e.value);  // the first entry of a name wins
  }
  std::vector<ColumnSection> out;
  for (const auto& [key, e] : found) {
    if (!e.top || !e.bottom) continue;
    const int a = static_cast<int>(*e.top), b = static_cast<int>(*e.bottom);
    // Ordered so that holds() works whichever way the trays are numbered: a top of 20 and a bottom
    // of 1 become 1 to 20.
    out.push_back({e.label, std::min(a, b), std::max(a, b)});
  }
  return out;
}

std::string HeatCurve::label() const {
  return std::string(hot ? "Hot side " : "Cold side ") + std::to_string(number) +
         (name.empty() ? "" : " (" + name + ")");
}

// Looks only at the side and curve number, so it also accepts entries that heatCurvesOf cannot
// place as a point.
bool isHeatCurveEntry(const Entry& e) {
  int n = 0;
  std::string_view rest;
  return splitIndexed(e.name, kHotPrefix, n, rest) || splitIndexed(e.name, kColdPrefix, n, rest);
}

std::vector<HeatCurve> heatCurvesOf(const std::vector<Entry>& entries) {
  // The key's order gives the order of the result: 0 puts the hot side first, then the curve
  // number sorts within a side.
  std::map<std::pair<int, int>, HeatCurve> curves;  // (0 hot / 1 cold, number)
  for (const Entry& e : entries) {
    int n = 0;
    std::string_view rest;
    bool hot = true;
    if (!splitIndexed(e.name, kHotPrefix, n, rest)) {
      hot = false;
      if (!splitIndexed(e.name, kColdPrefix, n, rest)) continue;
    }
    HeatCurve& c = curves[{hot ? 0 : 1, n}];
    c.hot = hot;
    c.number = n;
    if (rest == "CURVENAME") {
      if (c.name.empty()) c.name = e.value;
      continue;
    }
    std::string_view wordView;
    int point = 0;
    if (!splitPoint(rest, wordView, point)) continue;
    const std::string word(wordView);
    auto& column = c.values[word];
    if (!c.units.count(word)) {
      c.words.push_back(word);
      c.units[word] = e.units;
    }
    // Points may arrive in any order: if point 4 comes first, the column gets four slots and the
    // first three stay empty until filled.
    if (static_cast<int>(column.size()) < point) column.resize(static_cast<size_t>(point));
    // The first number for a point is kept; a value that gives no number leaves the slot open for
    // a later entry.
    if (!column[static_cast<size_t>(point - 1)]) column[static_cast<size_t>(point - 1)] = numberOf(e.value);
    c.points = std::max(c.points, point);
  }
  std::vector<HeatCurve> out;
  for (auto& [key, c] : curves) {
    // Pads each column to the highest point of the whole curve. If one word reaches point 5 and
    // another only 3, the latter gets two empty slots, so lookups by point stay in range.
    for (auto& [word, column] : c.values) column.resize(static_cast<size_t>(c.points));
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<std::optional<double>> cumulativeDuty(const HeatCurve& curve) {
  std::vector<std::optional<double>> duty(static_cast<size_t>(curve.points));
  const auto it = curve.values.find("EnthalpyTotal");
  if (it == curve.values.end()) return duty;
  std::optional<double> first;
  for (size_t j = 0; j < duty.size(); ++j) {
    const auto& h = it->second[j];
    if (!h) continue;
    if (!first) first = h;
    // The sign is chosen so that duty grows along either side: enthalpies of -100 then -130 on a
    // hot curve give 0 and 30, as do -130 then -100 on a cold one.
    duty[j] = curve.hot ? *first - *h : *h - *first;
  }
  return duty;
}

// Returns as many points as the curve has, whatever is missing: either coordinate can be empty,
// and an unknown word leaves every second coordinate empty.
std::vector<PlotPoint> againstDuty(const HeatCurve& curve, const std::string& word) {
  const auto duty = cumulativeDuty(curve);
  const auto it = curve.values.find(word);
  std::vector<PlotPoint> out;
  for (size_t j = 0; j < duty.size(); ++j)
    out.push_back({duty[j], it == curve.values.end() ? std::nullopt : it->second[j]});
  return out;
}

// The pointer refers into the given vector and lasts only while that is unchanged. With the
// default qualifier, only entries without one match.
const Entry* findEntry(const std::vector<Entry>& entries, std::string_view name, std::string_view qualifier) {
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
    return e.name == name && e.qualifier == qualifier;
  });
  return it == entries.end() ? nullptr : &*it;
}

}  // namespace qxsim::report
