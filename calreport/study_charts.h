// The charts of the whole study, at the top of the page, one point or bar per well in the
// study's order (gauge by gauge, so the wells of a gauge stand together; an x tick at the first
// well of each gauge names it):
//   study-beta   beta with its 95% confidence limits where the run record gives them; the axis
//                follows the values, and limits far wider are cut at the plot's edge with a
//                mark there (as on a well's DM chart)
//   study-rmse   the RMSE of the levels (well_measures.h), one bar per well; the bars of wells
//                whose verdict is not "calibrated" form a second series, so they stand out
// Wells without the value have no point or bar. The notes name the wells of the largest values.
// Both are wide charts (chart_data.h), and every well's band names the well and its value on
// hover and links to its section of the page ("#case-N", N its place in the study's order).
#pragma once

#include <vector>

#include "case_report.h"
#include "chart_data.h"
#include "units.h"

namespace calreport {

std::vector<chart> study_charts(const std::vector<case_report>& cases, const units& u = {});

}  // namespace calreport
