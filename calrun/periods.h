// Periods of a well: stretches of rows at whose last row the measured level is back within a
// tolerance of its level at the first row. They fix the period observations of a case and the
// records of periods.dat.
//
// Detection (rows numbered from 1):
//   candidates = trunc(nrow - min_gap - 1)        (double precision; none when <= 0)
//   for i = 1 .. candidates: j0 = trunc(i + min_gap); the first j in j0 .. nrow with
//     |level(j) - level(i)| < tol_wl (double precision, strictly less) ends the period of i.
//   per_start = Date(i), per_end = Date(j), per_len = Date(j) - Date(i),
//   per_sum = Precip(i) + ... + Precip(j-1), each partial sum rounded to a 32-bit real.
// Examples: min_gap 0 and tol_wl > 0 give nrow-1 periods of length 0 and sum 0; tol_wl 0 or
// negative gives none; a difference equal to tol_wl ends no period; min_gap 2.5 with nrow 10 gives
// candidates 1 to 6, each with earliest last row i + 2.
//
// The rows are the case's (case_rows.h): from the well's first measured level to its last, and
// a missing level starts and ends no period; min_gap counts the case's rows, missing ones
// included.
//
// Sorting is the exchange sort of the system: for a = 1 .. nper-1, b = a+1 .. nper, records a and
// b are exchanged when per_len(a) > per_len(b). Lengths 5, 5, 3 found as A, B, C come out C, B, A;
// 4, 9, 2 come out 2, 4, 9. periods.dat and the period observations both follow this order.
#pragma once

#include <cstdint>
#include <vector>

#include "case_rows.h"
#include "gauge_data.h"

namespace calrun {

struct period {
  std::int32_t per_start = 0;
  std::int32_t per_end = 0;
  std::int32_t per_len = 0;
  float per_sum = 0.0f;
};

// The periods of well w (0-based) over its case rows, in detection order; min_gap must not be
// negative.
std::vector<period> detect_periods(const gauge_series& series, std::int32_t w,
                                   const case_rows& rows, float min_gap, float tol_wl);
// The same over rows_of_case(series, w).
std::vector<period> detect_periods(const gauge_series& series, std::int32_t w, float min_gap,
                                   float tol_wl);

// Puts the records in ascending per_len by the exchange sort above.
void sort_periods(std::vector<period>& periods);

}  // namespace calrun
