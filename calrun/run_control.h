// The run-control file of a gauge: which wells the driver calibrates. Its name is the gauge name
// with trailing blanks dropped followed by ".ctr", relative to the working directory (beside the
// gauge directory). The driver writes it the first time it meets the gauge, every well switched
// on, and afterwards only reads it; the user edits it to switch wells off (any value but 1) or on
// (1), and may rename wells there.
//
// As written (G01 with wells W01 and W02; a dot stands for a blank):
//   ·ID   WELLNAME     RUN-CTR
//   ·······1···························W01·······1      (I8, name right-aligned in A30, I8)
//   ·······2···························W02·······1
// A name of 30 characters or more would touch the well number in A30 and be cut, so such a row
// is written as the number (I8), one blank, the whole name and the value (I8) instead.
//
// As read back, each line one free-format read: the heading (one value, discarded), then per well
// w in order: one value discarded (the number, not checked), the well name (up to 100 characters,
// replaces the name of w), runctr(w) (integer). Rows after row nwell are not read.
//
// Failures (records::stop_error naming the file): end-of-file during read (fewer rows than nwell;
// a missing file when only read back, left behind empty), a free-format syntax error (a value
// that is not an integer), an open failure.
#pragma once

#include <string>
#include <string_view>

#include "gauge_data.h"

namespace calrun {

// "G01      " -> "G01.ctr"
std::string run_control_path(std::string_view gauge_name);

// Sets every runctr to 1 and writes the file; the well names in memory stay as they are.
void write_run_control(std::string_view path, gauge_series& series);

// Reads the file back: replaces the well names and sets runctr for wells 1 to nwell. A row whose
// name differs from the name the data files gave the well renames it, with one warning line per
// rename on standard error (rename_warning).
void read_run_control(std::string_view path, gauge_series& series);

// ("G01.ctr", 1, "W02", "W2") -> "Warning: run-control file G01.ctr names well 2 W2, not W02 as
// the data files do; the well is W2 from here on"
std::string rename_warning(std::string_view path, std::int32_t w, std::string_view data_name,
                           std::string_view new_name);

// The driver's step: writes the file of `gauge_name` when none exists, else reads it back.
void create_or_read_run_control(std::string_view gauge_name, gauge_series& series);

// The step of a run of named wells, which leaves every run-control file as it is: reads the file
// of `gauge_name` back when it exists and is not empty (true), else leaves the series as they
// are and writes nothing (false).
bool read_existing_run_control(std::string_view gauge_name, gauge_series& series);

}  // namespace calrun
