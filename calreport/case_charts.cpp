#include "case_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "well_measures.h"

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

// The places the verdict's signals point at (a step, each spike, a stuck stretch's first and
// last row), as vertical bars over the whole height of `y`; nothing for a well without them.
void add_fault_marks(const case_report& c, const axis& y, chart& ch) {
  data_series marks{"to check", mark::intervals, {}};
  for (const results::finding& f : c.outcome.findings)
    for (std::int64_t row : f.rows) {
      if (row < 1 || row > static_cast<std::int64_t>(c.Date.size())) continue;
      const double x = static_cast<double>(c.Date[static_cast<std::size_t>(row - 1)]);
      marks.points.push_back({x, y.min});
      marks.points.push_back({x, y.max});
    }
  if (!marks.points.empty()) ch.series.push_back(std::move(marks));
}

chart levels_chart(const case_report& c, const units& u) {
  chart ch;
  ch.id = "levels";
  ch.title = "Water levels: measured and modelled";
  ch.wide = true;
  ch.width = kWidePlotWidth;
  ch.x = case_date_axis(c);
  range r;
  for (float v : c.measured) r.add(v);
  for (float v : c.modelled) r.add(v);
  ch.y =
      value_axis("Water level (" + u.level + ")", r.empty() ? 0.0 : r.lo, r.empty() ? 1.0 : r.hi);
  ch.series.push_back({"measured", mark::points,
                       thin_min_max(along_date(c, c.measured), ch.x.min, ch.x.max, ch.width)});
  if (!c.modelled.empty())
    ch.series.push_back({"modelled", mark::line,
                         thin_min_max(along_date(c, c.modelled), ch.x.min, ch.x.max, ch.width)});
  else
    ch.note = "No modelled levels: " + std::string(status_text(c.status)) + ".";
  add_fault_marks(c, ch.y, ch);
  return ch;
}

chart residuals_chart(const case_report& c, const units& u) {
  chart ch;
  ch.id = "residuals";
  ch.title = "Residuals of the water levels";
  ch.wide = true;
  ch.width = kWidePlotWidth;
  ch.x = case_date_axis(c);
  range r;
  r.add(0.0);
  double largest = 0.0;
  for (float v : c.residual) {
    r.add(v);
    if (std::isfinite(v)) largest = std::max(largest, std::fabs(static_cast<double>(v)));
  }
  ch.y = value_axis_spanning("Residual, measured - modelled (" + u.level + ")", r.lo, r.hi,
                             u.least_span);
  ch.series.push_back({"zero", mark::line, {{ch.x.min, 0.0}, {ch.x.max, 0.0}}});
  ch.series.push_back({"residual", mark::points,
                       thin_min_max(along_date(c, c.residual), ch.x.min, ch.x.max, ch.width)});
  add_fault_marks(c, ch.y, ch);
  if (largest < u.least_span)
    ch.note = "Every residual is smaller than " + u.least_span_text + " (largest " +
              short_number(largest) + " " + u.level + "): the axis spans " + u.least_span_text +
              ".";
  return ch;
}

chart histogram_chart(const case_report& c, const units& u) {
  chart ch;
  ch.id = "histogram";
  ch.title = "Histogram of the level residuals";
  ch.width = kScatterSize;
  const histogram_bins h = histogram_of(c.residual, u.least_span);
  const double last = h.first + h.width * static_cast<double>(h.count.size());
  ch.x.label = "Residual (" + u.level + ")";
  ch.x.min = h.first;
  ch.x.max = last;
  ch.x.ticks = nice_ticks(h.first, last);
  std::int32_t most = 0;
  data_series bars{"rows", mark::bars, {}};
  bars.bar_width = h.width;
  for (std::size_t k = 0; k < h.count.size(); ++k) {
    most = std::max(most, h.count[k]);
    if (h.count[k] > 0)
      bars.points.push_back(
          {h.first + (static_cast<double>(k) + 0.5) * h.width, static_cast<double>(h.count[k])});
  }
  ch.y = value_axis("Rows", 0.0, most);
  ch.y.min = 0.0;
  ch.y.ticks = nice_ticks(0.0, ch.y.max);
  ch.series.push_back(std::move(bars));
  ch.note = "Bins of " + short_number(h.width) + " " + u.level + ".";
  return ch;
}

chart periods_chart(const case_report& c) {
  const std::string unit = " (Precip unit)";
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
  ch.x = value_axis("Measured period sum" + unit, r.lo, r.hi);
  ch.y = value_axis("Modelled period sum" + unit, r.lo, r.hi);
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
std::vector<tick> run_ticks(std::int32_t count, const std::vector<std::string>& names) {
  std::vector<tick> ticks;
  const std::int32_t every = std::max<std::int32_t>(1, (count + 11) / 12);
  for (std::int32_t m = 1; m <= count; ++m) {
    if ((m - 1) % every != 0) continue;
    ticks.push_back({static_cast<double>(m), m <= static_cast<std::int32_t>(names.size())
                                                 ? names[static_cast<std::size_t>(m - 1)]
                                                 : "DM " + std::to_string(m)});
  }
  return ticks;
}

chart dm_chart(const case_report& c, const units& u) {
  chart ch;
  ch.id = "dm";
  ch.title = "DM values by month run";
  const std::int32_t ndm =
      std::min<std::int32_t>(c.ndm, static_cast<std::int32_t>(c.parameters.size()));
  ch.x.label = calendar_of(c) ? "Month run (first month)" : "Month run";
  ch.x.min = 0.5;
  ch.x.max = ndm + 0.5;
  ch.x.ticks = run_ticks(ndm, dm_labels(c));
  range values, limits;
  data_series dm{"DM value", mark::points, {}};
  data_series ci{"95% confidence limits", mark::intervals, {}};
  data_series bound{"on a bound", mark::points, {}};
  for (std::int32_t m = 1; m <= ndm; ++m) {
    const parameter_result& p = c.parameters[static_cast<std::size_t>(m - 1)];
    dm.points.push_back({static_cast<double>(m), static_cast<double>(p.value)});
    if (p.bound != bound_side::none)
      bound.points.push_back({static_cast<double>(m), static_cast<double>(p.value)});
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
  ch.y = value_axis("DM value (" + u.dm() + ")", values.empty() ? 0.0 : shown.lo,
                    values.empty() ? 1.0 : shown.hi);
  const bool any_limits = !ci.points.empty();
  std::vector<point> edges = clip_intervals(ci.points, ch.y);
  const std::size_t on_bound = bound.points.size();
  ch.series.push_back(std::move(dm));
  if (any_limits) ch.series.push_back(std::move(ci));
  if (on_bound > 0) ch.series.push_back(std::move(bound));
  if (!edges.empty()) ch.series.push_back({"limit beyond the plot", mark::edges, std::move(edges)});
  if (static_cast<std::size_t>(c.ndm) < c.parameters.size()) {
    const parameter_result& b = c.parameters[static_cast<std::size_t>(c.ndm)];
    ch.note = b.name + " = " + short_number(b.value) + " " + u.beta();
    if (b.has_limits)
      ch.note += " (95% limits " + short_number(b.lower) + " to " + short_number(b.upper) + ")";
    if (b.bound != bound_side::none)
      ch.note += b.bound == bound_side::lower ? ", on its lower bound" : ", on its upper bound";
  }
  if (on_bound > 0) {
    if (!ch.note.empty()) ch.note += "; ";
    ch.note += std::to_string(on_bound) + (on_bound == 1 ? " DM value" : " DM values") +
               " on a bound of case.pst";
  }
  if (!any_limits && !c.parameters.empty()) {
    if (!ch.note.empty()) ch.note += "; ";
    ch.note += "the run record gives no confidence limits";
  }
  if (cut) {
    if (!ch.note.empty()) ch.note += "; ";
    ch.note += "limits beyond the plot are cut at its edge, marked by a triangle";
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
  const std::vector<std::string> labels = dm_labels(c);
  std::vector<std::string> names;
  for (std::int32_t m = 1; m <= n; ++m)
    names.push_back(m <= c.ndm ? labels[static_cast<std::size_t>(m - 1)]
                               : c.parameters[static_cast<std::size_t>(m - 1)].name);
  ch.x.ticks = run_ticks(n, names);
  if (n > c.ndm) ch.x.ticks.push_back({static_cast<double>(n), names.back()});
  std::sort(ch.x.ticks.begin(), ch.x.ticks.end(),
            [](const tick& a, const tick& b) { return a.value < b.value; });
  ch.x.ticks.erase(std::unique(ch.x.ticks.begin(), ch.x.ticks.end()), ch.x.ticks.end());
  // Relative sensitivities span decades (beta's is often a hundred times a DM value's): the
  // axis is logarithmic, so every bar can be read.
  range r;
  std::int32_t zero = 0;
  for (const parameter_result& p : c.parameters) {
    if (!p.has_sensitivity) continue;
    const double v = std::fabs(static_cast<double>(p.relative_sensitivity));
    if (v > 0.0 && std::isfinite(v))
      r.add(v);
    else
      ++zero;
  }
  ch.y =
      log_axis("Relative sensitivity (log scale)", r.empty() ? 1.0 : r.lo, r.empty() ? 10.0 : r.hi);
  data_series bars{"relative sensitivity", mark::bars, {}};
  bars.base = ch.y.min;
  for (std::int32_t m = 1; m <= n; ++m) {
    const parameter_result& p = c.parameters[static_cast<std::size_t>(m - 1)];
    const double v = std::fabs(static_cast<double>(p.relative_sensitivity));
    if (!p.has_sensitivity || !(v > 0.0) || !std::isfinite(v)) continue;
    bars.points.push_back({static_cast<double>(m), std::log10(v)});
  }
  ch.series.push_back(std::move(bars));
  if (zero > 0)
    ch.note = std::to_string(zero) + (zero == 1 ? " parameter has" : " parameters have") +
              " a sensitivity of 0 (or one that is not a number), not drawn.";
  return ch;
}

chart correlation_chart(const case_report& c) {
  const correlation_matrix& m = c.correlation;
  const std::size_t n = m.names.size();
  chart ch;
  ch.id = "correlation";
  ch.title = "Parameter correlations";
  ch.width = kScatterSize;
  ch.height = kScatterSize;
  ch.x.label = "Parameter";
  ch.y.label = "Parameter";
  ch.x.min = ch.y.min = 0.5;
  ch.x.max = ch.y.max = static_cast<double>(n) + 0.5;
  // Row r is drawn from the top: at y = n - r.
  const std::size_t every = std::max<std::size_t>(1, (n + 9) / 10);
  const std::vector<std::string> labels = dm_labels(c);
  auto label = [&](std::size_t k) {
    const std::string& name = m.names[k];
    for (std::size_t p = 0; p < c.parameters.size() && p < labels.size(); ++p)
      if (c.parameters[p].name == name) return labels[p];
    return name;
  };
  for (std::size_t k = 0; k < n; k += every) {
    ch.x.ticks.push_back({static_cast<double>(k + 1), label(k)});
    ch.y.ticks.insert(ch.y.ticks.begin(), {static_cast<double>(n - k), label(k)});
  }
  data_series cells{"correlation: blue -1, white 0, red +1", mark::cells, {}};
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t k = 0; k < n; ++k) {
      cells.points.push_back({static_cast<double>(k + 1), static_cast<double>(n - r)});
      cells.values.push_back(m.at(r, k));
    }
  ch.series.push_back(std::move(cells));
  const strongest_correlation s = strongest_of(c);
  if (s.known)
    ch.note = "Strongest: " + s.first + " and " + s.second + ", " + short_number(s.value) + ".";
  if (!c.eigenvalues.empty()) ch.note += (ch.note.empty() ? "" : " ") + eigen_note(c.eigenvalues);
  return ch;
}

}  // namespace

std::string eigen_note(const std::vector<double>& eigenvalues) {
  if (eigenvalues.empty()) return "";
  const auto [lo, hi] = std::minmax_element(eigenvalues.begin(), eigenvalues.end());
  std::string s =
      "Eigenvalues of the covariance matrix from " + short_number(*lo) + " to " + short_number(*hi);
  if (*lo > 0.0) s += " (ratio " + short_number(*hi / *lo) + ")";
  return s + ".";
}

histogram_bins histogram_of(const std::vector<float>& values, double least_span) {
  std::vector<double> finite;
  finite.reserve(values.size());
  for (float v : values)
    if (std::isfinite(v)) finite.push_back(v);
  std::sort(finite.begin(), finite.end());
  double lo = finite.empty() ? 0.0 : finite.front(), hi = finite.empty() ? 0.0 : finite.back();
  if (hi - lo < least_span) {
    const double mid = 0.5 * (lo + hi);
    lo = mid - 0.5 * least_span;
    hi = mid + 0.5 * least_span;
  }
  auto bins = [&](double w) {
    return static_cast<std::int64_t>(std::floor(hi / w) - std::floor(lo / w)) + 1;
  };
  // The Freedman-Diaconis width, 2 IQR / cbrt(n), from the quartiles of the sorted values (by
  // linear interpolation); without a spread between the quartiles, a dozenth of the range.
  auto quantile = [&finite](double q) {
    const double at = q * static_cast<double>(finite.size() - 1);
    const auto k = static_cast<std::size_t>(at);
    const double rest = at - static_cast<double>(k);
    return k + 1 < finite.size() ? finite[k] + rest * (finite[k + 1] - finite[k]) : finite[k];
  };
  double wanted = (hi - lo) / static_cast<double>(kLeastBins);
  if (finite.size() >= 2) {
    const double iqr = quantile(0.75) - quantile(0.25);
    if (iqr > 0.0) wanted = 2.0 * iqr / std::cbrt(static_cast<double>(finite.size()));
  }
  // The round steps 1, 2, 5 times a power of ten: the largest one not above the wanted width,
  // then larger while there are too many bins, smaller while there are too few.
  std::vector<double> steps;
  const int top = static_cast<int>(std::floor(std::log10(hi - lo)));
  for (int e = top - 12; e <= top + 2; ++e)
    for (double m : {1.0, 2.0, 5.0}) steps.push_back(m * power_of_ten(e));
  std::size_t k = 0;
  while (k + 1 < steps.size() && steps[k + 1] <= wanted) ++k;
  while (k + 1 < steps.size() && bins(steps[k]) > kMostBins) ++k;
  while (k > 0 && bins(steps[k]) < kLeastBins && bins(steps[k - 1]) <= kMostBins) --k;
  const double step = steps[k];
  histogram_bins h;
  h.width = step;
  const double first = std::floor(lo / step);
  h.first = first * step;
  h.count.assign(static_cast<std::size_t>(bins(step)), 0);
  for (double v : finite) {
    auto b = static_cast<std::int64_t>(std::floor(v / step) - first);
    b = std::clamp<std::int64_t>(b, 0, static_cast<std::int64_t>(h.count.size()) - 1);
    ++h.count[static_cast<std::size_t>(b)];
  }
  return h;
}

std::vector<correlated_pair> strongest_pairs(const correlation_matrix& m, std::size_t most) {
  struct entry {
    double strength;
    std::size_t order;  // in the matrix, row by row above the diagonal
    std::size_t r, k;
  };
  std::vector<entry> pairs;
  const std::size_t n = m.names.size();
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t k = r + 1; k < n; ++k)
      pairs.push_back({std::fabs(m.at(r, k)), pairs.size(), r, k});
  const std::size_t kept = std::min(most, pairs.size());
  std::partial_sort(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(kept), pairs.end(),
                    [](const entry& a, const entry& b) {
                      return a.strength != b.strength ? a.strength > b.strength : a.order < b.order;
                    });
  std::vector<correlated_pair> out;
  for (std::size_t i = 0; i < kept; ++i)
    out.push_back({m.names[pairs[i].r], m.names[pairs[i].k], m.at(pairs[i].r, pairs[i].k)});
  return out;
}

std::vector<point> clip_intervals(std::vector<point>& intervals, const axis& y) {
  std::vector<point> edges;
  for (point& p : intervals) {
    if (p.y > y.max) {
      p.y = y.max;
      edges.push_back(p);
    } else if (p.y < y.min) {
      p.y = y.min;
      edges.push_back(p);
    }
  }
  return edges;
}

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

std::vector<std::string> dm_labels(const case_report& c) {
  std::vector<std::string> labels;
  const std::vector<month_run> runs = month_runs(c.Month, c.Date);
  const bool matched = static_cast<std::int32_t>(runs.size()) == c.ndm;
  const bool calendar = matched && calendar_of(c);
  for (std::int32_t m = 1; m <= c.ndm; ++m) {
    const month_run* r = matched ? &runs[static_cast<std::size_t>(m - 1)] : nullptr;
    if (!r)
      labels.push_back("DM " + std::to_string(m));
    else if (calendar)
      labels.push_back(calendar_text(r->Date).substr(0, 7));
    else
      labels.push_back("run " + std::to_string(m) + " (Month " + std::to_string(r->Month) + ")");
  }
  return labels;
}

std::string dm_label(const case_report& c, std::int32_t m) {
  if (m < 1 || m > c.ndm) return "DM " + std::to_string(m);
  return dm_labels(c)[static_cast<std::size_t>(m - 1)];
}

std::vector<chart> case_charts(const case_report& c, const units& u) {
  std::vector<chart> charts;
  if (c.nrow <= 0 || c.Date.empty()) return charts;
  charts.push_back(levels_chart(c, u));
  if (!c.residual.empty()) {
    charts.push_back(residuals_chart(c, u));
    charts.push_back(histogram_chart(c, u));
  }
  if (!c.periods.empty()) charts.push_back(periods_chart(c));
  if (!c.parameters.empty()) charts.push_back(dm_chart(c, u));
  const bool any_sensitivity =
      std::any_of(c.parameters.begin(), c.parameters.end(),
                  [](const parameter_result& p) { return p.has_sensitivity; });
  if (any_sensitivity) charts.push_back(sensitivity_chart(c));
  if (c.correlation.names.size() >= 2 && c.correlation.names.size() <= kMostHeatMapParameters)
    charts.push_back(correlation_chart(c));
  return charts;
}

}  // namespace calreport
