// The lines a person follows a calibration by, written to standard error so that the console
// transcript on standard output stays as it is: one line when a well starts, one when it ends,
// and a closing summary of the verdicts. The driver and the cluster runs write the same lines.
//
//   [4/30] G01/W04: 7186 observations, 121 parameters
//   [4/30] G01/W04: poor fit (RMSE of levels 3567 against a measured range of 2.373) in 12 s,
//          234 model runs, phi 1.169E+10, RMSE of levels 3567; about 5 min left     (one line)
//   [5/30] G01/W05: calibrated in 0.8 s, 190 model runs, phi 0, RMSE of levels 0
//
//   30 wells: 24 calibrated, 4 poor fit, 1 failed, 1 switched off
//     G01/W04: poor fit (RMSE of levels 3567 against a measured range of 2.373)
//     G02/W01: failed (no run record: the estimator did not start)
//     G03/W10: switched off (RUN-CTR 0 in G03.ctr)
//
// A gauge the driver skips (its well data file refused, say) counts each of its selected wells as
// failed, in one line each place:
//   [3/6] G01: 3 wells failed (gauge skipped: well data file data\g01wells.txt has more rows or
//          wells than data\g01.txt)                                                  (one line)
//   6 wells: 3 calibrated, 3 failed
//     G01: 3 wells failed (gauge skipped: well data file data\g01wells.txt has more rows or ...)
// Such wells are outcomes with an empty well name, one per well.
//
// Unknown numbers (NaN, -1) are left out of an end line; the time left is left out when it is
// negative (the last well). The summary names only the verdicts that occur, in the order
// calibrated, check, poor fit, failed, not run, switched off, and lists every well that is not
// calibrated, in run order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "verdict.h"

namespace results {

struct well_outcome {
  std::string gauge;  // trailing blanks dropped
  std::string well;
  case_outcome outcome;
};

// "G01/W04"
std::string well_label(std::string_view gauge, std::string_view well);

// 0.42 -> "0.4 s", 12.3 -> "12 s", 95 -> "1.6 min", 3700 -> "1 h 2 min"
std::string duration_text(double seconds);

std::string start_line(std::int64_t index, std::int64_t total, std::string_view gauge,
                       std::string_view well, std::int64_t observations, std::int64_t parameters);

std::string end_line(std::int64_t index, std::int64_t total, std::string_view gauge,
                     std::string_view well, const case_outcome& o, double seconds,
                     double seconds_left);

// The line of a skipped gauge whose `wells` selected wells end at `index` of `total`.
std::string gauge_skipped_line(std::int64_t index, std::int64_t total, std::string_view gauge,
                               std::int64_t wells, std::string_view reason);

// The verdict with its reason in parentheses: "poor fit (RMSE of levels ...)", "calibrated".
std::string verdict_with_reason(const case_outcome& o);

// The summary, one line per element, without line ends.
std::vector<std::string> summary_lines(const std::vector<well_outcome>& wells);

// Writes `line` and a line end to `out` (standard error) at once.
void write_line(std::FILE* out, std::string_view line);
void write_summary(std::FILE* out, const std::vector<well_outcome>& wells);

// True when any well failed: the driver's exit status is then 1.
bool any_failed(const std::vector<well_outcome>& wells);

}  // namespace results
