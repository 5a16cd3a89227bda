// Checks the driver makes once per gauge, before the gauge's first selected well, so that a
// fault of the user's own file is said once, naming that file and its line, instead of once per
// well by the estimator or the model in each well's case files.
//
// - base_control_fault: the base control file's lines 4 to 9 and 11 (copied into every case.pst)
//   checked the way the estimator checks them: a control file is made from the base control
//   file as for a well of one row and one DM parameter, and the estimator's own control-file
//   reader reads it. A fault on a copied line is given as the base control file's line:
//     "Base control file base\g01.ctl, line 7: NOPTMAX "x" is not an integer; ..."
// - decimal_comma_warnings: a value of line 2 (min_gap, tol_wl) or line 13 (the weights) written
//   with a decimal comma, which free-format reading takes as two values ("0,02" is 0 and 2):
//     "Base control file base\g01.ctl, line 2: "0,02" is read as the two values 0 and 02; write
//      a decimal point: 0.02"                                                       (one line)
// - ndm_fault: an ndm (third value of the gauge data file's first line) other than the number of
//   Month runs of the gauge's rows (a Month that differs from the row before starts a run), the
//   number of DM values the model applies. Fewer stop the model at each well's first row past
//   them (a fault: the gauge's wells are not calibrated); more leave DM values that apply to no
//   row (a warning):
//     "Gauge data file data\g01.txt: ndm is 11 but its rows have 12 Month runs; write 12 as the
//      third value of its first line"                                               (one line)
// - date_gap_warning: Dates that are not consecutive day numbers (each row's Date one more than
//   the row before's). The model takes one time step per row, so a gap is stepped over as one
//   day; one warning names the first gap and how many there are:
//     "Warning: gauge G01: the Dates of data\g01wells.txt are not consecutive day numbers: 2
//      gaps, the first from 45010 to 45013 (row 10); the model takes one time step per row"
//
// None of them stops the run or creates a file: a base control file that is missing or shorter
// than 13 lines is left to the regular reading, which reports it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gauge_data.h"

namespace calrun {

// "" when the copied lines read as the estimator expects them (or the file cannot be checked).
std::string base_control_fault(std::string_view base_path);

std::vector<std::string> decimal_comma_warnings(std::string_view base_path);

// The number of Month runs of the series' rows.
std::int32_t month_runs(const gauge_series& s);

// The line about an ndm other than the number of Month runs ("" when they are equal), and
// whether it is a fault.
struct ndm_check {
  std::string message;
  bool fault = false;
};
ndm_check check_ndm(std::string_view gauge_data_path, const gauge_series& s);

// The warning about Dates that are not consecutive ("" when they are). `dates_path` is the file
// the Dates come from (the well data file, whose Dates replace the gauge data file's).
std::string date_gap_warning(std::string_view gauge, std::string_view dates_path,
                             const gauge_series& s);

}  // namespace calrun
