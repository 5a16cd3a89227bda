// The data of a chart, apart from how it is drawn: axes with their ranges and ticks, and series
// of points already thinned for the plot's pixels. The SVG writer (svg.h) only maps these to
// pixels; every decision about what is drawn is made here, where tests can look at it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace calreport {

// Size of every plot area in pixels (the axes and legend lie around it).
inline constexpr int kPlotWidth = 640;
// The plot area of a wide chart (a series along the Dates, a mark per well): drawn this wide and
// scaled to the width of the page, so it grows with the window.
inline constexpr int kWidePlotWidth = 900;
inline constexpr int kPlotHeight = 220;
// The square plot of a scatter against the 1:1 line.
inline constexpr int kScatterSize = 300;

struct point {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const point&) const = default;
};

struct tick {
  double value = 0.0;
  std::string label;
  bool operator==(const tick&) const = default;
};

struct axis {
  std::string label;  // with its unit, where known
  double min = 0.0;
  double max = 1.0;
  std::vector<tick> ticks;
};

enum class mark {
  line,       // a polyline through the points
  points,     // a dot at each point
  bars,       // a bar from 0 to each point's y
  intervals,  // points in pairs (x, low), (x, high): a vertical bar from low to high
  edges,      // a small triangle at each point, pointing out of the plot: up at the y axis's
              // maximum, down at its minimum (where a bar leaves the plot)
  cells,      // a square of one unit around each point, coloured by its value from -1 to 1
};

struct data_series {
  data_series() = default;
  data_series(std::string n, mark k, std::vector<point> p)
      : name(std::move(n)), kind(k), points(std::move(p)) {}

  std::string name;  // the legend text
  mark kind = mark::line;
  std::vector<point> points;
  double base = 0.0;           // bars: the y they start from
  double bar_width = 0.7;      // bars: their width in x units
  std::vector<double> values;  // cells: one value per point
};

// A part of the plot that leads elsewhere: the band of one x unit about `x`, which names
// `title` on hover and links to `href` (the section of a well on the study-wide charts).
struct chart_link {
  double x = 0.0;
  std::string title;
  std::string href;
};

struct chart {
  std::string id;     // names the chart in the page: "levels", "residuals", ...
  std::string title;  // heading above it
  axis x;
  axis y;
  int width = kPlotWidth;  // of the plot area, pixels
  int height = kPlotHeight;
  bool wide = false;  // scaled to the page's width (width is then kWidePlotWidth)
  std::vector<data_series> series;
  std::vector<chart_link> links;
  std::string note;  // a line under the chart ("" for none)
};

// Pixel column (0 .. columns-1) of x on an axis from min to max.
int pixel_column(double x, double min, double max, int columns);

// Thinning of a series for a plot `columns` pixels wide: of every run of consecutive points that
// fall into the same pixel column, only the first point of least y and the first point of
// greatest y are kept, in the order they occur (one point when they are the same). A line drawn
// through the kept points covers the same pixels as one through all of them, so the shape a
// person sees does not change. Points whose y is not finite are dropped.
//   columns 2 over x 0..4: (0,1) (1,3) (1.5,2) (2,5) (3,4) (4,0)
//     -> column 0: (0,1) (1,3); column 1: (2,5) (4,0)   [(1.5,2) and (3,4) lie between]
std::vector<point> thin_min_max(std::span<const point> points, double min, double max, int columns);

// Thinning of a scatter: the first point of every occupied pixel (columns x rows over the two
// axes) is kept, in the order they occur; later points on the same pixel would be drawn over it.
std::vector<point> thin_pixels(std::span<const point> points, const axis& x, const axis& y,
                               int columns, int rows);

// 10^k for a whole k, the double nearest that decimal: read from its text, which every C library
// rounds correctly, where pow need not, so that bins and ticks fall alike on every platform (a
// range that starts exactly on a bin edge would otherwise get one bin more on one of them).
// Not finite or beyond the doubles' decimal range: pow(10, k).
double power_of_ten(double k);

// A value axis over data from lo to hi: the range widened by 5% of its span on each side (by 1%
// of the value, or 1, for a single value), and ticks at the smallest round step (1, 2 or 5 times
// a power of ten) that puts at most 8 ticks inside it, labelled with the decimals the step needs.
//   lo 0, hi 10  -> range -0.5 .. 10.5, ticks 0 2 4 6 8 10
//   lo 4.2, hi 5.1 -> range 4.155 .. 5.145, ticks 4.2 4.4 4.6 4.8 5.0 ("4.2" .. "5.0")
axis value_axis(std::string label, double lo, double hi);
// The same with the range given exactly (no widening).
std::vector<tick> nice_ticks(double min, double max);

// Dates: the rows' Date values are day serials counted from 1899-12-30 (1 is 1899-12-31,
// 44927 is 2023-01-01) when every row's Month is the calendar month of its Date so read.
bool dates_are_calendar(std::span<const std::int32_t> Date, std::span<const std::int32_t> Month);
// "2023-01-01" for 44927.
std::string calendar_text(std::int32_t serial);
// The calendar month (1 to 12) of a serial.
int calendar_month(std::int32_t serial);

// The Date axis over first .. last (the range widened by half a day on each side). A calendar
// axis has ticks at the first day of months (every 1, 2, 3 or 6 months, or of years every 1, 2,
// 5, ... years) labelled "2023-03" or "2023"; otherwise round Date values.
axis date_axis(std::int32_t first, std::int32_t last, bool calendar);

// A value axis over data from lo to hi that spans at least `least_span`: a narrower range is
// widened about its middle to that span before the usual 5% on each side.
//   lo 0, hi 2e-6, least 1e-3 -> range -0.000549 .. 0.000551 (1e-3 about 1e-6, then 5%)
axis value_axis_spanning(std::string label, double lo, double hi, double least_span);

// A base-10 logarithmic axis over positive data from lo to hi: its values are the logarithms,
// its range whole decades around them, ticks at whole decades (every k-th, at most 8) labelled
// "1E-3", "1E+0", "1E+2".
//   lo 0.002, hi 30 -> range -3 .. 2, ticks 1E-3 1E-2 1E-1 1E+0 1E+1 1E+2
axis log_axis(std::string label, double lo, double hi);

// A plain text form of a chart's data, one item a line, for golden comparison:
//   chart levels "Measured and modelled water levels"
//   x "Date" -0.5 10.5
//   xtick 0 "0"
//   ...
//   series points "measured" 3
//   0 10.52
//   ...
// A bars series whose base or width is not the default says so ("base -3 width 1"); a cells
// series gives each point's value after it; a wide chart says "wide" after its size, and each
// link is a line "link X "TITLE" HREF".
// Numbers are written with up to 9 significant digits.
std::string chart_text(const chart& c);

}  // namespace calreport
