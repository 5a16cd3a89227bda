// Readers of the result files of one case: periods.dat (written by the driver), DM.dat (written
// by the model in its last run) and the run record, parameter, sensitivity and residual files
// the estimator leaves in the case directory.
//
// The estimator's files are much richer than what is read here: only the markers, line
// positions, columns and value counts below are relied on, everything else is ignored.
//
// Two reading modes:
// - free-format reads (records::read_free), each starting at the next record;
// - line search: lines are read one at a time as their first kSearchLength characters, and a
//   marker is looked for anywhere in them, exact and case-sensitive. The end of the file, or a
//   failed read of a line, ends the search quietly; this is the only read failure the
//   readers handle themselves. Every other failure stops the program naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "case_names.h"
#include "text_records.h"

namespace results {

// File-name parts of the case files read here, appended to the trimmed case directory path.
using case_names::kControlFile;
using case_names::kDmFile;
using case_names::kInputFile;
using case_names::kParameterFile;
using case_names::kPeriodsFile;
using case_names::kResidualFile;
using case_names::kRunRecordFile;
using case_names::kSensitivityFile;

// Characters of a line that a line search looks at; a marker beyond them is not found.
inline constexpr std::size_t kSearchLength = records::kName100;

// Markers, exactly as the estimator writes them.
inline constexpr std::string_view kAdjustableMarker = "Number of adjustable parameters";
inline constexpr std::string_view kObjectiveMarker = "Objective function ----->";
inline constexpr std::string_view kCompletionMarker = "COMPLETION OF OPTIMISATION PROCESS";

// Columns of the run record: the count of adjustable parameters is read from column 52 to the
// end of the searched line (the estimator right-aligns it in columns 52 to 57); the objective
// function values stand in columns 62 to 73, read as F12.2 (an exponent is accepted).
inline constexpr std::size_t kAdjustableCountColumn = 52;

// Lengths of the text fields kept from the sensitivity and residual records.
inline constexpr std::size_t kRecordNameLength = 19;
inline constexpr std::size_t kRecordGroupLength = 15;

// The path of a case file: trimmed case directory path + file-name part.
std::string case_file(std::string_view case_directory, std::string_view file_part);

// ---- periods.dat ----------------------------------------------------------------------------

// nper: the first value of periods.dat. A missing file is left behind empty and stops the
// program with the end-of-file error, as does an empty one.
std::int32_t read_nper(std::string_view case_directory);

// ---- case.rec ----------------------------------------------------------------------------------

struct run_record_values {
  std::int32_t nadj;
  float Phi;
  float Phi_wl;
  float Phi_p;
};

// Searches the run record. Defaults: nadj = npar, the three objective function values 0.0; a
// missing file (left behind empty) or one without the markers keeps them.
// - Every line holding kAdjustableMarker sets nadj: one free-format integer from column 52 to the
//   end of the searched line (a blank rest gives 0); a later such line overrides an earlier one.
//   Text there that is no integer stops the program.
// - The first line holding kObjectiveMarker ends the search: the next line is skipped, whatever
//   it holds, and the following three lines give Phi, Phi_wl and Phi_p (F12.2 in columns 62 to
//   73; a blank field is 0). Fewer than four lines after the marker stop the program with the
//   end-of-file error.
// Example (columns matter):
//   "   Number of adjustable parameters                :     6"       -> nadj 6
//   "Objective function ----->", "",
//   "  Sum of squared weighted residuals (ie phi)                =  5.1500E-08", "", ""
//                                                     -> Phi 5.15E-08, Phi_wl 0, Phi_p 0
run_record_values search_run_record(std::string_view case_directory, std::int32_t npar);

// The same search, also telling whether the objective function block was found: a run record
// without it is one of an estimation that did not come to its end (or never started).
struct run_record_search {
  run_record_values values;
  bool objective_found;
};
run_record_search search_run_record_block(std::string_view case_directory, std::int32_t npar);

// ---- case.par ----------------------------------------------------------------------------------

// The first line of the parameter value file (one text value, not used).
void read_parameter_header(records::text_file& par);
// One parameter value record: name, value, scale, offset; the value is returned.
float read_parameter_value(records::text_file& par);

// The same record with the parameter's name kept (its first kRecordNameLength characters).
struct parameter_value_record {
  std::string name;
  float value;
};
parameter_value_record read_parameter_record(records::text_file& par);

// ---- case.sen ----------------------------------------------------------------------------------

struct sensitivity_record {
  std::string name;   // kRecordNameLength characters
  std::string group;  // kRecordGroupLength characters
  float current_value;
  float sensitivity;
  float relative_sensitivity;
};

// Searches the sensitivity file for kCompletionMarker. When found, the next three lines that
// hold a value are passed over (blank lines do not count) and true is returned: the
// sensitivity records follow. False when the file ends (or a line cannot be read) first.
bool find_final_sensitivities(records::text_file& sen);

// One sensitivity record: the next line that holds a value, as name, group, current value,
// sensitivity and relative sensitivity. A record whose line holds fewer than these five values
// stops the program with a message naming the file and the record, rather than taking the
// missing values from the next line: a file that lists only current value and sensitivity
// would otherwise be misread. `index` (from 1) and `count` number the record in that message.
sensitivity_record read_sensitivity_record(records::text_file& sen, std::int32_t index,
                                           std::int32_t count);

// ---- case.res and DM.dat -------------------------------------------------------------------

struct residual_record {
  std::string name;   // kRecordNameLength characters
  std::string group;  // kRecordGroupLength characters
  float measured;
  float modelled;
  float residual;
  float weight;
  float weight_measured;
  float weight_modelled;
  float weight_residual;
};

// The heading line of the residuals file (one text value, not used).
void read_residual_header(records::text_file& res);
// One residual record of eleven values: name, group, the seven values above and two more that
// are read (they must be numbers) and not used. A record of fewer values runs on into the next.
residual_record read_residual_record(records::text_file& res);

// One DM.dat record: the DM value the model applied at the row.
float read_dm_value(records::text_file& dm);

// ---- words and numbers of the estimator's text lines --------------------------------------------

// The words of a line, separated by blanks, tabs and carriage returns:
// words("  beta\tlog  5\r") == {"beta", "log", "5"}; words("") is empty.
std::vector<std::string_view> words(std::string_view line);

// A number written whole, with surrounding blanks and tabs, a leading '+' and Fortran's D exponent
// allowed: whole_number(" 1.5D-3") == 0.0015, whole_number("+2") == 2; nothing for "", "1.5x" or
// "abc". "inf" and "nan" read as such; a caller that needs a finite value checks it.
std::optional<double> whole_number(std::string_view s);

}  // namespace results
