// Writers of the two CSV outputs: the summary row each case adds to the study summary file, and
// the case summary file "calsum.csv" in each case directory. Numbers are written as read; the
// only decision is the form of the objective function values in the summary row.
//
// Fixed-width lines are laid out field by field, the commas being one-character fields of their
// own, and every one ends with a blank before the line end (an (A1) write of an empty text).
// Free-format lines follow the free-format rules: one blank before a text that starts the line
// or follows a number, 12 columns per integer, the 15-column real field, 80 characters a record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "case_names.h"
#include "result_readers.h"
#include "text_records.h"

namespace calsum {

using case_names::kCaseSummaryFile;

// From this value of Phi on, the summary row writes Phi, Phi_wl and Phi_p as ES10.3 (F10.3
// below it), so that they keep to their ten columns.
inline constexpr float kExponentFormFrom = 1.0E6f;

// ---- Study summary file ------------------------------------------------------------------------

// The header: 64 characters and the ending blank.
//   "Gauge,Well,ObsNum,Duration,PeriodNum,Phi,Phi_wl,Phi_p,Parameters "
void write_study_header(records::text_file& study);

// Piece 1 of a summary row, left open: gauge and well in 20 columns (the fields are passed
// whole, so a name is cut to 20 characters or padded on the right), nobs, nrow, nper in I5, and
// the objective function values in F10.3, or all three in ES10.3 when Phi >= kExponentFormFrom.
//   "G01                 ,W01                 ,  205,  200,    5,    12.345,    10.000,     2.345"
//   "G01                 ,W01                 ,  205,  200,    5, 1.235E+06, 1.000E+06, 2.346E+05"
void write_row_start(records::text_file& study, const std::string& gauge_name,
                     const std::string& well_name, std::int32_t nobs, std::int32_t nrow,
                     std::int32_t nper, const results::run_record_values& run);
// Piece 2: "," and the value in F10.5, appended to the open row ("   0.50000").
void append_row_value(records::text_file& study, float value);
// Piece 3: the ending blank and the line end.
void end_row(records::text_file& study);

// ---- Case summary file -----------------------------------------------------------------------

// The Names section (names trimmed; a line over 80 characters continues on the next record) and
// the two heading lines of the Numbers section:
//   " **Names,,,,,,,,,,,,,"
//   " Name file, Gauge Name, Well Name"
//   " study,G01,W01"
//   " **Numbers"
//   " No. of obs, No. of WL, No. of Periods, Phi"
void write_names_section(records::text_file& sum, std::string_view stem,
                         std::string_view gauge_name, std::string_view well_name);
// "         205 ,         200 ,           5 ,   12.34500    "
void write_numbers_line(records::text_file& sum, std::int32_t nobs, std::int32_t nrow,
                        std::int32_t nper, float Phi);
// " **Parameters"
// " Parameter, Current Value, Sensitivity, Rel. Sens"
void write_parameters_headings(records::text_file& sum);
// " DM00001,  0.5000000     ,  0.2500000     ,  0.1250000    "
void write_parameter_line(records::text_file& sum, const results::sensitivity_record& r);
// " **WL Values" and the heading line of 116 characters (eight blanks in front, one after).
void write_wl_headings(records::text_file& sum);

// The series values of one data row of the case's well.
struct wl_row {
  std::int32_t Date;
  std::int32_t Month;
  float Precip;
  float Rec;
  float level;  // NaN for a missing level
};

// One WL line, 112 characters: the row's Date (I5), Month (I2), Precip, Rec and DM (F7.5), the
// measured level of the gauge data file (F8.3), then from the residual record modelled and
// residual (F8.3) and weight, weight*measured, weight*modelled, weight*residual (F12.5).
//   " 1001, 1,0.00000,0.10000,0.05000,  10.520,  10.487,   0.033,     1.00000,    10.52000,
//    10.48700,     0.03300 "   (one line)
// Precip, Rec or DM of 10 or more, or of -1 or less, gives seven asterisks; -0.0123 is -.01230.
// A missing level (level NaN, the gauge data file's kMissing) leaves the measured level and the
// residual blank: "...,0.05000,        ,  10.487,        ,     0.00000,..." (weight 0).
void write_wl_line(records::text_file& sum, const wl_row& row, float dm,
                   const results::residual_record& r);
// " **Period P Values" and the heading line of 90 characters (two blanks in front, one after).
void write_period_headings(records::text_file& sum);
// One period line, 86 characters: the observation name (trimmed, A6), then measured, modelled,
// residual (F8.3) and the four weighted values (F12.5), all from the residual record.
//   "o00201,   3.200,   2.900,   0.300,     0.50000,     1.60000,     1.45000,     0.15000 "
void write_period_line(records::text_file& sum, const results::residual_record& r);

}  // namespace calsum
