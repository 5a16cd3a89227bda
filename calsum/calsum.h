// The post-processor calsum: run after the driver has calibrated the wells of a study, it visits
// every well of every gauge of the name file again (whatever the run-control file's RUN-CTR
// says) and gathers what the estimator and the model left in each case directory into
//   - the study summary file, the name-file stem followed by ".csv": a header line and one
//     summary row per case;
//   - the case summary file "calsum.csv" in every case directory.
// It reads the name file, the data files and the run-control files with the driver's readers,
// makes no directories, writes nothing to the console (except the line refusing a gauge whose
// well data file has more rows or wells than its gauge data file, whose rows are then left
// out; the program's main says on standard error what was written), and stops at the first fault of
// its input with records::stop_error naming the file. What was written up to then stays as written.
//
// A well without results is passed over before anything of it is written: one whose periods.dat,
// case.par, DM.dat or case.res is missing (never run, switched off before its first run) or whose
// case.res is empty (the estimation stopped before its end). One line on standard error names
// it and its verdict (verdict.h), or the missing file:
//   calsum: well G01\W02 passed over, no results: failed (the estimator stopped: ...)
//   calsum: well G01\W03 passed over, no results: not run (no case files), switched off
//   (RUN-CTR 0 in G01.ctr)                                                        (one line)
// Every other well's case summary and study-summary row is written whole; the program then exits
// with status 1. A study whose wells all have results is summarised as before, byte for byte.
//
// A calrun at work in the study folder (holding calrun.lock) would change the files being read:
// calsum then stops at once with one line naming it (refuse_while_calrun_runs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace calsum {

// What a run wrote, for the line the program ends with on standard error:
//   "calsum: wrote study.csv and 5 case summaries (calsum.csv in each case directory)"
//   "calsum: wrote study.csv and 3 case summaries (calsum.csv in each case directory); 2 wells
//    without results passed over"                                               (one line)
struct written {
  std::string study_file;
  std::int64_t cases = 0;
  std::int64_t passed_over = 0;  // wells without complete results; the exit status is then 1
};
std::string written_line(const written& w);

// Runs the post-processor on the name file named `name_file_name` (the first command-line
// argument), relative to the working directory. Throws records::stop_error on a fault.
written run(std::string_view name_file_name);

// The holder's record ("process 4711, started 2026-12-21 14:30:05 UTC") while a calrun holds the
// study folder's lock (calrun.lock in the working directory), else nothing.
std::optional<std::string> running_calrun();

// Stops with one line when a calrun holds the study folder's lock, e.g. for calsum:
//   "calrun.lock: a calrun (process 4711, started ...) is at work in this folder - calsum not
//    started; run it once that calrun has ended"                                 (one line)
// `then` replaces the advice after "; ".
void refuse_while_calrun_runs(std::string_view program,
                              std::string_view then = "run it once that calrun has ended");

}  // namespace calsum
