#include "periods.h"

#include <cmath>
#include <utility>

namespace calrun {

std::vector<period> detect_periods(const gauge_series& s, std::int32_t w, float min_gap,
                                   float tol_wl) {
  std::vector<period> found;
  // Counts are compared as doubles, so a huge min_gap cannot overflow an integer.
  const double candidates = std::trunc(double(s.nrow) - double(min_gap) - 1.0);
  if (!(candidates > 0.0)) return found;
  const double tolerance = tol_wl;
  for (std::int32_t i = 1; double(i) <= candidates; ++i) {
    const double j0 = std::trunc(double(i) + double(min_gap));
    if (j0 > double(s.nrow)) continue;
    const double start_level = s.level_at(w, i - 1);
    for (auto j = static_cast<std::int32_t>(j0); j <= s.nrow; ++j) {
      if (std::fabs(double(s.level_at(w, j - 1)) - start_level) < tolerance) {
        period p;
        p.per_start = s.Date_at(i - 1);
        p.per_end = s.Date_at(j - 1);
        p.per_len = static_cast<std::int32_t>(std::int64_t{p.per_end} - p.per_start);
        for (std::int32_t k = i; k < j; ++k) p.per_sum += s.Precip_at(k - 1);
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
