// The report's long tables, written beside the page and the table of the wells: one value a
// cell, one row per row of the well's series, per period, per parameter and per iteration, so
// that pandas (pandas.read_csv), R (read.csv) and a spreadsheet read them with no options.
//
// Every table has one heading row; its rows follow the study's order (gauges as the name file
// lists them, wells in run-control order), then the order of the case's files. Gauge and well
// names are written without padding; a value that is not known is an empty field. Values read
// from the files are written as the shortest text that gives back their 32-bit value ("0.1",
// "1.5e-11"), the run record's phi and lambda as the shortest text of the double read. Dates are
// ISO dates (2023-01-31) of the Date column read as spreadsheet day serials, when every row's
// Month is the calendar month of its Date so read (chart_data.h); otherwise empty, the Date's
// number standing in its Day column. Fields are quoted as RFC 4180 says; lines end in CR LF.
//
// <stem>-levels.csv, a row per row of every well whose series was read:
//   Gauge,Well,Date,Day,Measured,Modelled,Residual,Weight
//   Measured from the gauge data file (empty for a missing level), the others from case.res
//   (empty when the case has no results).
// <stem>-periods.csv, a row per period of every case whose results were read:
//   Gauge,Well,Observation,StartDate,EndDate,StartDay,EndDay,Observed,Modelled,Residual,Weight
//   The Dates from periods.dat, the values from case.res.
// <stem>-parameters.csv, a row per parameter of case.par:
//   Gauge,Well,Parameter,Value,Lower95,Upper95,LowerBound,UpperBound,AtBound,Sensitivity,
//   RelativeSensitivity
//   The 95% confidence limits from case.rec, the bounds from case.pst, AtBound "lower", "upper"
//   or "no" (empty without bounds), the composite and relative sensitivity from case.sen.
// <stem>-iterations.csv, a row per optimisation iteration of case.rec:
//   Gauge,Well,Iteration,ModelCalls,Phi,Phi_wl,Phi_p,Lambda,LowestPhi
//   ModelCalls the calls made before the iteration, Phi its starting phi and Phi_wl, Phi_p the
//   parts of the groups obs_wl and obs_p (given by the run record for two groups or more),
//   Lambda that of the trial with the lowest phi, LowestPhi the lowest phi of the iteration.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "case_report.h"

namespace calreport {

// The tables' names after the study summary's stem: "levels" gives study-levels.csv.
inline constexpr const char* kTidyTables[] = {"levels", "periods", "parameters", "iterations"};
std::string tidy_table_path(std::string_view name_file_field, std::string_view table);

std::string levels_csv(const std::vector<case_report>& cases);
std::string periods_csv(const std::vector<case_report>& cases);
std::string parameters_csv(const std::vector<case_report>& cases);
std::string iterations_csv(const std::vector<case_report>& cases);

// The table named by an element of kTidyTables.
std::string tidy_table(std::string_view table, const std::vector<case_report>& cases);

}  // namespace calreport
