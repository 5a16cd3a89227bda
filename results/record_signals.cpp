#include "record_signals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "calendar.h"

namespace results {

namespace {

// The median of v[from, to), reordering a copy of that part in `scratch`.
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

// |size| in spreads; 0 within the floor, infinity beyond it with a spread of 0.
double spreads_of(double size, double spread, double floor) {
  if (!(std::fabs(size) > floor)) return 0.0;
  return spread > 0.0 ? std::fabs(size) / spread : std::numeric_limits<double>::infinity();
}

std::string metres(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g m", v);
  return buf;
}

void measure_step(const std::vector<double>& residual, double floor, record_measures& m) {
  const std::size_t n = residual.size();
  if (n < 2 * kStepWindow) return;
  // The median of the window from each level on; a step at k compares the windows at k and
  // k - kStepWindow.
  std::vector<double> scratch, window(n - kStepWindow + 1);
  for (std::size_t k = 0; k < window.size(); ++k)
    window[k] = median_of(residual, k, k + kStepWindow, scratch);
  for (std::size_t k = kStepWindow; k + kStepWindow <= n; ++k) {
    const double d = window[k] - window[k - kStepWindow];
    if (std::fabs(d) > std::fabs(m.step)) {
      m.step = d;
      m.step_at = k;
    }
  }
  m.step_spreads = spreads_of(m.step, robust_spread(residual), floor);
}

void measure_spikes(const std::vector<level_point>& levels, const std::vector<double>& residual,
                    double floor, double least_spread, record_measures& m) {
  const std::size_t n = residual.size();
  if (n < 2 * kSpikeNeighbours + 1) return;
  const auto lo_of = [](std::size_t i) { return i >= kSpikeNeighbours ? i - kSpikeNeighbours : 0; };
  const auto hi_of = [n](std::size_t i) { return std::min(n, i + 1 + kSpikeNeighbours); };
  // Each residual against the median of its neighbours, where they lie within kSpikeReach days
  // of it: in a record read every fortnight a reading's neighbours are no neighbours.
  std::vector<double> off(n, 0.0), judged, scratch, around;
  std::vector<bool> near(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t lo = lo_of(i), hi = hi_of(i);
    near[i] = levels[i].date - levels[lo].date <= kSpikeReach &&
              levels[hi - 1].date - levels[i].date <= kSpikeReach;
    if (!near[i]) continue;
    around.assign(residual.begin() + static_cast<std::ptrdiff_t>(lo),
                  residual.begin() + static_cast<std::ptrdiff_t>(i));
    around.insert(around.end(), residual.begin() + static_cast<std::ptrdiff_t>(i + 1),
                  residual.begin() + static_cast<std::ptrdiff_t>(hi));
    off[i] = residual[i] - median_of(around, 0, around.size(), scratch);
    judged.push_back(off[i]);
  }
  const double spread = std::max(robust_spread(judged), least_spread);
  for (std::size_t i = 0; i < n; ++i) {
    if (!near[i]) continue;
    const double spreads = spreads_of(off[i], spread, floor);
    if (!(spreads > kSpikeSpreads || spreads > m.spike_spreads)) continue;
    // A step moves the neighbours on one side with the residual: no spike. The medians of the
    // neighbours before and after it (one side only at an end of the series) must agree.
    const std::size_t lo = lo_of(i), hi = hi_of(i);
    const double before = i > lo ? median_of(residual, lo, i, scratch) : residual[i + 1];
    const double after = hi > i + 1 ? median_of(residual, i + 1, hi, scratch) : residual[i - 1];
    if (!(std::fabs(before - after) < std::fabs(off[i]) / 2.0)) continue;
    if (spreads > kSpikeSpreads) m.spikes.push_back(i);
    if (spreads > m.spike_spreads) {
      m.spike_spreads = spreads;
      m.spike = off[i];
      m.spike_at = i;
    }
  }
}

void measure_constant(const std::vector<level_point>& levels, record_measures& m) {
  const std::size_t n = levels.size();
  for (std::size_t first = 0; first < n;) {
    std::size_t last = first;
    std::int64_t rain_days = 0;
    while (last + 1 < n && levels[last + 1].measured == levels[first].measured) {
      ++last;
      rain_days += levels[last].precip > 0.0 ? 1 : 0;
    }
    const double days = last > first ? levels[last].date - levels[first].date + 1.0 : 0.0;
    if (days > m.constant_days) {
      m.constant_days = days;
      m.constant_rain_days = rain_days;
    }
    if (rain_days >= kStuckRainDays && days > m.stuck_days) {
      m.stuck_days = days;
      m.stuck_first = first;
      m.stuck_last = last;
    }
    first = last + 1;
  }
}

// The smallest change from one level to the next (0 when they never change).
double reading_step(const std::vector<double>& level) {
  double step = 0.0;
  for (std::size_t i = 1; i < level.size(); ++i) {
    const double d = std::fabs(level[i] - level[i - 1]);
    if (d > 0.0 && (step == 0.0 || d < step)) step = d;
  }
  return step;
}

// The largest step of the measured levels that no rain explains (unexplained_at is n when none).
struct unexplained_step {
  double size = 0.0;
  std::size_t at = 0;
  double spreads = 0.0;
};

unexplained_step measure_unexplained_step(const std::vector<level_point>& levels,
                                          const std::vector<double>& level, double floor,
                                          double least_spread) {
  unexplained_step u;
  const std::size_t n = level.size();
  if (n < 2 * kStepWindow) return u;
  // Changes between readings at most kStepReach days apart: across a gap a level may have gone
  // anywhere.
  std::vector<double> change(n - 1), judged, scratch;
  for (std::size_t i = 1; i < n; ++i) {
    change[i - 1] = level[i] - level[i - 1];
    if (levels[i].date - levels[i - 1].date <= kStepReach) judged.push_back(change[i - 1]);
  }
  const double spread = std::max(robust_spread(judged), least_spread);
  for (std::size_t k = kStepWindow; k + kStepWindow <= n; ++k) {
    if (levels[k].date - levels[k - 1].date > kStepReach) continue;
    const double d = change[k - 1];
    const double spreads = spreads_of(d, spread, floor);
    if (!(spreads > u.spreads)) continue;
    const bool rain = levels[k].precip > 0.0 || levels[k - 1].precip > 0.0;
    if (d > 0.0 && rain) continue;
    const double kept = median_of(level, k, k + kStepWindow, scratch) -
                        median_of(level, k - kStepWindow, k, scratch);
    if (!(kept * d > 0.0 && std::fabs(kept) >= std::fabs(d) / 2.0)) continue;
    u = {d, k, spreads};
  }
  return u;
}

}  // namespace

double robust_spread(std::vector<double> v) {
  if (v.empty()) return 0.0;
  const double m = median(v);
  for (double& x : v) x = std::fabs(x - m);
  return 1.4826 * median(v);
}

std::string place_text(const level_point& p, date_form form) {
  if (form == date_form::row) return "row " + std::to_string(p.row);
  const double date = p.date;
  char buf[40];
  // Day serials of the years 1900 to 9999.
  if (form == date_form::calendar && date >= 1.0 && date <= 2958465.0 && date == std::floor(date)) {
    const calendar::civil c =
        calendar::civil_from_days(static_cast<std::int64_t>(date) + calendar::kSerialEpoch);
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(c.y), c.m, c.d);
  } else {
    std::snprintf(buf, sizeof buf, "Date %.10g", date);
  }
  return buf;
}

namespace {

// "8 isolated residuals beyond 20 robust spreads, largest 2.5 m on 2024-05-14 (spikes?)", of
// `what` ("residual" or "level").
finding spikes_finding(const std::vector<level_point>& levels, const record_measures& m,
                       const char* what, date_form form) {
  char spreads[16];
  std::snprintf(spreads, sizeof spreads, "%g", kSpikeSpreads);
  finding f{signal_kind::spikes,
            std::to_string(m.spikes.size()) + " isolated " + what +
                (m.spikes.size() == 1 ? "" : "s") + " beyond " + spreads +
                " robust spreads, largest " + metres(m.spike) + " on " +
                place_text(levels[m.spike_at], form) + " (spikes?)",
            {}};
  for (std::size_t i : m.spikes) f.rows.push_back(levels[i].row);
  return f;
}

finding stuck_finding(const std::vector<level_point>& levels, const record_measures& m,
                      date_form form) {
  char days[32];
  std::snprintf(days, sizeof days, "%.0f", m.stuck_days);
  return {signal_kind::stuck,
          std::string("level constant for ") + days + " days from " +
              place_text(levels[m.stuck_first], form) + " (logger stuck?)",
          {levels[m.stuck_first].row, levels[m.stuck_last].row}};
}

}  // namespace

record_measures measure_record(const std::vector<level_point>& levels, double range) {
  record_measures m;
  std::vector<double> residual;
  residual.reserve(levels.size());
  for (const level_point& p : levels) residual.push_back(p.residual);
  const double floor = kSignalRangeFraction * range;
  measure_step(residual, floor, m);
  measure_spikes(levels, residual, floor, 0.0, m);
  measure_constant(levels, m);
  return m;
}

std::vector<finding> record_findings(const std::vector<level_point>& levels, double range,
                                     date_form form) {
  std::vector<finding> out;
  if (levels.empty()) return out;
  const record_measures m = measure_record(levels, range);
  if (m.step_spreads > kStepSpreads)
    out.push_back({signal_kind::step,
                   "residuals step by " + metres(m.step) + " on " +
                       place_text(levels[m.step_at], form) + " (a datum shift?)",
                   {levels[m.step_at].row}});
  if (!m.spikes.empty()) out.push_back(spikes_finding(levels, m, "residual", form));
  if (m.stuck_days >= kStuckDays) out.push_back(stuck_finding(levels, m, form));
  return out;
}

std::vector<finding> measured_findings(const std::vector<level_point>& levels, double range,
                                       date_form form) {
  std::vector<finding> out;
  if (levels.empty()) return out;
  std::vector<double> level;
  level.reserve(levels.size());
  for (const level_point& p : levels) level.push_back(p.measured);
  const double floor = kSignalRangeFraction * range;
  const double least = reading_step(level);
  const unexplained_step u = measure_unexplained_step(levels, level, floor, least);
  if (u.spreads > kStepSpreads)
    out.push_back({signal_kind::step,
                   "level " + std::string(u.size > 0.0 ? "jumps" : "drops") + " by " +
                       metres(std::fabs(u.size)) + " on " + place_text(levels[u.at], form) +
                       " with no rain to explain it (a datum shift?)",
                   {levels[u.at].row}});
  record_measures m;
  measure_spikes(levels, level, floor, least, m);
  if (!m.spikes.empty()) out.push_back(spikes_finding(levels, m, "level", form));
  measure_constant(levels, m);
  if (m.stuck_days >= kStuckDays) out.push_back(stuck_finding(levels, m, form));
  return out;
}

}  // namespace results
