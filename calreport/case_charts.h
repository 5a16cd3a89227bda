// The charts of one case, as data (chart_data.h):
//   levels        measured levels (points, from the gauge data file) and modelled levels (line,
//                 from case.res) against Date
//   residuals     the residuals of case.res (measured - modelled) against Date, with the zero line
//   periods       the period observations, modelled against measured, with the 1:1 line
//   dm            the DM value of each month run with its 95% confidence limits where the run
//                 record gives them; beta and its limits in the chart's note
//   sensitivity   the relative sensitivity of every parameter, beta last, where case.sen gives it
// A chart whose data the case lacks is left out: a case that is not calibrated has only the
// measured levels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "case_report.h"
#include "chart_data.h"

namespace calreport {

// A month run: the rows from `first` (from 0) while Month stays the same. DM parameter m
// belongs to the m-th run.
struct month_run {
  std::int32_t first = 0;
  std::int32_t rows = 0;
  std::int32_t Month = 0;
  std::int32_t Date = 0;  // of its first row
};
std::vector<month_run> month_runs(const std::vector<std::int32_t>& Month,
                                  const std::vector<std::int32_t>& Date);

// The label of DM parameter m (from 1): its month run's first calendar month ("2023-01") on a
// calendar Date axis, else "run m (Month k)", or "DM m" when the runs do not match the DM count.
std::string dm_label(const case_report& c, std::int32_t m);

std::vector<chart> case_charts(const case_report& c);

}  // namespace calreport
