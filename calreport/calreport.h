// The study report calreport: after a calibration (and calsum, or without it), one HTML page of
// the whole study beside the study summary: the study summary's name with ".html" (study.nam
// gives study.html). The page is self-contained: styles, charts (inline SVG) and the small
// script that sorts the overview table are in the file, nothing is fetched, so it reads in any
// browser offline.
//
// It reads the name file, the gauge and well data files and the run-control files with the
// driver's readers, and the case files with the post-processor's (case_report.h). It only reads
// files that exist and writes nothing but the report: a case with missing or unreadable files is
// shown as such and the report goes on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "case_report.h"

namespace calreport {

// The report's file name for the 58-character name-file name field: the post-processor's
// name-file stem followed by ".html". "study.nam" -> "study.html", ".\study.nam" -> ".\study.html".
std::string report_path(std::string_view name_file_field);

// The whole page of a study: an overview table with one row per case (gauge, well,
// observations, rows, periods, Phi, Phi_wl, Phi_p, adjustable parameters, status), sortable by
// any column, then a section per case with its charts (case_charts.h) and parameter table.
// `study` names the study in the title.
std::string render_page(std::string_view study, const std::vector<case_report>& cases);

// Runs the report on the name file named `name_file_name` (asked on the console when blank, as
// the other programs do) and returns the path of the page written. A missing name file, or a
// page that cannot be written, stops with records::stop_error naming the file.
std::string run(std::string_view name_file_name);

}  // namespace calreport
