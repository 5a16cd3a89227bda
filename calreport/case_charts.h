// The charts of one case, as data (chart_data.h), with the units of units.h on their axes:
//   levels        measured levels (points, from the gauge data file) and modelled levels (line,
//                 from case.res) against Date; the places a signal of the verdict check points
//                 at (a step, each spike, a stuck stretch's ends) as bars "to check", here and
//                 on the residuals
//   residuals     the residuals of case.res (measured - modelled) against Date, with the zero
//                 line; the axis spans at least the least span of the units, and the note says
//                 when every residual is smaller than it
//   histogram     how many rows have a residual in each bin (bins of a round width, about 20 over
//                 the residuals' range, at least the least span)
//   periods       the period observations, modelled against measured, with the 1:1 line
//   dm            the DM value of each month run with its 95% confidence limits where the run
//                 record gives them; values on a bound of case.pst marked; limits far wider than
//                 the values cut at the plot's edge with a mark there; beta and its limits in
//                 the chart's note
//   sensitivity   the relative sensitivity of every parameter, beta last, where case.sen gives
//                 it, on a logarithmic axis (a sensitivity of 0 is not drawn; the note counts
//                 them)
//   correlation   the run record's parameter correlation matrix as cells coloured from -1 to 1
//                 (up to kMostHeatMapParameters parameters; beyond that the page lists the
//                 strongest pairs, strongest_pairs)
// A chart whose data the case lacks is left out: a case that is not calibrated has only the
// measured levels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "case_report.h"
#include "chart_data.h"
#include "units.h"

namespace calreport {

// A month run: the rows from `first` (from 0) while Month stays the same. DM parameter m
// belongs to the m-th run.
struct month_run {
  std::int32_t first = 0;
  std::int32_t rows = 0;
  std::int32_t Month = 0;
  std::int32_t Date = 0;  // of its first row
};
std::vector<month_run> month_runs(const std::vector<std::int32_t>& Month,
                                  const std::vector<std::int32_t>& Date);

// The label of DM parameter m (from 1): its month run's first calendar month ("2023-01") on a
// calendar Date axis, else "run m (Month k)", or "DM m" when the runs do not match the DM count.
std::string dm_label(const case_report& c, std::int32_t m);
// The labels of DM parameters 1 to ndm, in order (dm_label of each, worked out once).
std::vector<std::string> dm_labels(const case_report& c);

std::vector<chart> case_charts(const case_report& c, const units& u = {});

// Bins of a histogram: `count[k]` values lie in [first + k * width, first + (k + 1) * width).
// The width follows the data's spread: the Freedman-Diaconis width 2 IQR / cbrt(n) (a twelfth
// of the range when the quartiles are equal), taken down to a round step (1, 2 or 5 times a
// power of ten), then made larger while it gives more than kMostBins bins and smaller while it
// gives fewer than kLeastBins, over lo .. hi widened to at least `least_span` about its middle;
// bins start at a multiple of the width. Values that are not finite are not counted. A series
// with a step (most residuals near 0, some near 1.5) keeps its spread near 0 in bins of its own.
//   values 0, 0.25, -0.25, 0; least 0.001 -> width 0.02 (0.1 and 0.05 give fewer than 12 bins),
//   first -0.26, 26 bins: 1 in the first, 2 in the 14th, 1 in the last
inline constexpr std::int64_t kLeastBins = 12;
inline constexpr std::int64_t kMostBins = 100;
struct histogram_bins {
  double first = 0.0;
  double width = 1.0;
  std::vector<std::int32_t> count;
};
histogram_bins histogram_of(const std::vector<float>& values, double least_span);

inline constexpr std::size_t kMostHeatMapParameters = 30;
inline constexpr std::size_t kStrongestPairs = 10;

// The `most` pairs of different parameters with the largest |correlation|, strongest first (the
// matrix's order among equals).
struct correlated_pair {
  std::string first;
  std::string second;
  double value = 0.0;
};
std::vector<correlated_pair> strongest_pairs(const correlation_matrix& m, std::size_t most);

// "Eigenvalues of the covariance matrix from 1e-19 to 4.5e-12 (ratio 4.5e+07)."
std::string eigen_note(const std::vector<double>& eigenvalues);

// The DM chart's limits cut at the plot: an interval's ends outside y.min .. y.max are moved to
// the edge, and each moved end gives an edge mark there. Returns the marks.
std::vector<point> clip_intervals(std::vector<point>& intervals, const axis& y);

}  // namespace calreport
