#include "chart_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "calendar.h"

namespace calreport {

namespace {

constexpr int kMaxTicks = 8;

using calendar::civil;
using calendar::civil_of_serial;
using calendar::days_from_civil;
using calendar::kSerialEpoch;
using calendar::serial_of;
// Serials up to 9999-12-31.
const std::int64_t kLastSerial = days_from_civil(9999, 12, 31) - kSerialEpoch;

std::string fixed_text(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Round steps from small to large: 1, 2, 5 times powers of ten, starting below `span` / 100.
double first_step(double span) {
  return power_of_ten(std::floor(std::log10(span / (10.0 * kMaxTicks))));
}

double next_step(double step) {
  const double e = power_of_ten(std::floor(std::log10(step) + 1e-9));
  const double m = step / e;
  if (m < 1.5) return 2.0 * e;
  if (m < 3.5) return 5.0 * e;
  return 10.0 * e;
}

std::int64_t ticks_inside(double min, double max, double step) {
  return static_cast<std::int64_t>(std::floor(max / step + 1e-9) - std::ceil(min / step - 1e-9)) +
         1;
}

}  // namespace

double power_of_ten(double k) {
  if (!std::isfinite(k) || std::fabs(k) > 320.0) return std::pow(10.0, k);
  char buf[16];
  std::snprintf(buf, sizeof buf, "1e%d", static_cast<int>(k));
  return std::strtod(buf, nullptr);
}

int pixel_column(double x, double min, double max, int columns) {
  if (!(max > min)) return 0;
  const double f = (x - min) / (max - min) * columns;
  if (!(f >= 0.0)) return 0;
  if (f >= columns) return columns - 1;
  return static_cast<int>(f);
}

std::vector<point> thin_min_max(std::span<const point> points, double min, double max,
                                int columns) {
  std::vector<point> out;
  std::size_t i = 0;
  while (i < points.size()) {
    if (!std::isfinite(points[i].y) || !std::isfinite(points[i].x)) {
      ++i;
      continue;
    }
    const int col = pixel_column(points[i].x, min, max, columns);
    std::size_t lo = i, hi = i, j = i + 1;
    for (; j < points.size(); ++j) {
      if (!std::isfinite(points[j].y) || !std::isfinite(points[j].x)) continue;
      if (pixel_column(points[j].x, min, max, columns) != col) break;
      if (points[j].y < points[lo].y) lo = j;
      if (points[j].y > points[hi].y) hi = j;
    }
    out.push_back(points[std::min(lo, hi)]);
    if (lo != hi) out.push_back(points[std::max(lo, hi)]);
    i = j;
  }
  return out;
}

std::vector<point> thin_pixels(std::span<const point> points, const axis& x, const axis& y,
                               int columns, int rows) {
  std::vector<point> out;
  std::vector<bool> taken(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  for (const point& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    const auto cx = static_cast<std::size_t>(pixel_column(p.x, x.min, x.max, columns));
    const auto cy = static_cast<std::size_t>(pixel_column(p.y, y.min, y.max, rows));
    const std::size_t cell = cy * static_cast<std::size_t>(columns) + cx;
    if (taken[cell]) continue;
    taken[cell] = true;
    out.push_back(p);
  }
  return out;
}

std::vector<tick> nice_ticks(double min, double max) {
  std::vector<tick> ticks;
  if (!std::isfinite(min) || !std::isfinite(max) || !(max > min)) return ticks;
  double step = first_step(max - min);
  while (ticks_inside(min, max, step) > kMaxTicks) step = next_step(step);
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  const auto first = static_cast<std::int64_t>(std::ceil(min / step - 1e-9));
  const auto last = static_cast<std::int64_t>(std::floor(max / step + 1e-9));
  for (std::int64_t k = first; k <= last; ++k) {
    const double v = k == 0 ? 0.0 : static_cast<double>(k) * step;
    ticks.push_back({v, fixed_text(v, decimals)});
  }
  return ticks;
}

axis value_axis(std::string label, double lo, double hi) {
  axis a;
  a.label = std::move(label);
  if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) {
    lo = 0.0;
    hi = 1.0;
  }
  double pad = 0.05 * (hi - lo);
  if (!(pad > 0.0)) pad = lo != 0.0 ? 0.01 * std::fabs(lo) : 1.0;
  a.min = lo - pad;
  a.max = hi + pad;
  a.ticks = nice_ticks(a.min, a.max);
  return a;
}

axis value_axis_spanning(std::string label, double lo, double hi, double least_span) {
  if (std::isfinite(lo) && std::isfinite(hi) && lo <= hi && hi - lo < least_span) {
    const double mid = 0.5 * (lo + hi);
    lo = mid - 0.5 * least_span;
    hi = mid + 0.5 * least_span;
  }
  return value_axis(std::move(label), lo, hi);
}

axis log_axis(std::string label, double lo, double hi) {
  axis a;
  a.label = std::move(label);
  if (!(lo > 0.0) || !(hi >= lo) || !std::isfinite(hi)) {
    lo = 1.0;
    hi = 10.0;
  }
  a.min = std::floor(std::log10(lo) + 1e-9);
  a.max = std::ceil(std::log10(hi) - 1e-9);
  if (a.max <= a.min) a.max = a.min + 1.0;
  const auto decades = static_cast<std::int64_t>(a.max - a.min);
  const std::int64_t every = (decades + kMaxTicks - 1) / kMaxTicks;
  for (auto k = static_cast<std::int64_t>(a.min); k <= static_cast<std::int64_t>(a.max); ++k) {
    if ((k - static_cast<std::int64_t>(a.min)) % every != 0) continue;
    char buf[32];
    std::snprintf(buf, sizeof buf, "1E%+03lld", static_cast<long long>(k));
    a.ticks.push_back({static_cast<double>(k), buf});
  }
  return a;
}

bool dates_are_calendar(std::span<const std::int32_t> Date, std::span<const std::int32_t> Month) {
  if (Date.empty() || Date.size() != Month.size()) return false;
  for (std::size_t t = 0; t < Date.size(); ++t) {
    if (Date[t] < 1 || Date[t] > kLastSerial) return false;
    if (calendar_month(Date[t]) != Month[t]) return false;
  }
  return true;
}

std::string calendar_text(std::int32_t serial) {
  const civil c = civil_of_serial(serial);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(c.y), c.m, c.d);
  return buf;
}

int calendar_month(std::int32_t serial) { return civil_of_serial(serial).m; }

axis date_axis(std::int32_t first, std::int32_t last, bool calendar) {
  axis a;
  a.min = first - 0.5;
  a.max = last + 0.5;
  if (!calendar) {
    a.label = "Date";
    a.ticks = nice_ticks(a.min, a.max);
    return a;
  }
  a.label = "Date (calendar day)";
  const civil c0 = civil_of_serial(first);
  const civil c1 = civil_of_serial(last);
  const std::int64_t months = (c1.y - c0.y) * 12 + (c1.m - c0.m) + 1;
  auto month_ticks = [&](int step) {
    std::vector<tick> ticks;
    std::int64_t y = c0.y;
    int m = c0.m;
    for (std::int64_t k = 0; k <= months; ++k) {
      if ((m - 1) % step == 0) {
        const auto s = static_cast<double>(serial_of(y, m, 1));
        if (s >= a.min && s <= a.max) {
          char buf[32];
          if (step == 12)
            std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(y));
          else
            std::snprintf(buf, sizeof buf, "%04lld-%02d", static_cast<long long>(y), m);
          ticks.push_back({s, buf});
        }
      }
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
    return ticks;
  };
  for (int step : {1, 2, 3, 6, 12}) {
    a.ticks = month_ticks(step);
    if (a.ticks.size() <= kMaxTicks) return a;
  }
  // Several years per tick: round year steps over the years' first days.
  for (std::int64_t step = 2;;
       step = static_cast<std::int64_t>(next_step(static_cast<double>(step)))) {
    a.ticks.clear();
    for (std::int64_t y = c0.y; y <= c1.y + 1; ++y) {
      if (y % step != 0) continue;
      const auto s = static_cast<double>(serial_of(y, 1, 1));
      if (s >= a.min && s <= a.max) a.ticks.push_back({s, std::to_string(y)});
    }
    if (a.ticks.size() <= kMaxTicks) return a;
  }
}

std::string chart_text(const chart& c) {
  auto num = [](double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return std::string(buf);
  };
  std::string out = "chart " + c.id + " \"" + c.title + "\" " + std::to_string(c.width) + "x" +
                    std::to_string(c.height) + (c.wide ? " wide" : "") + "\n";
  for (const auto* ax : {&c.x, &c.y}) {
    const char* name = ax == &c.x ? "x" : "y";
    out += std::string(name) + " \"" + ax->label + "\" " + num(ax->min) + " " + num(ax->max) + "\n";
    for (const tick& t : ax->ticks)
      out += std::string(name) + "tick " + num(t.value) + " \"" + t.label + "\"\n";
  }
  static const char* const kKinds[] = {"line", "points", "bars", "intervals", "edges", "cells"};
  for (const data_series& s : c.series) {
    out += std::string("series ") + kKinds[static_cast<int>(s.kind)] + " \"" + s.name + "\" " +
           std::to_string(s.points.size());
    if (s.kind == mark::bars && (s.base != 0.0 || s.bar_width != 0.7))
      out += " base " + num(s.base) + " width " + num(s.bar_width);
    out += "\n";
    for (std::size_t i = 0; i < s.points.size(); ++i) {
      out += num(s.points[i].x) + " " + num(s.points[i].y);
      if (s.kind == mark::cells && i < s.values.size()) out += " " + num(s.values[i]);
      out += "\n";
    }
  }
  for (const chart_link& l : c.links)
    out += "link " + num(l.x) + " \"" + l.title + "\" " + l.href + "\n";
  if (!c.note.empty()) out += "note \"" + c.note + "\"\n";
  return out;
}

}  // namespace calreport
