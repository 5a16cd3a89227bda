// The water-level model: one run computes one case and ends.
//
// A run finds its case through "currentw.lst" in the working directory (the gauge directory and
// the well name, whose join is the case directory, e.g. G01\W01), reads the parameter count from
// line 4 of case.pst, the DM values and beta from para.dat, the rows from input.dat and the
// periods from periods.dat, then writes OUT.dat (one simulated level per row, then one model
// value per period) and DM.dat (the DM value applied at each row) into the case directory.
//
// A row of input.dat whose level is an empty field (" ,," after Rec) has a missing level: the
// model reads only the first row's level, where it starts, which must be measured; the other
// rows' levels are the estimator's observations and never enter the model. An empty Date,
// Month, Precip or Rec, or an empty first level, stops the run naming input.dat and the record.
//
// Every failure throws records::stop_error with a message naming the file. Inputs are read in
// full before OUT.dat and DM.dat are opened, so a bad input leaves an earlier run's outputs as
// they were.
//
// Arithmetic: every operation is carried out in double precision on the stored 32-bit values,
// and each result is rounded to a 32-bit real when it is stored:
//   sim(1) = level(1)
//   sim(t) = ((beta * Precip(t) + sim(t-1)) - dm(group(t))) - Rec(t)
//   period sum, term by term from the period's first row to its last:
//     sum = ((dm_step(i) + Rec(i)) / beta) + sum
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "case_names.h"

namespace wlmod {

// File names inside the case directory (case_names.h). deriv.dat is written only in derivative
// mode (the command-line switch kDerivativesSwitch).
using case_names::kBinaryDerivatives;
using case_names::kControlFile;
using case_names::kCurrentWell;
using case_names::kDerivativesFile;
using case_names::kDerivativesFormVariable;
using case_names::kDmFile;
using case_names::kInputFile;
using case_names::kOutFile;
using case_names::kParaFile;
using case_names::kPeriodsFile;
inline constexpr std::string_view kDerivativesSwitch = "-d";

// Everything a run reads. Row t and period p of the files are element t-1 and p-1.
struct case_data {
  std::string case_dir;  // gauge directory and well name joined by one backslash
  std::int32_t ndm = 0;  // npar - 1
  std::vector<float> dm;
  float beta = 0.0f;
  std::int32_t nrow = 0;
  std::vector<std::int32_t> Date;
  // Runs of equal Month numbered from 1: months 5,5,6,6,5 give groups 1,1,2,2,3.
  std::vector<std::int32_t> group;
  std::vector<float> Precip;
  std::vector<float> Rec;
  std::vector<float> level;  // row 1's is the start; the others are not used (0 when missing)
  std::int32_t nper = 0;
  std::vector<std::int32_t> per_start;  // Date of the period's first row
  std::vector<std::int32_t> per_end;    // Date of the period's last row
};

// Reads the case named by currentw.lst in the working directory.
case_data read_inputs();
// The same through the record library alone, record by record (read_inputs takes this way for
// any case not in the driver's plain form, and its result is the same for every case).
case_data read_inputs_through_library();

// The rows a period adds up: `count` rows from row index `first` (0-based).
struct period_rows {
  std::int32_t first = 0;
  std::int32_t count = 0;
};

// The rows of each period, found by Date: from the row whose Date is per_start to the row whose
// Date is per_end (no rows when per_end < per_start). Stops at the first period that names a Date
// no row holds, with a message naming `periods_path`; the periods before it are returned in
// `rows` first so that their values can still be written.
struct period_lookup {
  std::vector<period_rows> rows;
  std::string failure;  // empty when every period was found
};
period_lookup locate_periods(const case_data& c, std::string_view periods_path);

// One term per row: (dm_step(i) + Rec(i)) / beta, kept in double precision because the sum adds
// it to the stored sum before rounding.
std::vector<double> period_terms(std::span<const float> dm_step, std::span<const float> Rec,
                                 float beta);

// per_model(p): starting from 0, sum = term + sum rounded to a 32-bit real after each term, in
// row order, whatever the order of the periods. A period whose rows do not lie inside `terms`
// stops with the bounds failure.
// `portable` keeps to the plain processor instructions (the result is the same bit for bit).
enum class sum_kernel { best, portable };
std::vector<float> period_sums(std::span<const double> terms, std::span<const period_rows> rows,
                               sum_kernel kernel = sum_kernel::best);

// What a run computes. A failure ends the results where it happened: `sim` holds the rows
// before a row whose month group has no DM value, `per_model` the periods before one
// that names a Date no row holds; `failure` is then the stop message.
struct results {
  std::vector<float> sim;        // simulated level per row
  std::vector<float> per_model;  // model value per period
  std::string failure;
};
results compute(const case_data& c);

// Opens OUT.dat and DM.dat (replacing older ones), computes `c` and writes both files: OUT.dat
// the levels then the period values, DM.dat the DM values, one 15-column real per record.
void compute_and_write(const case_data& c);

// A case in the driver's plain form computed as it is read: each row's level and period term
// formed as the row is parsed (no arrays of the rows' columns kept) and each period's rows found
// as periods.dat is parsed, from the first Date. Its values are exactly those compute() gives.
struct one_pass {
  case_data head;  // case_dir, ndm, dm, beta, nrow and nper; no rows or periods
  std::int32_t first_date = 0;
  std::vector<float> sim;
  std::vector<double> terms;
  // The row index at which each month group starts (group g at element g - 1).
  std::vector<std::int32_t> group_starts;
  std::vector<period_rows> periods;
};

// Reads the case named by currentw.lst into `q` in one pass. False for any case that is not
// plain (read_inputs takes another way for it) or that the model computes apart: no rows, Dates
// that do not run one day after the other, a month group without a DM value, a period Date that
// no row holds. Such a case is left to read_inputs and compute, which give every failure and
// partial output; nothing is written here either way.
bool read_in_one_pass(one_pass& q);

// The run of a case that read_in_one_pass takes: OUT.dat and DM.dat replaced and written as
// compute_and_write writes them. False, with nothing written, for any other case.
bool run_in_one_pass();

// One whole model run in the working directory.
void run();

// ---- Derivative mode ------------------------------------------------------------------------
//
// The derivatives of out.dat's values with respect to dm(1) .. dm(ndm) and beta, in closed form
// over the stored 32-bit inputs (in exact arithmetic the model's values are
//   sim(t) = level(1) + sum over rows s = 2..t of (beta Precip(s) - dm(group(s)) - Rec(s))
//   per_model(p) = sum over the period's rows i of (dm(group(i)) + Rec(i)) / beta),
// so that d sim(t)/d dm(g) = -(rows 2..t of group g), d sim(t)/d beta = sum of Precip(2..t),
// d per_model(p)/d dm(g) = (the period's rows of group g) / beta and
// d per_model(p)/d beta = -(sum of dm + Rec over its rows) / beta^2, each evaluated in double
// precision.
//
// deriv.dat in the case directory: line 1 "NPAR NOBS" (ndm + 1 and nrow + nper); then one line
// per value of out.dat, in out.dat's order, of NPAR numbers separated by one blank: the
// derivatives with respect to dm(1) .. dm(ndm) and beta, each the shortest decimal text that
// reads back as the double ("0", "-31", "0.1734605377276669"). Lines end in CR LF.
//   nrow 3, one group, beta 2, Precip 0 1.5 0, Rec 0.25, dm 0.5, one period over rows 1 to 3:
//     2 4 / 0 0 / -1 1.5 / -2 1.5 / 1.5 -0.5625

// Empty, or the stop message of a case whose rows the model cannot compute (no rows, or a month
// group without a DM value), as compute() gives it.
std::string derivatives_failure(const case_data& c);

// Calls `row` with the NPAR derivatives of each value of out.dat in turn; `periods` as
// locate_periods finds them. The case must have passed derivatives_failure.
void for_each_derivative_row(const case_data& c, const std::vector<period_rows>& periods,
                             const std::function<void(std::span<const double>)>& row);

// The binary form instead: line 1 "NPAR NOBS binary" (CR LF), then per value of out.dat the
// derivatives of its row that differ bit for bit from the row before, counted and each with its
// parameter number (the estimator's derivatives_file.h): the same doubles as the text form reads
// back (a zero as +0) without their decimal text, in about a tenth of the bytes.
enum class derivatives_form { text, binary };

// Writes deriv.dat for `c` (replacing an older one) in `form`; out.dat and DM.dat are not
// written. Stops with records::stop_error as a model run would (bad rows, a period Date no row
// holds).
void write_derivatives(const case_data& c, derivatives_form form = derivatives_form::text);

// The form the estimator that runs the model reads: binary when the environment variable
// case_names::kDerivativesFormVariable is "binary" (the suite's estimator sets it), else text.
derivatives_form derivatives_form_asked();

// One whole run in derivative mode in the working directory, in the form asked for.
void run_derivatives();

}  // namespace wlmod
