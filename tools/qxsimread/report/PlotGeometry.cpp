/*
 * Computes chart geometry from data values. axisFor chooses a round range and its ticks, mapX and
 * mapY place values in a frame by that range, polylines applies them to each usable point, and
 * tickLabel writes the ticks. Missing and non-finite values are left out at each stage that reads
 * points or values.
 */
#include "qxsimread/report/PlotGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qxsim::report {

namespace {

// The round step (1, 2 or 5 times a power of ten) nearest above raw.
double niceStep(double raw) {
  // raw must be above zero for the logarithm; axisFor ensures this by widening equal values first.
  // For raw = 37, power is 10 and f is 3.7, so the step is 50.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  const double nice = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
  return nice * power;
}

// The member pointer picks x or y, so both public functions share this loop.
std::vector<double> present(const std::vector<PlotPoint>& points,
                            std::optional<double> PlotPoint::*coord) {
  std::vector<double> out;
  for (const PlotPoint& p : points) {
    const auto& v = p.*coord;
    if (v && std::isfinite(*v)) out.push_back(*v);
  }
  return out;
}

bool usable(const PlotPoint& p) {
  return p.x && p.y && std::isfinite(*p.x) && std::isfinite(*p.y);
}

}  // namespace

std::optional<Axis> axisFor(const std::vector<double>& values, int targetTicks) {
  double lo = 0, hi = 0;
  bool any = false;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    lo = any ? std::min(lo, v) : v;
    hi = any ? std::max(hi, v) : v;
    any = true;
  }
  if (!any) return std::nullopt;
  if (hi == lo) {
    // A flat series sits in the middle of an axis one tenth of its size
    // (or one unit wide around zero).
    const double half = lo == 0 ? 0.5 : std::abs(lo) * 0.05;
    lo -= half;
    hi += half;
  }
  // For values from 3 to 47, 44 / 5 = 8.8 gives a step of 10, an axis from 0 to 50 and six ticks.
  // The max keeps a target of zero or less from dividing by zero or turning the step negative.
  const double step = niceStep((hi - lo) / std::max(1, targetTicks));
  Axis axis;
  axis.lo = std::floor(lo / step) * step;
  axis.hi = std::ceil(hi / step) * step;
  if (axis.hi <= axis.lo) axis.hi = axis.lo + step;
  // Rounded rather than truncated, since the quotient may fall just below a whole number and lose
  // the last tick.
  const int n = static_cast<int>(std::lround((axis.hi - axis.lo) / step));
  for (int i = 0; i <= n; ++i) {
    // Multiplying from lo avoids the rounding error that repeated adding would pile up.
    double t = axis.lo + i * step;
    if (std::abs(t) < step * 1e-9) t = 0;  // no "-0" or 1e-17 at the origin
    axis.ticks.push_back(t);
  }
  return axis;
}

std::vector<double> presentX(const std::vector<PlotPoint>& points) { return present(points, &PlotPoint::x); }
std::vector<double> presentY(const std::vector<PlotPoint>& points) { return present(points, &PlotPoint::y); }

double mapX(double v, const Axis& axis, const Frame& frame) {
  return frame.left + (v - axis.lo) / (axis.hi - axis.lo) * frame.width;
}

double mapY(double v, const Axis& axis, const Frame& frame) {
  // Subtracted from the bottom edge because pixel y grows downwards.
  return frame.top + frame.height - (v - axis.lo) / (axis.hi - axis.lo) * frame.height;
}

std::vector<std::vector<Pixel>> polylines(const std::vector<PlotPoint>& points, const Axis& xAxis,
                                          const Axis& yAxis, const Frame& frame) {
  std::vector<std::vector<Pixel>> runs;
  bool open = false;
  for (const PlotPoint& p : points) {
    if (!usable(p)) {
      open = false;
      continue;
    }
    // A run is opened only by a usable point, so leading or repeated gaps leave no empty runs and
    // back() has an element.
    if (!open) runs.emplace_back();
    open = true;
    runs.back().push_back({mapX(*p.x, xAxis, frame), mapY(*p.y, yAxis, frame)});
  }
  return runs;
}

std::string tickLabel(double v, double step) {
  char buf[32];
  // The step counts too, so a tick at 0 beside steps of 0.5 is judged by 0.5 and reads "0.0".
  const double mag = std::max(std::abs(v), std::abs(step));
  if (mag != 0 && (mag >= 1e6 || mag < 1e-3)) {
    std::snprintf(buf, sizeof buf, "%.3g", v);
  } else {
    // Enough decimals to tell neighbouring ticks apart.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    // A step of 0.05 needs 2 decimals (1.30 rounded up). The tiny subtraction above keeps a step
    // of 0.1 at 1 decimal despite rounding in the logarithm.
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 9), v);
  }
  return buf;
}

}  // namespace qxsim::report
