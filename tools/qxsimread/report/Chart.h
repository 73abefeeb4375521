#pragma once
// Line charts as inline SVG: no script and no outside file, so a chart shows
// when the page opens from disk, prints, and costs a few kilobytes.
#include <string>
#include <vector>

#include "qxsimread/report/PlotGeometry.h"

namespace qxsim::report {

struct ChartSeries {
  std::string label;     // legend text (from the run: escaped when written)
  std::string cssClass;  // colour class of the line, e.g. "hot", "cold", "c0"
  std::vector<PlotPoint> points;
};

struct ChartContent {
  std::string kind;    // class of the figure: "heat-curve", "column-profile", …
  std::string title;   // caption
  std::string xLabel, yLabel;
  std::vector<ChartSeries> series;
};

// A <figure class="chart KIND"> holding the SVG: both axes fitted to every
// series, ticks, one <path class="series …"> per series with a marker per
// drawn point, and a legend. A chart without a single drawable point says so
// instead of drawing an empty frame.
std::string renderChart(const ChartContent& chart);

}  // namespace qxsim::report
