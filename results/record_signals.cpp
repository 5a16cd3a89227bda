#include "record_signals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "calendar.h"

namespace results {

namespace {

// The median of v[from, to), reordering that part of v's copy in `scratch`.
double median_of(const std::vector<double>& v, std::size_t from, std::size_t to,
                 std::vector<double>& scratch) {
  scratch.assign(v.begin() + static_cast<std::ptrdiff_t>(from),
                 v.begin() + static_cast<std::ptrdiff_t>(to));
  const std::size_t n = scratch.size();
  const auto mid = scratch.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(scratch.begin(), mid, scratch.end());
  const double upper = *mid;
  if (n % 2 == 1) return upper;
  const double lower = *std::max_element(scratch.begin(), mid);
  return (lower + upper) / 2.0;
}

double median(const std::vector<double>& v) {
  std::vector<double> scratch;
  return v.empty() ? 0.0 : median_of(v, 0, v.size(), scratch);
}

std::string metres(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g m", v);
  return buf;
}

std::optional<finding> step_finding(const std::vector<level_point>& levels,
                                    const std::vector<double>& residual, double floor,
                                    bool calendar_dates) {
  const std::size_t n = residual.size();
  if (n < 2 * kStepWindow) return std::nullopt;
  const double spread = robust_spread(residual);
  std::vector<double> scratch;
  double largest = 0.0;
  std::size_t at = 0;
  for (std::size_t k = kStepWindow; k + kStepWindow <= n; ++k) {
    const double d = median_of(residual, k, k + kStepWindow, scratch) -
                     median_of(residual, k - kStepWindow, k, scratch);
    if (std::fabs(d) > std::fabs(largest)) {
      largest = d;
      at = k;
    }
  }
  if (!(std::fabs(largest) > kStepSpreads * spread && std::fabs(largest) > floor))
    return std::nullopt;
  return finding{signal_kind::step,
                 "residuals step by " + metres(largest) + " on " +
                     date_text(levels[at].date, calendar_dates) + " (a datum shift?)",
                 {levels[at].row}};
}

std::optional<finding> spike_finding(const std::vector<level_point>& levels,
                                     const std::vector<double>& residual, double floor,
                                     bool calendar_dates) {
  const std::size_t n = residual.size();
  if (n < 2 * kSpikeNeighbours + 1) return std::nullopt;
  // Each residual against the median of its neighbours, and the medians of the neighbours
  // before and after it.
  std::vector<double> off(n), before(n), after(n), scratch, around;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t lo = i >= kSpikeNeighbours ? i - kSpikeNeighbours : 0;
    const std::size_t hi = std::min(n, i + 1 + kSpikeNeighbours);
    around.assign(residual.begin() + static_cast<std::ptrdiff_t>(lo),
                  residual.begin() + static_cast<std::ptrdiff_t>(i));
    around.insert(around.end(), residual.begin() + static_cast<std::ptrdiff_t>(i + 1),
                  residual.begin() + static_cast<std::ptrdiff_t>(hi));
    off[i] = residual[i] - median_of(around, 0, around.size(), scratch);
    before[i] = i > lo ? median_of(residual, lo, i, scratch) : residual[i + 1];
    after[i] = hi > i + 1 ? median_of(residual, i + 1, hi, scratch) : residual[i - 1];
  }
  const double limit = std::max(kSpikeSpreads * robust_spread(off), floor);
  std::vector<std::int64_t> rows;
  std::size_t largest = n;
  for (std::size_t i = 0; i < n; ++i) {
    const double size = std::fabs(off[i]);
    if (!(size > limit) || !(std::fabs(before[i] - after[i]) < size / 2.0)) continue;
    rows.push_back(levels[i].row);
    if (largest == n || size > std::fabs(off[largest])) largest = i;
  }
  if (rows.empty()) return std::nullopt;
  char spreads[16];
  std::snprintf(spreads, sizeof spreads, "%g", kSpikeSpreads);
  const std::string count = std::to_string(rows.size());
  return finding{signal_kind::spikes,
                 count + (rows.size() == 1 ? " isolated residual" : " isolated residuals") +
                     " beyond " + spreads + " robust spreads, largest " +
                     metres(off[largest]) + " on " +
                     date_text(levels[largest].date, calendar_dates) + " (spikes?)",
                 std::move(rows)};
}

std::optional<finding> stuck_finding(const std::vector<level_point>& levels, bool calendar_dates) {
  const std::size_t n = levels.size();
  std::size_t best_first = 0, best_last = 0;
  double best_days = 0.0;
  for (std::size_t first = 0; first < n;) {
    std::size_t last = first;
    std::int64_t rain_days = 0;
    while (last + 1 < n && levels[last + 1].measured == levels[first].measured) {
      ++last;
      rain_days += levels[last].precip > 0.0 ? 1 : 0;
    }
    const double days = levels[last].date - levels[first].date + 1.0;
    if (last > first && days >= kStuckDays && rain_days >= kStuckRainDays && days > best_days) {
      best_days = days;
      best_first = first;
      best_last = last;
    }
    first = last + 1;
  }
  if (best_days == 0.0) return std::nullopt;
  char days[32];
  std::snprintf(days, sizeof days, "%.0f", best_days);
  return finding{signal_kind::stuck,
                 std::string("level constant for ") + days + " days from " +
                     date_text(levels[best_first].date, calendar_dates) + " (logger stuck?)",
                 {levels[best_first].row, levels[best_last].row}};
}

}  // namespace

double robust_spread(std::vector<double> v) {
  if (v.empty()) return 0.0;
  const double m = median(v);
  for (double& x : v) x = std::fabs(x - m);
  return 1.4826 * median(v);
}

std::string date_text(double date, bool calendar_dates) {
  char buf[40];
  // Day serials of the years 1900 to 9999.
  if (calendar_dates && date >= 1.0 && date <= 2958465.0 && date == std::floor(date)) {
    const calendar::civil c = calendar::civil_from_days(static_cast<std::int64_t>(date) +
                                                        calendar::kSerialEpoch);
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(c.y), c.m, c.d);
  } else {
    std::snprintf(buf, sizeof buf, "Date %.10g", date);
  }
  return buf;
}

std::vector<finding> record_findings(const std::vector<level_point>& levels, double range,
                                     bool calendar_dates) {
  std::vector<finding> out;
  if (levels.empty()) return out;
  std::vector<double> residual;
  residual.reserve(levels.size());
  for (const level_point& p : levels) residual.push_back(p.residual);
  const double floor = kSignalRangeFraction * range;
  if (auto f = step_finding(levels, residual, floor, calendar_dates)) out.push_back(std::move(*f));
  if (auto f = spike_finding(levels, residual, floor, calendar_dates))
    out.push_back(std::move(*f));
  if (auto f = stuck_finding(levels, calendar_dates)) out.push_back(std::move(*f));
  return out;
}

}  // namespace results
