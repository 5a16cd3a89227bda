// What the report derives from a case's files: the least span of a residual axis, logarithmic
// axes, histogram bins, limits cut at the plot's edge, parameters on a bound, the strongest
// correlated pairs, the run record's matrix and eigenvalues, the control file's bounds and the
// overview's order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "case_charts.h"
#include "chart_data.h"
#include "parameter_bounds.h"
#include "run_record_tables.h"
#include "well_measures.h"
#include "workspace.h"

namespace calreport {
namespace {

std::vector<std::string> labels(const std::vector<tick>& ticks) {
  std::vector<std::string> out;
  for (const tick& t : ticks) out.push_back(t.label);
  return out;
}

TEST(Axes, ResidualAxisSpansAtLeastTheLeastSpan) {
  struct row {
    double lo, hi, least, min, max;
  };
  const row rows[] = {
      {0, 2e-6, 1e-3, 1e-6 - 0.00055, 1e-6 + 0.00055},  // rounding noise: 1 mm about it
      {-0.25, 0.25, 1e-3, -0.275, 0.275},               // wide enough already
      {0, 0, 1e-3, -0.00055, 0.00055},                  // every residual 0
      {5, 5, 1.0, 4.45, 5.55},                          // in mm
  };
  for (const row& r : rows) {
    const axis a = value_axis_spanning("r", r.lo, r.hi, r.least);
    EXPECT_NEAR(a.min, r.min, 1e-12) << r.lo << " .. " << r.hi;
    EXPECT_NEAR(a.max, r.max, 1e-12) << r.lo << " .. " << r.hi;
    EXPECT_FALSE(a.ticks.empty());
  }
}

TEST(Axes, LogarithmicAxisInWholeDecades) {
  struct row {
    double lo, hi, min, max;
    std::vector<std::string> labels;
  };
  const row rows[] = {
      {0.002, 30, -3, 2, {"1E-03", "1E-02", "1E-01", "1E+00", "1E+01", "1E+02"}},
      {0.5, 0.5, -1, 0, {"1E-01", "1E+00"}},
      {1, 1, 0, 1, {"1E+00", "1E+01"}},
      {1e-12,
       1e3,
       -12,
       3,
       {"1E-12", "1E-10", "1E-08", "1E-06", "1E-04", "1E-02", "1E+00", "1E+02"}},
      {0, 5, 0, 1, {"1E+00", "1E+01"}},  // no positive data: one decade from 1
  };
  for (const row& r : rows) {
    const axis a = log_axis("s", r.lo, r.hi);
    EXPECT_EQ(a.min, r.min) << r.lo << " .. " << r.hi;
    EXPECT_EQ(a.max, r.max) << r.lo << " .. " << r.hi;
    EXPECT_EQ(labels(a.ticks), r.labels) << r.lo << " .. " << r.hi;
  }
}

// n counts of zero with `at` at the given bins.
std::vector<std::int32_t> counts(std::size_t n, std::vector<std::pair<std::size_t, int>> at) {
  std::vector<std::int32_t> c(n, 0);
  for (const auto& [k, v] : at) c[k] = v;
  return c;
}

TEST(Histogram, BinsFromTheSpreadOverAtLeastTheLeastSpan) {
  struct row {
    const char* what;
    std::vector<float> values;
    double least;
    double first, width;
    std::vector<std::int32_t> count;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const row rows[] = {
      {"the header's example",
       {0, 0.25f, -0.25f, 0},
       1e-3,
       -0.26,
       0.02,
       counts(26, {{0, 1}, {13, 2}, {25, 1}})},
      // No spread: a twelfth of the least span, 1.08e-4, gives steps of 1e-4.
      {"all zero: the least span about 0", {0, 0, 0}, 1.3e-3, -0.0007, 1e-4, counts(14, {{7, 3}})},
      // IQR 1.15 of three values: 1.59, so 1; too few bins down to 0.2.
      {"not finite values are not counted",
       {1, 2, nan, 3.3f},
       1e-3,
       1,
       0.2,
       counts(12, {{0, 1}, {5, 1}, {11, 1}})},
      {"nothing", {}, 1.0, -0.5, 0.05, counts(21, {})},
  };
  for (const row& r : rows) {
    const histogram_bins h = histogram_of(r.values, r.least);
    EXPECT_NEAR(h.first, r.first, 1e-12) << r.what;
    EXPECT_NEAR(h.width, r.width, 1e-12) << r.what;
    EXPECT_EQ(h.count, r.count) << r.what;
  }
}

// A well whose levels step by 1.5 m that the model does not follow: 3000 residuals within
// 0.03 of 0, 650 within 0.03 of 1.5. Bins of a range's twentieth put nearly every residual into
// two bars; the spread's bins show the shape of each cluster.
TEST(Histogram, AStepInTheResidualsKeepsEachClustersShape) {
  std::vector<float> residuals;
  for (int k = 0; k < 3650; ++k) {
    const float noise = 0.03f * static_cast<float>(std::sin(12.9898 * k + 78.233));
    residuals.push_back((k % 50 < 41 ? 0.0f : 1.5f) + noise);
  }
  const histogram_bins h = histogram_of(residuals, 1e-3);
  EXPECT_GE(h.count.size(), 12u);
  EXPECT_LE(h.count.size(), 100u);
  std::size_t near_zero_bins = 0;
  std::int32_t largest = 0;
  for (std::size_t k = 0; k < h.count.size(); ++k) {
    largest = std::max(largest, h.count[k]);
    const double mid = h.first + (static_cast<double>(k) + 0.5) * h.width;
    if (std::fabs(mid) < 0.05 && h.count[k] > 0) ++near_zero_bins;
  }
  EXPECT_GE(near_zero_bins, 3u) << "width " << h.width;
  EXPECT_LT(largest, 3650 / 4) << "width " << h.width;
}

TEST(Limits, CutAtThePlotsEdgeWithAMarkThere) {
  axis y;
  y.min = 0.0;
  y.max = 1.0;
  std::vector<point> intervals = {{1, 0.2}, {1, 0.8}, {2, -3}, {2, 0.5},
                                  {3, 0.5}, {3, 7},   {4, -2}, {4, 9}};
  const std::vector<point> edges = clip_intervals(intervals, y);
  EXPECT_EQ(
      intervals,
      (std::vector<point>{{1, 0.2}, {1, 0.8}, {2, 0}, {2, 0.5}, {3, 0.5}, {3, 1}, {4, 0}, {4, 1}}));
  EXPECT_EQ(edges, (std::vector<point>{{2, 0}, {3, 1}, {4, 0}, {4, 1}}));
}

TEST(Bounds, ValueOnABound) {
  struct row {
    double value, lower, upper;
    bound_side side;
  };
  const row rows[] = {
      {0, 0, 1, bound_side::lower},          {1e-7, 0, 1, bound_side::lower},
      {1e-5, 0, 1, bound_side::none},        {1, 0, 1, bound_side::upper},
      {1000, 1e-10, 1e3, bound_side::upper}, {-0.5, 0, 1, bound_side::lower},
      {5, 1e-10, 1e3, bound_side::none},
  };
  for (const row& r : rows)
    EXPECT_EQ(at_bound(r.value, r.lower, r.upper), r.side)
        << r.value << " in " << r.lower << " .. " << r.upper;
}

// A real estimator's files (tests/fixtures/pest14): the six parameters' bounds, their 6 x 6
// correlation matrix and six eigenvalues.
TEST(RunRecordTables, OfARealRun) {
  const std::string dir = std::string(WLCAL_FIXTURES) + "/pest14/";
  const std::vector<parameter_bounds> bounds = read_parameter_bounds(dir + "pestest.pst");
  ASSERT_EQ(bounds.size(), 6u);
  EXPECT_EQ(bounds[0].name, "a");
  EXPECT_EQ(bounds[0].lower, -1e10);
  EXPECT_EQ(bounds[0].upper, 1e10);
  const run_record_tables t = read_run_record_tables(dir + "pestest.rec");
  EXPECT_EQ(t.correlation.names, (std::vector<std::string>{"a", "c", "r", "s", "k", "v"}));
  ASSERT_EQ(t.correlation.values.size(), 36u);
  EXPECT_EQ(t.correlation.at(0, 3), -0.5116);
  EXPECT_EQ(t.correlation.at(5, 1), -0.6093);
  EXPECT_EQ(t.correlation.at(4, 4), 1.0);
  ASSERT_EQ(t.eigenvalues.size(), 6u);
  EXPECT_EQ(t.eigenvalues.front(), 3.1058e-19);
  EXPECT_EQ(t.eigenvalues.back(), 4.5549e-12);
}

// The matrix in blocks of six columns, as the estimator writes more than six parameters; a
// matrix broken off after its first block gives none.
TEST(RunRecordTables, MatrixInBlocks) {
  calsum_test::workspace ws("calreport_matrix_blocks");
  const int n = 8;
  auto matrix = [n](int blocks) {
    std::string s = "Parameter correlation coefficient matrix ----->\r\n\r\n";
    for (int c0 = 0; c0 < n && c0 / 6 < blocks; c0 += 6) {
      std::string head = "              ";
      for (int c = c0; c < std::min(n, c0 + 6); ++c) head += "       p" + std::to_string(c + 1);
      s += head + "\r\n";
      for (int r = 0; r < n; ++r) {
        std::string row = "p";
        row += std::to_string(r + 1);
        row += "           ";
        for (int c = c0; c < std::min(n, c0 + 6); ++c) {
          char buf[32];
          std::snprintf(buf, sizeof buf, " %12.4f", r == c ? 1.0 : (r + 1) * 0.01 + (c + 1) * 0.1);
          row += buf;
        }
        s += row + "\r\n";
      }
      s += "\r\n";
    }
    return s + "\r\nNormalized eigenvectors of parameter covariance matrix ----->\r\n";
  };
  ws.write("whole.rec", matrix(2));
  ws.write("broken.rec", matrix(1));
  const run_record_tables whole = read_run_record_tables("whole.rec");
  ASSERT_EQ(whole.correlation.names.size(), 8u);
  EXPECT_EQ(whole.correlation.names[7], "p8");
  EXPECT_DOUBLE_EQ(whole.correlation.at(1, 7), 0.82);
  EXPECT_DOUBLE_EQ(whole.correlation.at(7, 0), 0.18);
  EXPECT_TRUE(read_run_record_tables("broken.rec").correlation.empty());
  EXPECT_TRUE(read_run_record_tables("missing.rec").correlation.empty());

  const std::vector<correlated_pair> pairs = strongest_pairs(whole.correlation, 3);
  ASSERT_EQ(pairs.size(), 3u);
  // Above the diagonal (r < c) the largest is p7 and p8: 0.07 + 0.8.
  EXPECT_EQ(pairs[0].first + "/" + pairs[0].second, "p7/p8");
  EXPECT_DOUBLE_EQ(pairs[0].value, 0.87);
  EXPECT_EQ(pairs[1].first + "/" + pairs[1].second, "p6/p8");
}

TEST(Overview, WorstFirst) {
  using results::verdict;
  struct row {
    verdict kind;
    double rmse, phi;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const row rows[] = {{verdict::calibrated, 0.1, 1}, {verdict::switched_off, nan, nan},
                      {verdict::poor_fit, 2.0, 5},   {verdict::calibrated, 0.3, 1},
                      {verdict::failed, nan, nan},   {verdict::not_run, nan, nan},
                      {verdict::calibrated, nan, 7}, {verdict::poor_fit, 9.0, 1},
                      {verdict::calibrated, 0.3, 2}};
  std::vector<case_report> cases;
  for (const row& r : rows) {
    case_report c;
    c.outcome.kind = r.kind;
    c.outcome.rmse = r.rmse;
    c.outcome.phi = r.phi;
    cases.push_back(c);
  }
  EXPECT_EQ(worst_first(cases), (std::vector<std::size_t>{4, 7, 2, 8, 3, 0, 6, 5, 1}));
}

}  // namespace
}  // namespace calreport
