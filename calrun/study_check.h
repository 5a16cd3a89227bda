// calrun --check NAMEFILE: a dry run before a long study. It reads the whole study as the driver
// would (the name file; per gauge its gauge data, well data, run-control and base control files,
// checked as the driver checks them once per gauge; per selected well its names and case path)
// and looks at every selected well's measured record for the faults that show before any
// calibration (record_signals.h, measured_findings: steps no rain explains, spikes, stuck
// stretches). It writes no file (no case directory, no run-control file, no lock) and starts
// no estimator.
//
// Standard output: one line per fault, then the summary, e.g.
//   Gauge data file data\g02.txt: end-of-file during read
//   G01/W03: level constant for 457 days from 2024-03-14 (logger stuck?)
//   study.nam: 2 gauges, 5 wells checked: 2 faults
// and for a sound study the summary alone ("study.nam: 2 gauges, 6 wells checked: no fault
// found"). A fault of the name file itself is its line and the summary. Exit status 1 when any
// fault was found, else 0.
#pragma once

#include <string_view>

namespace calrun {

int check_study(std::string_view name_file_name);

}  // namespace calrun
