// The gauge data file and the well data file of a gauge: its time series, one row per time step.
// The driver and the post-processor read them with these same rules.
//
// Gauge data file (each line of this list is one free-format read; a read may run over several
// records and skips the rest of the last record it touches):
//   nrow nwell ndm
//   three heading values (discarded), then the nwell well names
//   per row t: Date(t) Month(t) Precip(t) level(1,t) ... level(nwell,t)
// Well data file:
//   nrow nwell                 (replace the gauge data file's counts for every later step)
//   two heading values (discarded), then the nwell well names (replace the earlier ones)
//   per row t: Date(t) Month(t) Rec(1,t) ... Rec(nwell,t)   (Date and Month replace the earlier)
//
// Example, three rows and two wells:
//   3 2 2                         3 2
//   Date Month Precip W01 W02     Date Month W01 W02
//   1001 1 0.0 10.52 12.10        1001 1 0.00 0.00
//   1002 1 3.2 10.61 12.04        1002 1 0.10 0.00
//   1003 2 0.0 10.47 11.93        1003 2 0.00 0.20
//
// The counts are checked before anything is sized from them (see counts.h): nrow of at least
// 1, nwell of at least 0 and, when there are wells, ndm of at least 1, and no more well names than
// the file has bytes left. The gauge data file's rows are stored as they are read, so an nrow
// beyond the rows present stops at the end of the file. A well data file whose nrow or nwell
// exceeds the gauge data file's has no room: the gauge is refused with one console line naming the
// well data file and the caller skips the gauge.
//
// Missing levels: a level field that is empty (nothing but blanks between two commas, as a
// spreadsheet writes an empty cell, or any other null value of the free-format rules) is a
// missing level, held as kMissing: "44976,2,0,,5.03" gives well 1 no level on Date 44976. A
// record of a row that ends in a comma is followed by one empty field, as a spreadsheet ends a
// row whose last cell is empty: "44976,2,0,5.03," gives well 2 none ("44976,2,0,5.03,," too).
// A row may still run over several records where a record ends without a comma. Date, Month,
// Precip and Rec have no missing values: an empty one of these stops the program, naming the
// file, the record and the column:
//   empty Precip field, file data\g01.txt, record 7 (row 5): Date, Month and Precip need a
//   value in every row                                                            (one line)
//
// Failures (records::stop_error naming the file): a missing file ("does not exist"; nothing is
// created), or one that is not a regular file; a count below 1; end-of-file during read; a
// free-format syntax error (a value that is not a number).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "name_file.h"
#include "text_records.h"

namespace calrun {

// The stored level of a missing level: a quiet NaN, which no level read from a file can be.
inline constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();

// Length of a well name field.
inline constexpr std::size_t kWellNameLength = records::kName100;

// The series of one gauge. Indexes below are 0-based (row t = 0 .. nrow-1, well w = 0 ..
// nwell-1); the accessors check them against the storage and stop with the bounds message.
struct gauge_series {
  std::int32_t nrow = 0;   // from the gauge data file, then the well data file
  std::int32_t nwell = 0;  // from the gauge data file, then the well data file
  std::int32_t ndm = 0;    // from the gauge data file only

  std::vector<std::string> well_name;  // 100-character fields
  std::vector<std::int32_t> Date;
  std::vector<std::int32_t> Month;
  std::vector<float> Precip;
  std::vector<std::vector<float>> level;  // level[w][t]: measured water level, or kMissing
  std::vector<std::vector<float>> Rec;    // Rec[w][t]
  std::vector<std::int32_t> runctr;       // set by the run-control file

  // Makes room for `rows` rows and `wells` wells (none for a count of 0 or less); names blank,
  // numbers 0.
  void reserve(std::int32_t rows, std::int32_t wells);

  float level_at(std::int32_t w, std::int32_t t) const;
  bool level_missing(std::int32_t w, std::int32_t t) const;
  float Rec_at(std::int32_t w, std::int32_t t) const;
  std::int32_t Date_at(std::int32_t t) const;
  std::int32_t Month_at(std::int32_t t) const;
  float Precip_at(std::int32_t t) const;
  const std::string& well_name_at(std::int32_t w) const;
  std::int32_t runctr_at(std::int32_t w) const;
};

// What the gauge data file's first record is followed by on the console.
enum class count_echo {
  console,  // the driver: one free-format console record of nrow and nwell
  none,     // the post-processor: nothing
};

// Reads the gauge data file, then the well data file, of `gauge` into `series` (reserved anew).
// Returns false when the well data file's counts exceed the gauge data file's: the refusal line
// has been written to the console and the gauge is to be skipped.
bool read_gauge_files(const gauge_entry& gauge, gauge_series& series, count_echo echo);

// The two halves, for callers that need them apart. read_gauge_data reserves the storage.
void read_gauge_data(std::string_view path, gauge_series& series, count_echo echo);
bool read_well_data(std::string_view path, std::string_view gauge_data_path, gauge_series& series);

// The console line of a refused well data file, e.g.
//   "Well data file data\g01wells.txt has more rows or wells than data\g01.txt - gauge skipped"
std::string well_data_refusal(std::string_view well_data_path, std::string_view gauge_data_path);

}  // namespace calrun
