// The chart data: thinning, ticks and the Date axis, against values worked out by hand.
#include "chart_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace calreport {
namespace {

std::string text_of(const std::vector<point>& pts) {
  std::string s;
  for (const point& p : pts) {
    s += '(';
    s += std::to_string(p.x);
    s += ',';
    s += std::to_string(p.y);
    s += ')';
  }
  return s;
}

std::vector<std::string> labels(const std::vector<tick>& ticks) {
  std::vector<std::string> out;
  for (const tick& t : ticks) out.push_back(t.label);
  return out;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Thinning, KeepsEachPixelColumnsMinimumAndMaximumInOrder) {
  struct row {
    const char* what;
    std::vector<point> in;
    double min, max;
    int columns;
    std::vector<point> out;
  };
  const row rows[] = {
      {"the header's example",
       {{0, 1}, {1, 3}, {1.5, 2}, {2, 5}, {3, 4}, {4, 0}},
       0,
       4,
       2,
       {{0, 1}, {1, 3}, {2, 5}, {4, 0}}},
      {"nothing", {}, 0, 1, 10, {}},
      {"one point per column stays",
       {{0.5, 2}, {1.5, 1}, {2.5, 3}},
       0,
       3,
       3,
       {{0.5, 2}, {1.5, 1}, {2.5, 3}}},
      {"maximum before minimum keeps that order",
       {{0, 5}, {0.1, 1}, {0.2, 3}},
       0,
       1,
       1,
       {{0, 5}, {0.1, 1}}},
      {"equal values: the first", {{0, 2}, {0.1, 2}, {0.2, 2}}, 0, 1, 1, {{0, 2}}},
      {"first of equal minima and of equal maxima",
       {{0, 1}, {0.1, 4}, {0.2, 1}, {0.3, 4}},
       0,
       1,
       1,
       {{0, 1}, {0.1, 4}}},
      {"a point that is not finite is dropped",
       {{0, kNaN}, {0.1, 1}, {0.2, kNaN}},
       0,
       1,
       1,
       {{0.1, 1}}},
      {"a column met again later is a run of its own",
       {{0, 1}, {3, 2}, {0.5, 3}},
       0,
       4,
       2,
       {{0, 1}, {3, 2}, {0.5, 3}}},
      {"the last x belongs to the last column", {{3.5, 1}, {4, 7}}, 0, 4, 4, {{3.5, 1}, {4, 7}}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(text_of(thin_min_max(r.in, r.min, r.max, r.columns)), text_of(r.out)) << r.what;
  }
}

// A long random series: the kept points are a subsequence of the input in order, and every
// pixel column shows the same least and greatest value as the whole series there.
TEST(Thinning, LongSeriesKeepsEveryColumnsRange) {
  std::mt19937 gen(5);
  std::normal_distribution<double> step(0.0, 0.05);
  std::vector<point> in;
  double y = 5.0;
  for (int t = 0; t < 3650; ++t) in.push_back({44927.0 + t, y += step(gen)});
  const double min = 44926.5, max = 44927.0 + 3649 + 0.5;
  const std::vector<point> out = thin_min_max(in, min, max, kPlotWidth);
  ASSERT_LE(out.size(), 2u * kPlotWidth);
  ASSERT_GE(out.size(), static_cast<std::size_t>(kPlotWidth));
  std::size_t j = 0;
  for (const point& p : out) {
    while (j < in.size() && !(in[j] == p)) ++j;
    ASSERT_LT(j, in.size()) << "kept point not in the input in order";
  }
  std::vector<double> lo_in(kPlotWidth, 1e9), hi_in(kPlotWidth, -1e9), lo_out = lo_in,
                                                                       hi_out = hi_in;
  for (const point& p : in) {
    const auto c = static_cast<std::size_t>(pixel_column(p.x, min, max, kPlotWidth));
    lo_in[c] = std::min(lo_in[c], p.y);
    hi_in[c] = std::max(hi_in[c], p.y);
  }
  for (const point& p : out) {
    const auto c = static_cast<std::size_t>(pixel_column(p.x, min, max, kPlotWidth));
    lo_out[c] = std::min(lo_out[c], p.y);
    hi_out[c] = std::max(hi_out[c], p.y);
  }
  EXPECT_EQ(lo_in, lo_out);
  EXPECT_EQ(hi_in, hi_out);
}

TEST(Thinning, ScatterKeepsTheFirstPointOfEachPixel) {
  axis x{"x", 0, 10, {}};
  axis y{"y", 0, 10, {}};
  // 10 x 10 pixels of one unit: (1.2,1.7) and (1.9,1.1) share a pixel, (1.2,2.1) does not.
  const std::vector<point> in = {{1.2, 1.7}, {1.9, 1.1}, {1.2, 2.1}, {9.9, 9.9}, {10, 10}};
  EXPECT_EQ(text_of(thin_pixels(in, x, y, 10, 10)), text_of({{1.2, 1.7}, {1.2, 2.1}, {9.9, 9.9}}));
}

TEST(Ticks, RoundStepsWithTheDecimalsTheyNeed) {
  struct row {
    double min, max;
    std::vector<std::string> labels;
  };
  const row rows[] = {
      {-0.5, 10.5, {"0", "2", "4", "6", "8", "10"}},
      {4.155, 5.145, {"4.2", "4.4", "4.6", "4.8", "5.0"}},
      {0, 1, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
      {-3, 3, {"-3", "-2", "-1", "0", "1", "2", "3"}},
      {0.0049, 0.0181, {"0.006", "0.008", "0.010", "0.012", "0.014", "0.016", "0.018"}},
      {44926.5, 45291.5, {"44950", "45000", "45050", "45100", "45150", "45200", "45250"}},
      {-2.1e-6, 0.4e-6, {"-0.0000020", "-0.0000015", "-0.0000010", "-0.0000005", "0.0000000"}},
      {1, 1, {}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(labels(nice_ticks(r.min, r.max)), r.labels) << r.min << " .. " << r.max;
    for (const tick& t : nice_ticks(r.min, r.max)) {
      EXPECT_GE(t.value, r.min);
      EXPECT_LE(t.value, r.max);
    }
  }
}

TEST(Ticks, ValueAxisWidensTheDataRange) {
  struct row {
    double lo, hi, min, max;
  };
  const row rows[] = {
      {0, 10, -0.5, 10.5}, {4.2, 5.1, 4.155, 5.145}, {5, 5, 4.95, 5.05}, {0, 0, -1, 1}};
  for (const row& r : rows) {
    const axis a = value_axis("v", r.lo, r.hi);
    EXPECT_NEAR(a.min, r.min, 1e-12) << r.lo << " .. " << r.hi;
    EXPECT_NEAR(a.max, r.max, 1e-12) << r.lo << " .. " << r.hi;
  }
}

TEST(Dates, SerialsFrom18991230) {
  struct row {
    std::int32_t serial;
    const char* text;
  };
  const row rows[] = {{1, "1899-12-31"},
                      {61, "1900-03-01"},
                      {44927, "2023-01-01"},
                      {45291, "2023-12-31"},
                      {45351, "2024-02-29"}};
  for (const row& r : rows) EXPECT_EQ(calendar_text(r.serial), r.text) << r.serial;
}

TEST(Dates, CalendarOnlyWhenEveryMonthAgrees) {
  EXPECT_TRUE(dates_are_calendar(std::vector<std::int32_t>{44927, 44958, 44986},
                                 std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_FALSE(dates_are_calendar(std::vector<std::int32_t>{44927, 44958, 44986},
                                  std::vector<std::int32_t>{1, 2, 2}));
  EXPECT_FALSE(
      dates_are_calendar(std::vector<std::int32_t>{1001, 1002}, std::vector<std::int32_t>{1, 1}));
  EXPECT_FALSE(dates_are_calendar(std::vector<std::int32_t>{0}, std::vector<std::int32_t>{12}));
  EXPECT_FALSE(dates_are_calendar(std::vector<std::int32_t>{}, std::vector<std::int32_t>{}));
}

TEST(Dates, AxisTicksAtMonthsOrYears) {
  struct row {
    std::int32_t first, last;
    bool calendar;
    std::vector<std::string> labels;
    std::vector<double> values;
  };
  const row rows[] = {
      {44927,
       45291,
       true,
       {"2023-01", "2023-03", "2023-05", "2023-07", "2023-09", "2023-11"},
       {44927, 44986, 45047, 45108, 45170, 45231}},
      {44927, 44927 + 89, true, {"2023-01", "2023-02", "2023-03"}, {44927, 44958, 44986}},
      {44927,
       48579,
       true,
       {"2024", "2026", "2028", "2030", "2032"},
       {45292, 46023, 46753, 47484, 48214}},
      {1, 100, false, {"20", "40", "60", "80", "100"}, {20, 40, 60, 80, 100}},
  };
  for (const row& r : rows) {
    const axis a = date_axis(r.first, r.last, r.calendar);
    EXPECT_EQ(a.min, r.first - 0.5);
    EXPECT_EQ(a.max, r.last + 0.5);
    EXPECT_EQ(labels(a.ticks), r.labels) << r.first << " .. " << r.last;
    std::vector<double> values;
    for (const tick& t : a.ticks) values.push_back(t.value);
    EXPECT_EQ(values, r.values) << r.first << " .. " << r.last;
  }
}

}  // namespace
}  // namespace calreport
