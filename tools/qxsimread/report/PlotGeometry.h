#pragma once
// The arithmetic of the report's charts, kept apart from any markup so it can
// be checked on its own: axis ranges from the data, data to pixel mapping,
// and the runs of a line broken where a value is missing.
#include <optional>
#include <string>
#include <vector>

namespace qxsim::report {

// One data point; either coordinate may be missing (no value in the run).
struct PlotPoint {
  std::optional<double> x, y;
};

struct Axis {
  double lo = 0, hi = 1;        // lo < hi always
  std::vector<double> ticks;    // from lo to hi inclusive, evenly spaced
};

// An axis covering every present, finite value, widened to round tick
// steps (1, 2 or 5 times a power of ten). A single value, or values that
// are all equal, get an axis around them; no value at all gives none.
std::optional<Axis> axisFor(const std::vector<double>& values, int targetTicks = 5);

// The present, finite x (or y) coordinates of the points.
std::vector<double> presentX(const std::vector<PlotPoint>& points);
std::vector<double> presentY(const std::vector<PlotPoint>& points);

// The plot area in pixels (y grows downwards, as in SVG).
struct Frame {
  double left = 0, top = 0, width = 1, height = 1;
};

struct Pixel {
  double x = 0, y = 0;
};

// Where a value lands: lo at the frame's left (bottom), hi at its right (top).
double mapX(double v, const Axis& axis, const Frame& frame);
double mapY(double v, const Axis& axis, const Frame& frame);

// The drawable runs of a series: consecutive points with both coordinates
// present and finite. A missing point ends a run (the line has a gap there,
// it never drops to zero); a run may hold a single point.
std::vector<std::vector<Pixel>> polylines(const std::vector<PlotPoint>& points, const Axis& xAxis,
                                          const Axis& yAxis, const Frame& frame);

// Tick label text: short, without trailing zeros ("0.5", "1200", "1e-06").
std::string tickLabel(double v, double step);

}  // namespace qxsim::report
