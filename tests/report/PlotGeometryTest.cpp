// The chart arithmetic: axes fitted to the data, data to pixels, and lines
// broken (never dropped to zero) where a value is missing.
#include "qxsimread/report/PlotGeometry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "qxsimread/report/Chart.h"

namespace qxsim::report {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks the chart arithmetic in stages: axisFor fits an axis to values, mapX and mapY turn a
// value into a pixel, polylines splits points into runs, and renderChart turns whole series into
// SVG text. The mapping and polyline tests use hand-set axes and frames, so they do not depend on
// what axisFor chooses. NaN and infinity go in beside absent optionals because both have to count
// as missing.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct AxisCase {
  const char* what;
  std::vector<double> values;
  double lo, hi, step;
};

TEST(PlotGeometry, AxisCoversTheDataWithRoundTicks) {
  // The bounds are the data's range widened to whole steps: 3.2 to 7.9 with step 1 becomes 3 to 8.
  // Data without spread needs an axis too, since a span of zero leaves nothing to scale by, so 5
  // alone gets 4.7 to 5.3 and three equal 1600s get 1500 to 1700.
  const AxisCase cases[] = {
      {"zero to ten", {0, 10, 4}, 0, 10, 2},
      {"inside round steps", {3.2, 7.9}, 3, 8, 1},
      {"a cooling curve's temperatures", {305.15, 295.15, 255.15}, 250, 310, 10},
      {"negative enthalpies", {-3027.5, -8935.1}, -10000, -2000, 2000},
      {"small fractions", {0.0003, 0.02}, 0, 0.02, 0.005},
      {"a single value sits inside its axis", {5}, 4.7, 5.3, 0.1},
      {"equal values", {1600, 1600, 1600}, 1500, 1700, 50},
      {"a single zero", {0}, -0.6, 0.6, 0.2},
      {"non-finite values are no data", {kNaN, 2, kInf, 4, -kInf}, 2, 4, 0.5},
  };
  for (const AxisCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto axis = axisFor(c.values);
    ASSERT_TRUE(axis.has_value());
    // The tolerance grows with the bound but never falls below 1e-9: it is 1e-5 for -10000, and
    // still usable for a bound of 0, where a purely relative one would vanish.
    EXPECT_NEAR(axis->lo, c.lo, 1e-9 * std::max(1.0, std::abs(c.lo)));
    EXPECT_NEAR(axis->hi, c.hi, 1e-9 * std::max(1.0, std::abs(c.hi)));
    // This has to stop the test, because front() and back() need a tick to read and the spacing
    // loop needs two.
    ASSERT_GE(axis->ticks.size(), 2u);
    EXPECT_NEAR(axis->ticks.front(), axis->lo, 1e-9 * std::max(1.0, std::abs(c.lo)));
    EXPECT_NEAR(axis->ticks.back(), axis->hi, 1e-9 * std::max(1.0, std::abs(c.hi)));
    for (size_t i = 1; i < axis->ticks.size(); ++i) EXPECT_NEAR(axis->ticks[i] - axis->ticks[i - 1], c.step, c.step * 1e-6);
    // Coverage is compared without tolerance, so rounding must not leave a data point even
    // slightly outside the axis. Non-finite inputs are skipped because no finite axis can hold
    // them.
    for (double v : c.values)
      if (std::isfinite(v)) {
        EXPECT_LE(axis->lo, v);
        EXPECT_GE(axis->hi, v);
      }
  }
}

TEST(PlotGeometry, NoValueGivesNoAxis) {
  EXPECT_FALSE(axisFor({}).has_value());
  EXPECT_FALSE(axisFor({kNaN, kInf}).has_value());
}

TEST(PlotGeometry, ValuesMapOntoTheFrame) {
  // The frame reads as left, top, width and height. Value 125 lies a quarter along the axis, so x
  // is 50 + 100 = 150, and y is measured up from the bottom edge: 310 - 75 = 235.
  const Axis axis{100, 200, {100, 150, 200}};
  const Frame frame{50, 10, 400, 300};
  struct {
    double v, x, y;
  } const cases[] = {{100, 50, 310}, {200, 450, 10}, {150, 250, 160}, {125, 150, 235}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(mapX(c.v, axis, frame), c.x) << c.v;
    EXPECT_DOUBLE_EQ(mapY(c.v, axis, frame), c.y) << c.v;  // y grows downwards
  }
}

// runLengths holds the number of points in each unbroken run, in drawing order. A missing point
// belongs to no run, so present, missing, present, present gives {1, 2}, and a curve with nothing
// present gives an empty list.
struct RunCase {
  const char* what;
  std::vector<PlotPoint> points;
  std::vector<size_t> runLengths;
};

TEST(PlotGeometry, MissingValuesBreakTheLine) {
  const std::optional<double> none;
  const RunCase cases[] = {
      {"an empty curve", {}, {}},
      {"a single point", {{1.0, 15.0}}, {1}},
      {"all present", {{1.0, 11.0}, {2.0, 12.0}, {3.0, 13.0}}, {3}},
      {"a missing y in the middle", {{1.0, 11.0}, {2.0, none}, {3.0, 13.0}, {4.0, 14.0}}, {1, 2}},
      {"a missing x", {{1.0, 11.0}, {none, 12.0}, {3.0, 13.0}}, {1, 1}},
      {"missing at both ends", {{none, none}, {2.0, 12.0}, {3.0, 13.0}, {4.0, none}}, {2}},
      {"a non-finite value", {{1.0, 11.0}, {2.0, kNaN}, {3.0, 13.0}}, {1, 1}},
      {"nothing present", {{none, 1.0}, {2.0, none}}, {}},
  };
  const Axis xAxis{0, 5, {0, 5}}, yAxis{10, 20, {10, 20}};
  const Frame frame{0, 0, 500, 100};
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto runs = polylines(c.points, xAxis, yAxis, frame);
    // The counts must agree before the loop, which uses the same index for both lists.
    ASSERT_EQ(runs.size(), c.runLengths.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].size(), c.runLengths[i]);
      // A missing value drawn as zero would land below the frame (y of 0 is
      // under the axis start of 10): every drawn pixel stays inside.
      for (const Pixel& p : runs[i]) {
        EXPECT_GE(p.y, 0);
        EXPECT_LE(p.y, 100);
      }
    }
  }
}

TEST(PlotGeometry, ChartDrawsOnlyWhatThereIs) {
  const std::optional<double> none;
  ChartContent empty{"heat-curve", "nothing", "x", "y", {{"a", "hot", {}}}};
  const std::string emptyChart = renderChart(empty);
  EXPECT_THAT(emptyChart, HasSubstr("No values to plot"));
  EXPECT_THAT(emptyChart, Not(HasSubstr("<svg")));

  ChartContent single{"column-profile", "one", "Stage", "T", {{"T", "c0", {{1.0, 300.0}}}}};
  const std::string singleChart = renderChart(single);
  // A path with only a move draws no line, so the marker is what makes a lone point visible.
  EXPECT_THAT(singleChart, HasSubstr("<circle"));
  EXPECT_THAT(singleChart, HasSubstr("d=\"M"));

  // A gap at point 2: two runs, so two moves and one line segment; the
  // missing point has no marker.
  ChartContent gap{"column-profile", "gap", "Stage", "T",
                {{"T", "c0", {{1.0, 300.0}, {2.0, none}, {3.0, 320.0}, {4.0, 330.0}}}}};
  const std::string gapChart = renderChart(gap);
  // The search for path data starts at the series group, so paths drawn earlier in the chart
  // cannot be counted by mistake.
  const auto series = gapChart.find("<g class=\"series c0\"");
  ASSERT_NE(series, std::string::npos);
  // Adding 3 skips the d=" itself, leaving the start of the path data; the next quote ends it.
  const auto d = gapChart.find("d=\"", series) + 3;
  const std::string path = gapChart.substr(d, gapChart.find('"', d) - d);
  EXPECT_EQ(std::count(path.begin(), path.end(), 'M'), 2);
  EXPECT_EQ(std::count(path.begin(), path.end(), 'L'), 1);
  size_t markers = 0;
  for (auto at = gapChart.find("<circle"); at != std::string::npos; at = gapChart.find("<circle", at + 1)) ++markers;
  EXPECT_EQ(markers, 3u);
}

TEST(PlotGeometry, LegendWrapsAndTheChartGrowsToHoldIt) {
  ChartContent many{"heat-curve", "many", "x", "y", {}};
  for (int i = 0; i < 6; ++i)
    many.series.push_back({"Hot side " + std::to_string(i + 1) + " (HC" + std::to_string(i) + ".S1(0))", "hot",
                           {{1.0, 2.0}}});
  // Six long names do not fit the plain 640 by 330 chart. Cutting the same content to one series
  // must bring exactly that size back, which shows that the legend caused the growth.
  EXPECT_THAT(renderChart(many), Not(HasSubstr("viewBox=\"0 0 640.00 330.00\"")));
  many.series.resize(1);
  EXPECT_THAT(renderChart(many), HasSubstr("viewBox=\"0 0 640.00 330.00\""));
}

TEST(PlotGeometry, TickLabelsAreShort) {
  // The second argument is the tick step. The last case shows that large values switch to exponent
  // form, while -9000 stays written out.
  EXPECT_EQ(tickLabel(250, 10), "250");
  EXPECT_EQ(tickLabel(0.005, 0.005), "0.005");
  EXPECT_EQ(tickLabel(0.5, 0.1), "0.5");
  EXPECT_EQ(tickLabel(-9000, 1000), "-9000");
  EXPECT_EQ(tickLabel(2500000, 500000), "2.5e+06");
}

}  // namespace
}  // namespace qxsim::report
