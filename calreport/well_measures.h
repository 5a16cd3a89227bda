// What the report measures of each well: the fit of its levels in level units, its parameters at
// a bound, its strongest parameter correlation, and its verdict; and the order in which the
// overview lists the wells, worst first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "case_report.h"

namespace calreport {

// Over the rows of case.res (measured - modelled, every row with a measured level, in level
// units; a missing level has no residual):
//   rmse     sqrt(mean of residual^2)
//   bias     mean residual (positive: the model lies below the measurements)
//   max_abs  the largest |residual|
// known is false when the case has no residuals; non-finite residuals make the measures NaN.
struct level_fit {
  bool known = false;
  double rmse = 0.0;
  double bias = 0.0;
  double max_abs = 0.0;
};
level_fit fit_of(const case_report& c);

// Parameters whose value lies on a bound of case.pst; -1 when no parameter has known bounds.
std::int32_t at_bound_count(const case_report& c);

// The largest |correlation| between two different parameters of the run record's matrix, and
// the pair; known is false without a matrix of at least two parameters.
struct strongest_correlation {
  bool known = false;
  double value = 0.0;  // signed
  std::string first;
  std::string second;
};
strongest_correlation strongest_of(const case_report& c);

// The verdict of a case: the suite's verdict on its case directory (verdict.h), so that the
// report and the driver judge a well alike; "switched off" for a well whose RUN-CTR is not 1
// (its phi and RMSE, from files an earlier run left, stay known); "failed" with the reader's
// message for a gauge whose files could not be read, and for a case whose files the report
// found short or malformed although the verdict's own look at them passed.
results::case_outcome judge(const case_report& c);

// The overview's order: failed, poor fit, check, calibrated, not run, switched off; within a
// verdict the larger RMSE first (unknown last), then phi, then the study's order.
int severity(results::verdict v);
std::vector<std::size_t> worst_first(const std::vector<case_report>& cases);

}  // namespace calreport
