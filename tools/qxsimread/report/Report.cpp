/*
 * Turns a dumped run into one HTML page by having a chain of writers append their sections to a
 * single string. renderReport first builds Anchors from the result, then calls the writers in page
 * order and hands them the anchors where a section links to another. Links work because the ids
 * are made from positions in the run's stream and block lists, so the table, block and curve
 * writers, Anchors and flowsheetGraph have to number those lists alike. flowsheetGraph is a
 * separate entry point giving the DOT text of the same flowsheet. A drawing reaches the page
 * through the input's flowsheetSvg, so any layout has to be done before renderReport runs.
 */
#include "qxsimread/report/Report.h"

#include <array>
#include <map>
#include <set>
#include <string_view>

#include "qxsimread/report/Chart.h"
#include "qxsimread/report/Graphviz.h"
#include "qxsimread/report/Html.h"
#include "qxsimread/report/PageAssets.h"
#include "qxsimread/report/RunModel.h"

namespace qxsim::report {

namespace {

using tool::BlockDump;
using tool::ComponentDump;
using tool::DumpResult;
using tool::StreamDump;

// Rows of the stream table before the composition, in the order engineers
// read them: result name, and the caption shown for it.
struct StreamRow {
  // Both go into the page without escaping when they serve as caption or column heading, so they
  // must be literals that are already valid in HTML.
  std::string_view name, caption;
};
// The count is part of the type: a new row needs a higher number, and a number set too high would
// leave a row with empty texts at the end.
constexpr std::array<StreamRow, 7> kStreamRows{{
    {"StreamName", "Name"},
    {"Temperature", "Temperature"},
    {"Pressure", "Pressure"},
    {"TotalMolarRate", "Total molar rate"},
    {"TotalMassRate", "Total mass rate"},
    {"VaporFraction", "Vapour fraction"},
    {"TotalMolarEnthalpy", "Enthalpy"},
}};
// The composition rows: one per component, with the component as qualifier.
constexpr std::string_view kCompositionName = "TotalComposition";

// The pure-component properties of the components table.
constexpr std::array<StreamRow, 5> kComponentColumns{{
    {"MolWeight", "Molecular weight"},
    {"NormBoilPt", "Normal boiling point"},
    {"CritTemp", "Critical temperature"},
    {"CritPress", "Critical pressure"},
    {"AcenFactor", "Acentric factor"},
}};

// Column profiles: one chart each, stage on the x axis.
struct ProfileChart {
  std::string_view title;
  // Words and labels pair up by index, and writeColumnProfiles skips a word that is empty or that
  // the stages do not carry.
  std::array<std::string_view, 2> words;  // "" where the chart has one line
  std::array<std::string_view, 2> labels;
};
// The words of one chart share its y axis, whose unit comes from the first word found, so only
// quantities of the same unit belong together in an entry.
constexpr std::array<ProfileChart, 3> kProfiles{{
    {"Temperature", {"Temperature", ""}, {"Temperature", ""}},
    {"Pressure", {"Pressure", ""}, {"Pressure", ""}},
    {"Vapour and liquid rates", {"TotalVaporRate", "TotalLiqRate"}, {"Vapour", "Liquid"}},
}};

// Gives markup, with the unit escaped here. An empty unit gives an empty string, so callers can
// append the result without a test.
std::string unitSpan(const std::string& unit) {
  return unit.empty() ? "" : "<span class=\"unit\">" + escapeHtml(unit) + "</span>";
}

// Gives plain text, unlike unitSpan, and escapes nothing; it is for the axis labels of charts. The
// label "Duty" with unit "X" becomes "Duty (X)", and without a unit it stays "Duty".
std::string withUnit(std::string_view label, const std::string& unit) {
  return std::string(label) + (unit.empty() ? "" : " (" + unit + ")");
}

// Anchors use positions, never the run's text.
class Anchors {
 public:
  // emplace keeps the first position when an id occurs twice, so links to a repeated id lead to
  // its first occurrence. The positions must be those the loops of writeStreamTable and
  // writeBlocks put in their element ids.
  explicit Anchors(const DumpResult& r) {
    for (size_t i = 0; i < r.streams.size(); ++i) streams_.emplace(r.streams[i].id, i);
    for (size_t i = 0; i < r.blocks.size(); ++i) blocks_.emplace(r.blocks[i].id, i);
  }
  // An id that is not in the run's stream list has no column to jump to, so it comes back as
  // escaped text without a link.
  std::string streamLink(const std::string& id) const {
    const auto it = streams_.find(id);
    if (it == streams_.end()) return escapeHtml(id);
    return "<a href=\"#stream-" + std::to_string(it->second) + "\">" + escapeHtml(id) + "</a>";
  }
  // A block without feeds or products yields the word "none", which keeps the sentence in
  // writeBlocks and the table cell from ending up blank.
  std::string streamLinks(const std::vector<std::string>& ids) const {
    std::string s;
    for (const std::string& id : ids) s += (s.empty() ? "" : ", ") + streamLink(id);
    return s.empty() ? "none" : s;
  }
  std::string blockLink(const std::string& id) const {
    const auto it = blocks_.find(id);
    if (it == blocks_.end()) return escapeHtml(id);
    return "<a href=\"#block-" + std::to_string(it->second) + "\">" + escapeHtml(id) + "</a>";
  }

 private:
  std::map<std::string, size_t> streams_, blocks_;
};

// The value is inserted as markup, so the caller escapes any text from the run before passing it.
std::string kvRow(std::string_view key, const std::string& valueHtml) {
  return "<tr><th>" + std::string(key) + "</th><td>" + valueHtml + "</td></tr>";
}

// Keeps a count that was never taken apart from a count of zero, which prints as 0.
std::string countText(const std::optional<uint64_t>& n) {
  return n ? std::to_string(*n) : "<span class=\"muted\">not counted</span>";
}

void writeRun(std::string& out, const ReportInput& in) {
  const DumpResult& r = in.result;
  out += "<section id=\"run\"><h2>Run</h2><table class=\"kv\">";
  out += kvRow("Name", escapeHtml(r.run.name));
  out += kvRow("Date", escapeHtml(r.run.date));
  out += kvRow("Description", escapeHtml(r.run.description));
  out += kvRow("File", escapeHtml(r.file));
  out += kvRow("Reader", "qxsimread " + escapeHtml(in.readerVersion));
  std::string version = escapeHtml(in.simVersion);
  // The bracket is opened by whichever part comes first and closed once. A replay at level 3 reads
  // " (replay of a recorded trace, compatibility level 3)", a level alone reads " (compatibility
  // level 3)", and with neither there is no bracket.
  if (in.replayed) version += " (replay of a recorded trace";
  if (in.level) version += std::string(in.replayed ? ", " : " (") + "compatibility level " + std::to_string(*in.level);
  if (in.replayed || in.level) version += ")";
  out += kvRow(in.replayed ? "Replay level" : "Simulator version", version);
  out += kvRow("Objects", std::to_string(r.components.size()) + " components, " +
                              std::to_string(r.streams.size()) + " streams, " +
                              std::to_string(r.blocks.size()) + " blocks");
  out += kvRow("Requests that raised", std::to_string(in.failures));
  // The row appears only when the input carries check counts. Each number sits in a span with its
  // own data-count value, so it can be found without parsing the sentence.
  if (in.traceCheck) {
    const TraceCheckCounts& c = *in.traceCheck;
    out += "<tr class=\"trace-check\"><th>Replay check</th><td>misses <span data-count=\"misses\">" +
           countText(c.misses) + "</span>, unused recordings <span data-count=\"unused\">" +
           countText(c.unused) + "</span>, values that did not convert <span data-count=\"unconverted\">" +
           countText(c.unconverted) + "</span>" +
           (c.source.empty() ? "" : " <span class=\"muted\">(" + escapeHtml(c.source) + ")</span>") +
           "</td></tr>";
  }
  out += "</table></section>";
}

void writeComponents(std::string& out, const DumpResult& r) {
  out += "<section id=\"components\"><h2>Components</h2>";
  if (r.components.empty()) {
    out += "<p class=\"nodata\">No components in this run.</p></section>";
    return;
  }
  // A column's unit class is the first one the run gives for it.
  std::array<std::string, kComponentColumns.size()> units;
  // An entry with an empty unit does not settle the column: the search goes on until some
  // component gives a non-empty one. The array runs parallel to kComponentColumns.
  for (size_t c = 0; c < kComponentColumns.size(); ++c)
    for (const ComponentDump& comp : r.components)
      if (const Entry* e = findEntry(comp.results, kComponentColumns[c].name); e && units[c].empty())
        units[c] = e->units;
  out += "<table class=\"components\"><thead><tr><th>Name</th><th>Library id</th>";
  for (size_t c = 0; c < kComponentColumns.size(); ++c)
    out += "<th title=\"" + std::string(kComponentColumns[c].name) + "\">" +
           std::string(kComponentColumns[c].caption) + unitSpan(units[c]) + "</th>";
  out += "</tr></thead><tbody>";
  for (const ComponentDump& comp : r.components) {
    out += "<tr><th>" + escapeHtml(comp.name) + "</th><td>" + escapeHtml(comp.libraryId) + "</td>";
    for (size_t c = 0; c < kComponentColumns.size(); ++c) {
      const Entry* e = findEntry(comp.results, kComponentColumns[c].name);
      // The heading already shows the column's unit, so a value shows its own only when it
      // differs. A component without the property still gets an empty cell, which keeps later
      // columns in place.
      out += e ? "<td class=\"num\">" + escapeHtml(trimmed(e->value)) +
                     (e->units != units[c] ? unitSpan(e->units) : "") + "</td>"
               : "<td></td>";
    }
    out += "</tr>";
  }
  out += "</tbody></table></section>";
}

// One row of the stream table; the row's unit class is the first one any
// stream gives, and a stream that gives another shows its own beside the value.
void writeStreamRow(std::string& out, const DumpResult& r, std::string_view name, std::string_view qualifier,
                    const std::string& caption, std::string_view title) {
  // One slot per stream, null where the stream lacks the result, so the cells stay in line with
  // the header's columns. The pointers are used only while the run they refer to is alive and
  // unchanged.
  std::vector<const Entry*> cells;
  std::string unit;
  bool any = false;
  for (const StreamDump& s : r.streams) {
    cells.push_back(findEntry(s.results, name, qualifier));
    // Must come before the update of the flag below, since the flag still being false is what
    // marks the first entry found. Unlike in the components table, that first entry decides even
    // when its unit is empty.
    if (cells.back() && !any) unit = cells.back()->units;
    any = any || cells.back();
  }
  // A result that no stream carries gets no row at all, rather than a row of blanks.
  if (!any) return;
  // The two texts are treated differently: the title is plain and escaped here, while the caption
  // is ready markup and goes in as it stands.
  out += "<tr><th class=\"rowname\" scope=\"row\" title=\"" + escapeHtml(title) + "\">" + caption +
         unitSpan(unit) + "</th>";
  for (const Entry* e : cells) {
    if (!e) {
      out += "<td></td>";
      continue;
    }
    const std::string v = escapeHtml(trimmed(e->value));
    // The attribute repeats the bare value, so it can be read without the unit that may follow in
    // the cell.
    out += "<td data-v=\"" + v + "\">" + v + (e->units != unit ? unitSpan(e->units) : "") + "</td>";
  }
  out += "</tr>";
}

void writeStreamTable(std::string& out, const DumpResult& r) {
  out += "<section id=\"streams\"><h2>Stream table</h2>";
  if (r.streams.empty()) {
    out += "<p class=\"nodata\">No streams in this run.</p></section>";
    return;
  }
  // The controls start out hidden, so a page whose script does not run shows no filter or button
  // that would do nothing.
  out += "<div class=\"controls\" id=\"stream-controls\" hidden><input type=\"search\" id=\"stream-filter\" "
         "placeholder=\"Filter streams by name\" aria-label=\"Filter streams\"> "
         "<button type=\"button\" id=\"stream-order\">Flowsheet order</button> "
         "<span id=\"stream-count\" class=\"muted\"></span> <span class=\"muted\">Click a row name to "
         "sort the streams by it.</span></div>";
  out += "<div class=\"scroll\"><table id=\"stream-table\" class=\"stream-table\"><thead><tr><th "
         "class=\"rowname\" scope=\"col\">Stream</th>";
  // The loop index becomes the element id that Anchors::streamLink and the URLs in flowsheetGraph
  // point to, so the columns have to follow the order of the run's stream list.
  for (size_t i = 0; i < r.streams.size(); ++i) {
    const std::string id = escapeHtml(r.streams[i].id);
    out += "<th id=\"stream-" + std::to_string(i) + "\" data-v=\"" + id + "\">" + id + "</th>";
  }
  out += "</tr></thead><tbody>";
  for (const StreamRow& row : kStreamRows) writeStreamRow(out, r, row.name, {}, std::string(row.caption), row.name);
  // Composition in the run's component order, then any other qualifier the
  // streams carry (nothing is dropped for being unlisted).
  std::vector<std::string> order;
  // Shared by both loops below, so a name enters the order once, at its first appearance. With
  // components A and B and a stream that also carries C, the rows are A, B, C.
  std::set<std::string> seen;
  for (const ComponentDump& c : r.components)
    if (seen.insert(c.name).second) order.push_back(c.name);
  for (const StreamDump& s : r.streams)
    for (const Entry& e : s.results)
      if (e.name == kCompositionName && seen.insert(e.qualifier).second) order.push_back(e.qualifier);
  // The component name is escaped for the caption but not for the title, because writeStreamRow
  // escapes the title itself; doing it here too would show character references in the tooltip.
  for (const std::string& comp : order)
    writeStreamRow(out, r, kCompositionName, comp,
                   escapeHtml(comp) + " <span class=\"unit\">mole fraction</span>",
                   std::string(kCompositionName) + " " + comp);
  out += "</tbody></table></div></section>";
}

void writeConnectivity(std::string& out, const ReportInput& in, const Anchors& a) {
  const DumpResult& r = in.result;
  out += "<section id=\"flowsheet\"><h2>Flowsheet connectivity</h2>";
  if (in.flowsheetSvg) {
    // Graphviz's own drawing; the names in it came through dotQuoted and dot
    // writes them as XML text.
    out += "<div class=\"flowsheet-diagram\">" + *in.flowsheetSvg + "</div>";
  }
  if (r.blocks.empty()) {
    out += "<p class=\"nodata\">No blocks in this run.</p></section>";
    return;
  }
  out += "<table class=\"connectivity\"><thead><tr><th>Block</th><th>Class</th><th>Feeds</th>"
         "<th>Products</th></tr></thead><tbody>";
  for (const BlockDump& b : r.blocks)
    out += "<tr><td>" + a.blockLink(b.id) + "</td><td>" + escapeHtml(b.blockClass) + "</td><td>" +
           a.streamLinks(b.feeds) + "</td><td>" + a.streamLinks(b.products) + "</td></tr>";
  out += "</tbody></table></section>";
}

// Caption, index name and class are written unescaped and must be fixed texts. An empty table
// writes nothing, not even its heading, which lets writeBlocks call this for any block.
void writeIndexedTable(std::string& out, const IndexedTable& t, std::string_view caption,
                       std::string_view indexName, std::string_view cssClass) {
  if (t.empty()) return;
  out += "<h4>" + std::string(caption) + "</h4><div class=\"scroll\"><table class=\"" +
         std::string(cssClass) + " figures\"><thead><tr><th>" + std::string(indexName) + "</th>";
  // Looks the unit up with at(), so each word of the table needs an entry in units, if only an
  // empty one; a missing key throws.
  for (const std::string& w : t.words) out += "<th>" + escapeHtml(w) + unitSpan(t.units.at(w)) + "</th>";
  out += "</tr></thead><tbody>";
  for (const auto& [i, row] : t.rows) {
    out += "<tr><th>" + std::to_string(i) + "</th>";
    for (const std::string& w : t.words) {
      // Rows need not hold every word: a gap becomes an empty cell, so the values after it stay
      // under their own headings.
      const auto it = row.find(w);
      out += it == row.end() ? "<td></td>" : "<td>" + escapeHtml(trimmed(it->second)) + "</td>";
    }
    out += "</tr>";
  }
  out += "</tbody></table></div>";
}

// The stages of one section of a column, or all of them when there is none.
std::vector<PlotPoint> sectionProfile(const std::vector<PlotPoint>& all, const ColumnSection* section) {
  if (!section) return all;
  std::vector<PlotPoint> out;
  // A point without an x has no stage number to test against the section, so it is dropped here,
  // whereas the unsplit profile keeps it.
  for (const PlotPoint& p : all)
    if (p.x && section->holds(static_cast<int>(*p.x))) out.push_back(p);
  return out;
}

void writeColumnProfiles(std::string& out, const BlockDump& b, const IndexedTable& stages) {
  // A column of several sections draws each as a line of its own: a side
  // stripper's trays follow the main column's in number, not in the column.
  const std::vector<ColumnSection> sections = columnSections(b.results);
  std::vector<const ColumnSection*> lines;
  for (const ColumnSection& s : sections) lines.push_back(&s);
  // A null pointer stands for the whole column. It is used for one section as well as for none,
  // since splitting would then only add a section name to the legend.
  if (lines.size() < 2) lines = {nullptr};
  for (const ProfileChart& p : kProfiles) {
    ChartContent chart{"column-profile", b.id + ": " + std::string(p.title), "Stage", "", {}};
    std::string unit;
    for (size_t k = 0; k < p.words.size(); ++k) {
      const std::string word(p.words[k]);
      if (word.empty() || !stages.units.count(word)) continue;
      // Taken once per chart, from the first word that the stages carry with a non-empty unit.
      if (unit.empty()) unit = stages.units.at(word);
      const std::vector<PlotPoint> profile = stages.profile(word);
      for (const ColumnSection* section : lines) {
        std::vector<PlotPoint> points = sectionProfile(profile, section);
        // A section without values for this word adds no line and so no legend entry.
        if (points.empty()) continue;
        const std::string label =
            section ? std::string(p.labels[k]) + ", " + section->label : std::string(p.labels[k]);
        // With sections, the number of lines drawn so far picks the colour. Two sections in the
        // rates chart give vapour c0 and c1 and liquid c2 and c3, and a fifth line starts again at
        // c0. Without sections the word's own index is used, so liquid stays c1 even when the
        // vapour rate is absent.
        const size_t colour = section ? chart.series.size() % 4 : k;
        chart.series.push_back({label, "c" + std::to_string(colour), std::move(points)});
      }
    }
    // A chart with no series is left out here, before renderChart would put a figure without data
    // on the page.
    if (chart.series.empty()) continue;
    chart.yLabel = withUnit(p.title, unit);
    out += renderChart(chart);
  }
}

// The indexed groups a block's tables show.
constexpr std::array<std::string_view, 3> kIndexedPrefixes{"Stage", "PumpAround", "TraySizRat"};

// Decides which entries writeBlocks leaves out of its list, so it has to accept just what
// indexedTable puts into the tables. If it accepts more, a result vanishes from the page; if it
// accepts less, the result shows twice.
bool inIndexedTable(const Entry& e) {
  if (!e.qualifier.empty()) return false;
  for (std::string_view prefix : kIndexedPrefixes) {
    int i = 0;
    std::string_view rest;
    // A remainder containing a bracket or a dot is not a plain column word, so such an entry stays
    // in the list. A failed match moves on to the next prefix.
    if (splitIndexed(e.name, prefix, i, rest) && rest.find_first_of("().") == std::string_view::npos) return true;
  }
  return false;
}

void writeBlocks(std::string& out, const DumpResult& r, const Anchors& a) {
  out += "<section id=\"blocks\"><h2>Blocks</h2>";
  if (r.blocks.empty()) out += "<p class=\"nodata\">No blocks in this run.</p>";
  for (size_t i = 0; i < r.blocks.size(); ++i) {
    const BlockDump& b = r.blocks[i];
    out += "<section class=\"block\" id=\"block-" + std::to_string(i) + "\"><h3>" + escapeHtml(b.id) +
           " <span class=\"class\">" + escapeHtml(b.blockClass) + "</span></h3>";
    out += "<p>Feeds: " + a.streamLinks(b.feeds) + "; products: " + a.streamLinks(b.products) + "</p>";
    // The prefixes are picked by position here and below: 0 for stages, 1 for pumparounds, 2 for
    // tray sizing. Reordering kIndexedPrefixes would put the wrong data under the captions.
    const IndexedTable stages = indexedTable(b.results, kIndexedPrefixes[0]);
    if (!stages.empty()) {
      writeColumnProfiles(out, b, stages);
      writeIndexedTable(out, stages, "Stage profiles", "Stage", "stages");
    }
    writeIndexedTable(out, indexedTable(b.results, kIndexedPrefixes[1]), "Pumparounds", "Pumparound", "pumparounds");
    writeIndexedTable(out, indexedTable(b.results, kIndexedPrefixes[2]), "Tray sizing and rating", "Tray", "tray-sizing");

    // The entries the tables above hold are not listed again; everything
    // else is, so no result of the block is left out of the page.
    size_t curveEntries = 0, listed = 0;
    std::string rows;
    for (const Entry& e : b.results) {
      // Curve entries are tested first and only counted, because their values appear in the heat
      // curves section and would swell this list.
      if (isHeatCurveEntry(e)) {
        ++curveEntries;
        continue;
      }
      if (inIndexedTable(e)) continue;
      ++listed;
      rows += "<tr><td>" + escapeHtml(e.name) + "</td><td>" + escapeHtml(trimmed(e.value)) + "</td><td>" +
              escapeHtml(e.units) + "</td><td>" + escapeHtml(e.qualifier) + "</td></tr>";
    }
    // A list of up to 40 entries starts open, a longer one folded. A block with 50 results, 10 of
    // them in the tables above, lists 40, so it starts open under the heading "Other results (40
    // entries)".
    out += std::string("<details class=\"results\"") + (listed <= 40 ? " open" : "") + "><summary>" +
           (listed == b.results.size() ? "Results" : "Other results") + " (" + std::to_string(listed) +
           (listed == 1 ? " entry" : " entries") + ")</summary><table class=\"results\"><thead><tr><th>Name</th><th>Value</th><th>Unit "
           "class</th><th>Qualifier</th></tr></thead><tbody>" + rows + "</tbody></table></details>";
    // The target is the section that writeHeatCurves writes for the same block index, so both must
    // build the id in the same way.
    if (curveEntries)
      out += "<p>Heating and cooling curves: <a href=\"#curves-block-" + std::to_string(i) + "\">" +
             std::to_string(curveEntries) + " entries, charted below</a>.</p>";
    out += "</section>";
  }
  out += "</section>";
}

// The curves of one chart share an axis title, so one unit has to serve for them all: the first
// non-empty one in curve order, or none.
std::string curveUnit(const std::vector<HeatCurve>& curves, const std::string& word) {
  for (const HeatCurve& c : curves)
    if (const auto it = c.units.find(word); it != c.units.end() && !it->second.empty()) return it->second;
  return "";
}

// The phase-pair fraction attributes a curve may carry.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kFractions{{
    {"Fraction_VaporMassBasis", "vapour, mass basis"},
    {"Fraction_LiquidMassBasis", "liquid, mass basis"},
    {"Fraction_Vapor", "vapour"},
    {"Fraction_Liquid", "liquid"},
}};

// The anchor and the link are ready markup, while the id is the plain text for the chart titles.
void writeCurvesOf(std::string& out, std::string_view kind, const std::string& id, const std::string& anchor,
                   const std::string& linkHtml, const std::vector<HeatCurve>& curves) {
  out += "<section class=\"curves\" id=\"" + anchor + "\"><h3>" + std::string(kind) + " " + linkHtml + "</h3>";
  const std::string dutyLabel = withUnit("Cumulative duty per mole of the curve's flow", curveUnit(curves, "EnthalpyTotal"));
  ChartContent temps{"heat-curve", id + ": temperature against duty", dutyLabel,
                  withUnit("Temperature", curveUnit(curves, "Temperature")), {}};
  ChartContent fractions{"phase-fraction", id + ": phase-pair fractions", dutyLabel, "Fraction", {}};
  for (const HeatCurve& c : curves) {
    temps.series.push_back({c.label(), c.hot ? "hot" : "cold", againstDuty(c, "Temperature")});
    // An odd index adds the dash class, so the order of kFractions matters: vapour entries sit at
    // 0 and 2, liquid ones at 1 and 3. Fraction_Liquid, index 3, on a hot curve gets the class
    // "hot dash".
    for (size_t k = 0; k < kFractions.size(); ++k) {
      const std::string word(kFractions[k].first);
      if (!c.values.count(word)) continue;
      fractions.series.push_back({c.label() + ", " + std::string(kFractions[k].second),
                                  std::string(c.hot ? "hot" : "cold") + (k % 2 ? " dash" : ""),
                                  againstDuty(c, word)});
    }
  }
  // Drawn even if no point can be plotted, since renderChart then says so; the fractions, which a
  // curve may lack, are left out altogether when no curve has them.
  out += renderChart(temps);
  if (!fractions.series.empty())
    out += "<details class=\"phase-fractions\"><summary>Phase-pair fractions</summary>" + renderChart(fractions) +
           "</details>";
  for (const HeatCurve& c : curves) {
    // Computed once per curve and read by point index below, so it needs a slot for each of the
    // curve's points, empty where the duty is unknown.
    const auto duty = cumulativeDuty(c);
    out += "<details class=\"curve-points\"><summary>Points of " + escapeHtml(c.label()) +
           "</summary><table class=\"figures\"><thead><tr><th>Point</th><th>Duty per mole" + unitSpan(c.units.count("EnthalpyTotal") ? c.units.at("EnthalpyTotal") : "") + "</th>";
    for (const std::string& w : c.words) out += "<th>" + escapeHtml(w) + unitSpan(c.units.at(w)) + "</th>";
    out += "</tr></thead><tbody>";
    // Points are numbered from 1 on the page but from 0 in the vectors, so the row headed 1 reads
    // slot 0.
    for (int j = 0; j < c.points; ++j) {
      const auto idx = static_cast<size_t>(j);
      // An unknown duty gives a blank cell, so it cannot be mistaken for a duty of zero; the
      // values below are handled likewise.
      out += "<tr><th>" + std::to_string(j + 1) + "</th><td>" +
             (duty[idx] ? shortNumber(*duty[idx]) : "") + "</td>";
      for (const std::string& w : c.words) {
        const auto& v = c.values.at(w)[idx];
        out += "<td>" + (v ? shortNumber(*v) : "") + "</td>";
      }
      out += "</tr>";
    }
    out += "</tbody></table></details>";
  }
  out += "</section>";
}

void writeHeatCurves(std::string& out, const DumpResult& r, const Anchors& a) {
  out += "<section id=\"heat-curves\"><h2>Heat curves</h2>";
  bool any = false;
  // The id uses the position in the full stream list, not a count of those with curves: if only
  // streams 0 and 2 have curves, the sections are curves-stream-0 and curves-stream-2. The block
  // loop does the same, which the links in writeBlocks rely on.
  for (size_t i = 0; i < r.streams.size(); ++i) {
    const auto curves = heatCurvesOf(r.streams[i].results);
    if (curves.empty()) continue;
    any = true;
    writeCurvesOf(out, "Stream", r.streams[i].id, "curves-stream-" + std::to_string(i),
                  a.streamLink(r.streams[i].id), curves);
  }
  for (size_t i = 0; i < r.blocks.size(); ++i) {
    const auto curves = heatCurvesOf(r.blocks[i].results);
    if (curves.empty()) continue;
    any = true;
    writeCurvesOf(out, "Block", r.blocks[i].id, "curves-block-" + std::to_string(i),
                  a.blockLink(r.blocks[i].id), curves);
  }
  if (!any) out += "<p class=\"nodata\">No heating or cooling curves in this run.</p>";
  out += "</section>";
}

}  // namespace

std::string renderReport(const ReportInput& in) {
  const DumpResult& r = in.result;
  const Anchors anchors(r);
  std::string out;
  // Sets aside one mebibyte up front to spare repeated regrowth while the sections are appended; a
  // larger page still grows as needed.
  out.reserve(1 << 20);
  // The policy admits the inline style and script by their digests, so the elements must hold
  // exactly the bytes hashed here. Even one blank or line break added around kStyle or kScript
  // would make the browser refuse it. Without a run name, the title falls back to the file name
  // and the heading to "Run".
  out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'sha256-" +
         sha256Base64(kStyle) + "'; script-src 'sha256-" + sha256Base64(kScript) +
         "'; base-uri 'none'; form-action 'none'\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<meta name=\"referrer\" content=\"no-referrer\"><title>" +
         escapeHtml(r.run.name.empty() ? r.file : r.run.name) + " — qxsimread report</title><style>" + kStyle +
         "</style></head><body><header><h1>" + escapeHtml(r.run.name.empty() ? "Run" : r.run.name) +
         " <span class=\"muted\">" + escapeHtml(r.run.description) + "</span></h1>"
         "<nav><a href=\"#run\">Run</a><a href=\"#components\">Components</a><a href=\"#streams\">Stream "
         "table</a><a href=\"#flowsheet\">Connectivity</a><a href=\"#blocks\">Blocks</a><a "
         "href=\"#heat-curves\">Heat curves</a></nav></header>";
  // The sections follow the order of the navigation links above, whose targets are the section ids
  // the writers set.
  writeRun(out, in);
  writeComponents(out, r);
  writeStreamTable(out, r);
  writeConnectivity(out, in, anchors);
  writeBlocks(out, r, anchors);
  writeHeatCurves(out, r, anchors);
  // Comes last, so the elements of the page already exist when the script runs.
  out += "<script>" + std::string(kScript) + "</script></body></html>\n";
  return out;
}

// Each block becomes a box named b plus its index, and each connected stream becomes one edge. An
// end without a block is drawn as a point, so feeds and products of the whole plant still show as
// arrows.
std::string flowsheetGraph(const DumpResult& r) {
  // Joins two quoted texts into one label by cutting the closing quote of the first and the
  // opening quote of the second. F1 and Heater give "F1\nHeater", where \n is DOT's own line
  // break. It has to be added after quoting, as dotQuoted would escape its backslash.
  auto label = [](const std::string& a, const std::string& b) {
    const std::string qa = dotQuoted(a), qb = dotQuoted(b);
    return qa.substr(0, qa.size() - 1) + "\\n" + qb.substr(1);
  };
  // emplace keeps the first block that names a stream on each side, so a stream has at most one
  // producer and one consumer.
  std::map<std::string, size_t> streamIndex, producer, consumer;
  for (size_t i = 0; i < r.streams.size(); ++i) streamIndex.emplace(r.streams[i].id, i);
  std::vector<std::string> streams;  // every stream named, listed ones first
  for (const StreamDump& s : r.streams) streams.push_back(s.id);
  for (size_t b = 0; b < r.blocks.size(); ++b) {
    for (const std::string& id : r.blocks[b].products) {
      // Adds a stream the run does not list, and only on its first mention on either side. If
      // block 0 produces such a stream and block 1 takes it in, it is added at block 0, and the
      // producer test below stops a second entry.
      if (producer.emplace(id, b).second && !streamIndex.count(id) && !consumer.count(id)) streams.push_back(id);
    }
    for (const std::string& id : r.blocks[b].feeds) {
      if (consumer.emplace(id, b).second && !streamIndex.count(id) && !producer.count(id)) streams.push_back(id);
    }
  }
  std::string g = "digraph flowsheet {\n rankdir=LR;\n node [shape=box, fontname=\"sans-serif\", fontsize=10];\n"
                  " edge [fontname=\"sans-serif\", fontsize=9];\n";
  for (size_t b = 0; b < r.blocks.size(); ++b)
    g += " b" + std::to_string(b) + " [label=" + label(r.blocks[b].id, r.blocks[b].blockClass) +
         ", URL=\"#block-" + std::to_string(b) + "\"];\n";
  for (size_t k = 0; k < streams.size(); ++k) {
    const std::string& id = streams[k];
    const auto from = producer.find(id), to = consumer.find(id);
    if (from == producer.end() && to == consumer.end()) continue;  // not connected: in the table only
    const std::string n = std::to_string(k);
    std::string src = from != producer.end() ? "b" + std::to_string(from->second) : "in" + n;
    std::string dst = to != consumer.end() ? "b" + std::to_string(to->second) : "out" + n;
    if (from == producer.end()) g += " " + src + " [shape=point];\n";
    if (to == consumer.end()) g += " " + dst + " [shape=point];\n";
    g += " " + src + " -> " + dst + " [label=" + dotQuoted(id);
    // Only listed streams have a column in the stream table, so the others get an edge without a
    // link.
    if (const auto it = streamIndex.find(id); it != streamIndex.end())
      g += ", URL=\"#stream-" + std::to_string(it->second) + "\"";
    g += "];\n";
  }
  return g + "}\n";
}

}  // namespace qxsim::report
