// calimport: a study folder from the user's CSV files and a study description (description.h).
//
// Per gauge of the description the importer reads its precipitation file and the level file (and
// pumping file) of each of its wells (csv_series.h), and makes the gauge's rows: the days of the
// precipitation file from the first level any of its wells has to the last (within the study's
// or the gauge's from and to). Each row has the day's Date (spreadsheet day number), Month (the
// calendar month) and Precip; each well has the day's level, or a missing level (an empty field)
// where its file has no reading, and the day's Rec from its pumping file (0 on a day the file does
// not list, and without a pumping file). ndm is the number of runs of equal Month.
//
// It writes into FOLDER: study.nam, data\gNN.txt and data\gNNwells.txt, base\gNN.ctl (the suite's
// usual estimator settings with model derivatives, JACFILE 1, and the description's period
// detection and weights) and the run-control file GAUGE.ctr with every well switched on, as the
// driver writes it; the stem gNN is the gauge name in small letters. Everything is read and
// checked before anything is written; the files are written into a folder of their own inside
// FOLDER and moved into place only when all of them are whole, so a fault leaves FOLDER as it
// was. A FOLDER that holds a study already (any of those files, or a gauge folder) is refused
// unless `replace` is given. FOLDER itself is made when missing (its parent must exist).
//
// Console lines (standard output): per gauge its rows, dates, ndm and wells; per well with
// missing levels how many and the first few dates; per gauge whose rows skip days, the first gap
// and how many there are; then what was written. A level or pumping value on a day without
// precipitation is a fault naming both files and the date.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dates.h"
#include "description.h"
#include "study_generator.h"

namespace calimport {

struct options {
  std::string description;
  std::string folder;
  std::optional<date_form> dates;  // overrides the description's
  bool replace = false;
};

// A command line calimport cannot take; main prints the message and the usage, exit status 2.
class usage_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

options parse_command_line(int argc, const char* const* argv);

struct imported_gauge {
  study_gen::gauge_series series;  // levels NaN where missing
  int ndm = 0;
};

struct imported_study {
  description desc;
  std::vector<imported_gauge> gauges;
  std::vector<std::string> lines;  // the console lines of the import
};

// Reads every file the description names and builds the gauges' rows.
imported_study import_study(const description& d);

// Writes the study into `folder` as above; returns the files written, relative to it.
std::vector<std::string> write_study(const imported_study& s, const std::string& folder,
                                     bool replace);

// The program: reads, imports, writes and prints the console lines.
void run(const options& o);

}  // namespace calimport
