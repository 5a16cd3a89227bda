// Signals of a spoilt level record or an unfinished fit: the faults a person must look at in a
// well that the fit measures alone call calibrated. A model with one decline value per month run
// absorbs almost any record, so a datum shift, logger glitches or a stuck logger leave the RMSE
// small; they show in the shape of the residuals and the measured levels instead.
//
// Each signal works on the well's levels of non-zero weight in row order (a level of weight
// zero, such as a missing reading, is left out, and its neighbours count as neighbours), and
// each fires only far beyond what sound wells show; the thresholds below were chosen from
// measurement (see the README's verdict section for the figures and their sources).
//
//   step      the largest difference between the median residual of the kStepWindow rows
//             after a row and that of the kStepWindow rows before it is more than
//             kStepSpreads robust spreads of the residuals: "residuals step by 1.48 m on
//             2021-08-14 (a datum shift?)"
//   spikes    residuals that stand out from the median of their kSpikeNeighbours neighbours on
//             each side by more than kSpikeSpreads robust spreads of such differences, while the
//             neighbours before and after agree with each other (a step is no spike):
//             "8 isolated residuals beyond 20 robust spreads, largest 2.44 m on 2020-03-02
//             (spikes?)"
//   stuck     a run of identical measured levels over at least kStuckDays days that holds at
//             least kStuckRainDays days with Precip: "level constant for 457 days from
//             2021-02-03 (logger stuck?)"
//
// A robust spread is 1.4826 times the median absolute deviation from the median (the standard
// deviation, for normal errors). A difference smaller than kSignalRangeFraction of the measured
// range is never a fault, whatever the spread: an exact fit has spreads at the rounding of its
// files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace results {

inline constexpr std::size_t kStepWindow = 10;
inline constexpr double kStepSpreads = 20.0;
inline constexpr std::size_t kSpikeNeighbours = 3;
inline constexpr double kSpikeSpreads = 20.0;
inline constexpr double kStuckDays = 60.0;
inline constexpr std::int64_t kStuckRainDays = 5;
inline constexpr double kSignalRangeFraction = 0.01;

// One level of the well: its row of the case (from 1), the row's Date and Precip, and the
// measured level with its residual (measured - modelled).
struct level_point {
  std::int64_t row = 0;
  double date = 0.0;
  double precip = 0.0;
  double measured = 0.0;
  double residual = 0.0;
};

enum class signal_kind { step, spikes, stuck, bounds, not_converged };

// A signal that fired: its words for the reason and the rows it concerns (from 1; 0 when it
// concerns no rows): the first row after a step, each spike's row, a stuck stretch's first and
// last row.
struct finding {
  signal_kind kind;
  std::string text;
  std::vector<std::int64_t> rows;
};

// 1.4826 times the median absolute deviation of `v` from its median; 0 for an empty `v`.
double robust_spread(std::vector<double> v);

// The signals of the levels (in row order), each at most once, in the order step, spikes,
// stuck. `range` is the measured range of the levels. A reason names a row by its Date: as a
// calendar date when `calendar_dates` (Date is a day serial counted from 1899-12-30, as
// spreadsheets count: 44927 is "2023-01-01"), else as "Date 44927".
std::vector<finding> record_findings(const std::vector<level_point>& levels, double range,
                                     bool calendar_dates);

// "2023-01-01" for 44927 with `calendar_dates`, "Date 44927" without (or outside the years
// 1900 to 9999).
std::string date_text(double date, bool calendar_dates);

}  // namespace results
