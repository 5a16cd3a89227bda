#include "periods.h"

#include <cmath>
#include <utility>

namespace calrun {

std::vector<period> detect_periods(const gauge_series& s, std::int32_t w, float min_gap,
                                   float tol_wl) {
  return detect_periods(s, w, rows_of_case(s, w), min_gap, tol_wl);
}

std::vector<period> detect_periods(const gauge_series& s, std::int32_t w, const case_rows& rows,
                                   float min_gap, float tol_wl) {
  std::vector<period> found;
  const std::int32_t nrow = rows.nrow;
  // Case row i (from 1) is gauge row rows.first + i - 1 (from 0).
  const auto row = [&](std::int32_t i) { return rows.first + i - 1; };
  // Counts are compared as doubles, so a huge min_gap cannot overflow an integer.
  const double candidates = std::trunc(double(nrow) - double(min_gap) - 1.0);
  if (!(candidates > 0.0)) return found;
  const double tolerance = tol_wl;
  for (std::int32_t i = 1; double(i) <= candidates; ++i) {
    const double j0 = std::trunc(double(i) + double(min_gap));
    if (j0 > double(nrow)) continue;
    // A missing level neither starts nor ends a period.
    if (s.level_missing(w, row(i))) continue;
    const double start_level = s.level_at(w, row(i));
    for (auto j = static_cast<std::int32_t>(j0); j <= nrow; ++j) {
      if (s.level_missing(w, row(j))) continue;
      if (std::fabs(double(s.level_at(w, row(j))) - start_level) < tolerance) {
        period p;
        p.per_start = s.Date_at(row(i));
        p.per_end = s.Date_at(row(j));
        p.per_len = static_cast<std::int32_t>(std::int64_t{p.per_end} - p.per_start);
        for (std::int32_t k = i; k < j; ++k) p.per_sum += s.Precip_at(row(k));
        found.push_back(p);
        break;
      }
    }
  }
  return found;
}

void sort_periods(std::vector<period>& periods) {
  const std::size_t n = periods.size();
  for (std::size_t a = 0; a + 1 < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b)
      if (periods[a].per_len > periods[b].per_len) std::swap(periods[a], periods[b]);
}

}  // namespace calrun
