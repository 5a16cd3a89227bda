// The rows of a well's case: which rows of its gauge the case's files carry. The driver writes the
// case from them, and the post-processor and the report read the case back through the same rule,
// so that every program sees the same rows.
//
// A well's case covers its gauge's rows from the well's first measured level to its last: the
// model starts from a measured level, and rows before the first or after the last measured
// level would only be fitted to nothing. Missing levels between them (see gauge_data.h) stay in
// the case's rows, since the row's Precip and Rec are known: their level observation has weight
// 0, and no period starts or ends on them. A record without missing levels gives the gauge's own
// rows and ndm.
//
// Example, levels of one well on Dates 1001 to 1006: missing, 10.5, 10.6, missing, 10.4, missing
//   -> first row 1 (Date 1002), nrow 4 (Dates 1002 to 1005), measured 3, missing Dates 1001,
//      1004 and 1006, of which one (1004) lies within the case.
//
// ndm: the gauge's ndm when the case covers every row, else the number of Month runs of the
// case's rows (a Month that differs from the row before starts a run), so that each DM
// parameter of the case applies to some row of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gauge_data.h"

namespace calrun {

// A case needs at least this many measured levels: its first row and one more to fit.
inline constexpr std::int32_t kLeastMeasuredLevels = 2;

struct case_rows {
  std::int32_t first = 0;  // gauge row (0-based) of the case's first row
  std::int32_t nrow = 0;   // rows of the case; gauge row first + t is its row t
  std::int32_t ndm = 0;
  std::int32_t measured = 0;                // measured levels of the well
  std::vector<std::int32_t> missing_dates;  // Dates of all the well's missing levels, in order
  std::int32_t interior_missing = 0;        // of those, within the case's rows

  bool whole(const gauge_series& s) const { return first == 0 && nrow == s.nrow; }
  bool usable() const { return measured >= kLeastMeasuredLevels; }
};

// The case rows of well w (0-based). A well with no measured level gets nrow 0.
case_rows rows_of_case(const gauge_series& s, std::int32_t w);

// Why a well is refused for want of measured levels, e.g. "no measured level" or "only 1
// measured level (Date 1004); a case needs at least 2"; empty when rows.usable().
std::string too_few_levels(const gauge_series& s, const case_rows& rows);

// The line about a well's missing levels ("" when it has none), e.g.
//   "G01/W02: 2 missing levels (Dates 1004, 1006); weight 0 in its case"
//   "G01/W02: 3 missing levels (Dates 1001, 1004, 1006); its case runs from Date 1002 to 1005,
//    its first and last measured levels, and the 1 within it has weight 0"       (one line)
// At most kShownMissingDates Dates are named, then "...".
inline constexpr std::size_t kShownMissingDates = 5;
std::string missing_levels_line(std::string_view gauge, std::string_view well,
                                const gauge_series& s, const case_rows& rows);

}  // namespace calrun
