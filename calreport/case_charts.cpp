#include "case_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace calreport {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct range {
  double lo = kInf;
  double hi = -kInf;
  void add(double v) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  bool empty() const { return lo > hi; }
};

std::string short_number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

bool calendar_of(const case_report& c) { return dates_are_calendar(c.Date, c.Month); }

// Over the least and greatest Date: the rows are in Date order in every study the driver
// calibrates, but a hand-made series need not be.
axis case_date_axis(const case_report& c) {
  const auto [first, last] = std::minmax_element(c.Date.begin(), c.Date.end());
  return date_axis(*first, *last, calendar_of(c));
}

std::vector<point> along_date(const case_report& c, const std::vector<float>& values) {
  std::vector<point> pts;
  pts.reserve(values.size());
  for (std::size_t t = 0; t < values.size() && t < c.Date.size(); ++t)
    pts.push_back({static_cast<double>(c.Date[t]), static_cast<double>(values[t])});
  return pts;
}

chart levels_chart(const case_report& c) {
  chart ch;
  ch.id = "levels";
  ch.title = "Water levels: measured and modelled";
  ch.x = case_date_axis(c);
  range r;
  for (float v : c.measured) r.add(v);
  for (float v : c.modelled) r.add(v);
  ch.y = value_axis("Water level", r.empty() ? 0.0 : r.lo, r.empty() ? 1.0 : r.hi);
  ch.series.push_back({"measured", mark::points,
                       thin_min_max(along_date(c, c.measured), ch.x.min, ch.x.max, ch.width)});
  if (!c.modelled.empty())
    ch.series.push_back({"modelled", mark::line,
                         thin_min_max(along_date(c, c.modelled), ch.x.min, ch.x.max, ch.width)});
  else
    ch.note = "No modelled levels: " + std::string(status_text(c.status)) + ".";
  return ch;
}

chart residuals_chart(const case_report& c) {
  chart ch;
  ch.id = "residuals";
  ch.title = "Residuals of the water levels";
  ch.x = case_date_axis(c);
  range r;
  r.add(0.0);
  for (float v : c.residual) r.add(v);
  ch.y = value_axis("Residual (measured - modelled)", r.lo, r.hi);
  ch.series.push_back({"zero", mark::line, {{ch.x.min, 0.0}, {ch.x.max, 0.0}}});
  ch.series.push_back({"residual", mark::points,
                       thin_min_max(along_date(c, c.residual), ch.x.min, ch.x.max, ch.width)});
  return ch;
}

chart periods_chart(const case_report& c) {
  chart ch;
  ch.id = "periods";
  ch.title = "Period observations: modelled against measured";
  ch.width = kScatterSize;
  ch.height = kScatterSize;
  range r;
  bool all_zero_weight = true;
  for (const period_result& p : c.periods) {
    r.add(p.measured);
    r.add(p.modelled);
    if (p.weight != 0.0f) all_zero_weight = false;
  }
  ch.x = value_axis("Measured period sum", r.lo, r.hi);
  ch.y = value_axis("Modelled period sum", r.lo, r.hi);
  ch.series.push_back({"1:1", mark::line, {{ch.x.min, ch.x.min}, {ch.x.max, ch.x.max}}});
  std::vector<point> pts;
  for (const period_result& p : c.periods)
    pts.push_back({static_cast<double>(p.measured), static_cast<double>(p.modelled)});
  ch.series.push_back({"period", mark::points, thin_pixels(pts, ch.x, ch.y, ch.width, ch.height)});
  ch.note = std::to_string(c.periods.size()) + (c.periods.size() == 1 ? " period" : " periods");
  if (all_zero_weight) ch.note += "; their weight is 0, so they do not enter phi";
  return ch;
}

// Labels of run ticks: every k-th run so that at most about 12 are written.
std::vector<tick> run_ticks(const case_report& c, std::int32_t count,
                            const std::vector<std::string>& names) {
  std::vector<tick> ticks;
  const std::int32_t every = std::max<std::int32_t>(1, (count + 11) / 12);
  for (std::int32_t m = 1; m <= count; ++m) {
    if ((m - 1) % every != 0) continue;
    ticks.push_back({static_cast<double>(m), m <= static_cast<std::int32_t>(names.size())
                                                 ? names[static_cast<std::size_t>(m - 1)]
                                                 : dm_label(c, m)});
  }
  return ticks;
}

chart dm_chart(const case_report& c) {
  chart ch;
  ch.id = "dm";
  ch.title = "DM values by month run";
  const std::int32_t ndm =
      std::min<std::int32_t>(c.ndm, static_cast<std::int32_t>(c.parameters.size()));
  ch.x.label = calendar_of(c) ? "Month run (first month)" : "Month run";
  ch.x.min = 0.5;
  ch.x.max = ndm + 0.5;
  ch.x.ticks = run_ticks(c, ndm, {});
  range values, limits;
  data_series dm{"DM value", mark::points, {}};
  data_series ci{"95% confidence limits", mark::intervals, {}};
  for (std::int32_t m = 1; m <= ndm; ++m) {
    const parameter_result& p = c.parameters[static_cast<std::size_t>(m - 1)];
    dm.points.push_back({static_cast<double>(m), static_cast<double>(p.value)});
    values.add(p.value);
    if (p.has_limits) {
      ci.points.push_back({static_cast<double>(m), static_cast<double>(p.lower)});
      ci.points.push_back({static_cast<double>(m), static_cast<double>(p.upper)});
      limits.add(p.lower);
      limits.add(p.upper);
    }
  }
  // Limits far wider than the values would squeeze the values into a line: the axis then
  // follows the values, and the limits are cut at the plot's edge.
  range shown = values;
  bool cut = false;
  if (!limits.empty() && !values.empty()) {
    const double span = std::max(values.hi - values.lo, 1e-3 * std::fabs(values.hi));
    if (limits.lo < values.lo - 2 * span || limits.hi > values.hi + 2 * span) cut = true;
    shown.add(std::max(limits.lo, values.lo - 2 * span));
    shown.add(std::min(limits.hi, values.hi + 2 * span));
  }
  ch.y = value_axis("DM value (decline per row)", values.empty() ? 0.0 : shown.lo,
                    values.empty() ? 1.0 : shown.hi);
  const bool any_limits = !ci.points.empty();
  ch.series.push_back(std::move(dm));
  if (any_limits) ch.series.push_back(std::move(ci));
  if (static_cast<std::size_t>(c.ndm) < c.parameters.size()) {
    const parameter_result& b = c.parameters[static_cast<std::size_t>(c.ndm)];
    ch.note = b.name + " = " + short_number(b.value);
    if (b.has_limits)
      ch.note += " (95% limits " + short_number(b.lower) + " to " + short_number(b.upper) + ")";
  }
  if (!any_limits && !c.parameters.empty()) {
    if (!ch.note.empty()) ch.note += "; ";
    ch.note += "the run record gives no confidence limits";
  }
  if (cut) {
    if (!ch.note.empty()) ch.note += "; ";
    ch.note += "limits beyond the plot are cut at its edge";
  }
  return ch;
}

chart sensitivity_chart(const case_report& c) {
  chart ch;
  ch.id = "sensitivity";
  ch.title = "Relative sensitivities";
  const auto n = static_cast<std::int32_t>(c.parameters.size());
  ch.x.label = "Parameter";
  ch.x.min = 0.5;
  ch.x.max = n + 0.5;
  std::vector<std::string> names;
  for (std::int32_t m = 1; m <= n; ++m)
    names.push_back(m <= c.ndm ? dm_label(c, m)
                               : c.parameters[static_cast<std::size_t>(m - 1)].name);
  ch.x.ticks = run_ticks(c, n, names);
  if (n > c.ndm) ch.x.ticks.push_back({static_cast<double>(n), names.back()});
  std::sort(ch.x.ticks.begin(), ch.x.ticks.end(),
            [](const tick& a, const tick& b) { return a.value < b.value; });
  ch.x.ticks.erase(std::unique(ch.x.ticks.begin(), ch.x.ticks.end()), ch.x.ticks.end());
  range r;
  r.add(0.0);
  data_series bars{"relative sensitivity", mark::bars, {}};
  for (std::int32_t m = 1; m <= n; ++m) {
    const parameter_result& p = c.parameters[static_cast<std::size_t>(m - 1)];
    if (!p.has_sensitivity) continue;
    bars.points.push_back({static_cast<double>(m), static_cast<double>(p.relative_sensitivity)});
    r.add(p.relative_sensitivity);
  }
  ch.y = value_axis("Relative sensitivity", r.lo, r.hi);
  ch.series.push_back(std::move(bars));
  return ch;
}

}  // namespace

std::vector<month_run> month_runs(const std::vector<std::int32_t>& Month,
                                  const std::vector<std::int32_t>& Date) {
  std::vector<month_run> runs;
  for (std::size_t t = 0; t < Month.size() && t < Date.size(); ++t) {
    if (runs.empty() || Month[t] != runs.back().Month)
      runs.push_back({static_cast<std::int32_t>(t), 0, Month[t], Date[t]});
    ++runs.back().rows;
  }
  return runs;
}

std::string dm_label(const case_report& c, std::int32_t m) {
  const std::vector<month_run> runs = month_runs(c.Month, c.Date);
  if (static_cast<std::int32_t>(runs.size()) != c.ndm || m < 1 || m > c.ndm)
    return "DM " + std::to_string(m);
  const month_run& r = runs[static_cast<std::size_t>(m - 1)];
  if (calendar_of(c)) return calendar_text(r.Date).substr(0, 7);
  return "run " + std::to_string(m) + " (Month " + std::to_string(r.Month) + ")";
}

std::vector<chart> case_charts(const case_report& c) {
  std::vector<chart> charts;
  if (c.nrow <= 0 || c.Date.empty()) return charts;
  charts.push_back(levels_chart(c));
  if (!c.residual.empty()) charts.push_back(residuals_chart(c));
  if (!c.periods.empty()) charts.push_back(periods_chart(c));
  if (!c.parameters.empty()) charts.push_back(dm_chart(c));
  const bool any_sensitivity =
      std::any_of(c.parameters.begin(), c.parameters.end(),
                  [](const parameter_result& p) { return p.has_sensitivity; });
  if (any_sensitivity) charts.push_back(sensitivity_chart(c));
  return charts;
}

}  // namespace calreport
