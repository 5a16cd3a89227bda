// A user's CSV file of one series: a date and a value per line, as a spreadsheet exports it.
//
//   date,level             <- an optional heading line (a first line whose first field does
//   2019-03-01,4.52           not begin with a digit)
//   2019-03-02,               <- an empty level: no reading that day
//   2019-03-03,"4.49"
//
// Fields are separated by commas, or by semicolons when the first line holds a semicolon (as
// spreadsheets write with a decimal comma); a field may be quoted ("..", a doubled quote inside
// stands for one). Blanks around a field are dropped; blank lines are passed over; a UTF-8
// byte-order mark and CR LF or LF line ends are taken as they come. Dates are in the form the
// study names (dates.h) and must increase from line to line. Values are decimal numbers with a
// point ("4.52", "-0.3", "1e-3").
//
// Faults (bad_input: the file, line and column): a date that does not parse, a date that comes
// twice or before the one above it, a missing or extra column, a decimal comma, a value that is
// not a finite number or is beyond a 32-bit real, an empty precipitation or pumping value, a
// negative precipitation. A missing or unreadable file is named alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "dates.h"

namespace calimport {

// What the value column holds; names the column in messages.
enum class series_kind { precipitation, level, pumping };

struct series {
  std::string file;  // as the description names it, for messages
  std::vector<std::chrono::sys_days> day;
  std::vector<double> value;      // NaN: a level left empty (no reading that day)
  std::vector<std::size_t> line;  // line number of each entry
};

// Reads the file at `path`; messages name it as `shown`.
series read_series(const std::string& path, const std::string& shown, series_kind kind,
                   date_form form);

// The same on text in memory (the fuzz target and the tests).
series parse_series(const std::string& text, const std::string& shown, series_kind kind,
                    date_form form);

}  // namespace calimport
