/*
 * Builds one chart as a string of HTML and SVG. renderChart gathers the coordinates of the
 * complete points, fits both axes to them, places the legend, and only then writes the SVG,
 * because the number of legend rows decides its height. Frame, ticks and series all use the same
 * axes and kFrame, which keeps lines and grid in register.
 */
#include "qxsimread/report/Chart.h"

#include "qxsimread/report/Html.h"

namespace qxsim::report {

namespace {

// The plot area ends at x = 72 + 540 = 612 and y = 16 + 240 = 256. The space around it holds tick
// labels, axis labels and the first legend row.
constexpr double kWidth = 640, kHeight = 330;
constexpr Frame kFrame{72, 16, 540, 240};

// Writes all runs into one path, each opened by its own M, so a gap stays undrawn. The circles
// also make a run of one point visible, since a lone M draws no line.
void appendPath(std::string& svg, const std::vector<std::vector<Pixel>>& runs) {
  std::string d;
  for (const auto& run : runs)
    for (size_t i = 0; i < run.size(); ++i)
    {
      d += i == 0 ? 'M' : 'L';
      d += coord(run[i].x);
      d += ' ';
      d += coord(run[i].y);
      d += ' ';
    }
  svg += "<path d=\"" + d + "\"/>";
  for (const auto& run : runs)
    for (const Pixel& p : run)
      svg += "<circle cx=\"" + coord(p.x) + "\" cy=\"" + coord(p.y) + "\" r=\"2.5\"/>";
}

}  // namespace

std::string renderChart(const ChartContent& chart) {
  std::vector<double> xs, ys;
  for (const ChartSeries& s : chart.series) {
    for (const PlotPoint& p : s.points) {
      // Only points drawn decide the axes: a lone x without its y is no data.
      if (p.x && p.y) {
        xs.push_back(*p.x);
        ys.push_back(*p.y);
      }
    }
  }
  const auto xAxis = axisFor(xs), yAxis = axisFor(ys);

  std::string out = "<figure class=\"chart " + escapeHtml(chart.kind) + "\"><figcaption>" +
                    escapeHtml(chart.title) + "</figcaption>";
  // axisFor gives none when there is no finite value, so both axes can be dereferenced from here
  // on.
  if (!xAxis || !yAxis) return out + "<p class=\"nodata\">No values to plot.</p></figure>";

  // Legend entries run left to right and wrap onto further rows below the
  // chart, which grows to hold them.
  std::vector<Pixel> legend;
  double legendX = kFrame.left, legendY = kHeight - 14;
  for (const ChartSeries& s : chart.series) {
    const double width = 24 + 7.0 * static_cast<double>(s.label.size());
    // An entry that starts a row is never wrapped, even if too wide, which avoids empty rows. With
    // labels of 20 bytes each entry takes 24 + 140 = 164: three fit at x = 72, 236 and 400, and
    // the fourth would reach 728, so it goes to x = 72, y = 332.
    if (legendX > kFrame.left && legendX + width > kWidth) {
      legendX = kFrame.left;
      legendY += 16;
    }
    legend.push_back({legendX, legendY});
    legendX += width;
  }
  // One legend row ends at 316 + 14 = 330, which is kHeight; each further row adds 16.
  const double height = legend.empty() ? kHeight : legend.back().y + 14;
  std::string svg = "<svg viewBox=\"0 0 " + coord(kWidth) + ' ' + coord(height) +
                    "\" role=\"img\" aria-label=\"" + escapeHtml(chart.title) + "\">";
  const double bottom = kFrame.top + kFrame.height, right = kFrame.left + kFrame.width;
  svg += "<rect class=\"frame\" x=\"" + coord(kFrame.left) + "\" y=\"" + coord(kFrame.top) +
         "\" width=\"" + coord(kFrame.width) + "\" height=\"" + coord(kFrame.height) + "\"/>";
  // Ticks are evenly spaced, so the first gap tells tickLabel how many decimals the whole axis
  // needs.
  const double xStep = xAxis->ticks.size() > 1 ? xAxis->ticks[1] - xAxis->ticks[0] : 1;
  const double yStep = yAxis->ticks.size() > 1 ? yAxis->ticks[1] - yAxis->ticks[0] : 1;
  svg += "<g class=\"ticks\">";
  for (double t : xAxis->ticks) {
    const std::string x = coord(mapX(t, *xAxis, kFrame));
    svg += "<line x1=\"" + x + "\" y1=\"" + coord(kFrame.top) + "\" x2=\"" + x + "\" y2=\"" +
           coord(bottom) + "\"/><text x=\"" + x + "\" y=\"" + coord(bottom + 16) +
           "\" text-anchor=\"middle\">" + tickLabel(t, xStep) + "</text>";
  }
  for (double t : yAxis->ticks) {
    const std::string y = coord(mapY(t, *yAxis, kFrame));
    svg += "<line x1=\"" + coord(kFrame.left) + "\" y1=\"" + y + "\" x2=\"" + coord(right) +
           "\" y2=\"" + y + "\"/><text x=\"" + coord(kFrame.left - 6) + "\" y=\"" + y +
           "\" dy=\"4\" text-anchor=\"end\">" + tickLabel(t, yStep) + "</text>";
  }
  svg += "</g><text class=\"axis-label\" x=\"" + coord(kFrame.left + kFrame.width / 2) + "\" y=\"" +
         coord(bottom + 36) + "\" text-anchor=\"middle\">" + escapeHtml(chart.xLabel) + "</text>";
  svg += "<text class=\"axis-label\" transform=\"translate(16 " + coord(kFrame.top + kFrame.height / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">" + escapeHtml(chart.yLabel) + "</text>";

  // The legend loop pushed one position per series in the same order, so legend[k] belongs to
  // series k. The group's class colours line, markers and legend swatch together through the style
  // sheet.
  for (size_t k = 0; k < chart.series.size(); ++k) {
    const ChartSeries& s = chart.series[k];
    svg += "<g class=\"series " + escapeHtml(s.cssClass) + "\" data-series=\"" + escapeHtml(s.label) + "\">";
    appendPath(svg, polylines(s.points, *xAxis, *yAxis, kFrame));
    svg += "<rect x=\"" + coord(legend[k].x) + "\" y=\"" + coord(legend[k].y) +
           "\" width=\"12\" height=\"4\"/><text class=\"legend\" x=\"" + coord(legend[k].x + 16) + "\" y=\"" +
           coord(legend[k].y + 5) + "\">" + escapeHtml(s.label) + "</text></g>";
  }
  svg += "</svg>";
  return out + svg + "</figure>";
}

}  // namespace qxsim::report
