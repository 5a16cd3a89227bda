// The study report calreport: after a calibration (and calsum, or without it), one HTML page of
// the whole study beside the study summary: the study summary's name with ".html" (study.nam
// gives study.html), and a CSV table of the wells for spreadsheets (study-wells.csv). The page is
// self-contained: styles, charts (inline SVG) and the small script that sorts the overview table
// are in the file, nothing is fetched, so it reads in any browser offline.
//
// It reads the name file, the gauge and well data files and the run-control files with the
// driver's readers, and the case files with the post-processor's (case_report.h). It only reads
// files that exist and writes nothing but the report and its table: a case with missing or
// unreadable files is shown as such and the report goes on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "case_report.h"
#include "units.h"

namespace calreport {

// The report's file name for the 58-character name-file name field: the post-processor's
// name-file stem followed by ".html". "study.nam" -> "study.html", ".\study.nam" -> ".\study.html".
std::string report_path(std::string_view name_file_field);

// The whole page of a study: the count of wells by verdict, a table of contents (per gauge a
// link to each well, coloured by its verdict), the study-wide charts (study_charts.h), an
// overview table with one row per case, worst first (well_measures.h: gauge, well, verdict with
// its reason, RMSE, bias and largest |residual| of the levels, phi, parameters at a bound,
// largest |correlation|, rows, periods), sortable by any column and filtered by verdict, then a
// section per case with its charts (case_charts.h), its strongest correlated pairs when the
// matrix is too large for a heat map, and its parameter table. `study` names the study in the
// title; `u` gives the units of the axes and columns.
std::string render_page(std::string_view study, const std::vector<case_report>& cases,
                        const units& u = {});

// Runs the report on the name file named `name_file_name` (asked on the console when blank, as
// the other programs do): writes the page and, beside it, the table of the wells (wells_csv.h)
// and the long tables (tidy_tables.h), all from one read of the study, and returns the path of
// the page. A missing name file, or a file that cannot be written, stops with
// records::stop_error naming the file. While a calrun holds the study folder's lock the report
// would show the well being calibrated as failed: it stops with one line naming that calrun,
// unless `while_running`, when it is drawn with the wells being calibrated shown as running
// (running_cases).
std::string run(std::string_view name_file_name, const units& u = {}, bool while_running = false);

// The line that says what a run wrote, from the page's path: "study.html" -> "calreport: wrote
// study.html, study-wells.csv, study-levels.csv, study-periods.csv, study-parameters.csv and
// study-iterations.csv".
std::string written_line(std::string_view page_path);

// The program's arguments: "--units UNIT" (or "--units=UNIT") and "--while-running" anywhere,
// and the name file (blank when not given: it is then asked for). An unknown option, a second
// name file or --units without its value stops with records::stop_error saying so.
struct command_line {
  std::string name_file;
  std::string units = "m";
  bool while_running = false;
};
command_line parse_command_line(int argc, const char* const* argv);

}  // namespace calreport
