// calrun --slurm: a study calibrated as one Slurm job array, from the study folder, with the
// same case files, result files, closing summary and exit status as a calrun on one machine.
//
//   calrun --slurm [--poll SECONDS] [--rerun-failed] NAMEFILE [GAUGE/WELL ...] [--
//   SBATCH-OPTION...]
//
// Steps (see slurm_job.h for the job folder):
//   1. reads the study as the driver does and plans one task per well at RUN-CTR 1, or per
//      named well whatever its RUN-CTR (with --rerun-failed only those whose case the verdict
//      calls failed or not run); any other well is not submitted and its case directory is not
//      touched (with named wells it is not even made, nor a missing run-control file written,
//      and the summary covers the named wells alone);
//   2. makes the gauge and case directories the driver would make, writes a missing run-control
//      file as the driver would (every well at 1) and the job folder (an earlier one is set
//      aside until the submission is accepted; while the job of an earlier one is still in the
//      queue nothing is submitted: its tasks work in that folder);
//   3. submits the job array with sbatch --parsable (no --wait): the job name, --array=1-N and
//      --output first, then the user's options after "--", then the batch script;
//   4. polls squeue every SECONDS (default 5) and the tasks' end files, printing a progress line
//      on standard error whenever the counts of pending, running, done and failed tasks change
//      and a line for every well whose task has ended;
//   5. judges every submitted well from its result files (a well whose task ended without
//      finishing, killed, cancelled or out of time, is failed whatever its folder holds), prints
//      the closing summary on standard error and removes the task folders (the logs stay).
// From step 2 on it holds the study's lock (calrun.lock, as calrun takes it). An interrupt
// (SIGINT, SIGTERM) while it waits ends the wait with one line, not the job: the job folder
// stays to its tasks, the lock goes, exit status 1.
// Exit status: 0 when no submitted well failed, 1 when one did, when an input file is faulty
// (one line naming the file, as calrun) or when the submission is refused. A refused submission
// (no sbatch on PATH, no controller reachable, an option sbatch rejects) is one line on standard
// error, and everything steps 2 and 3 made is removed again, so the study is as it was.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "slurm_job.h"
#include "well_selection.h"

namespace calrun::slurm {

struct options {
  std::string name_file;
  std::vector<named_well> wells;  // just these wells (well_selection.h); none: RUN-CTR decides
  std::vector<std::string> sbatch_options;  // after "--", passed to sbatch as they are
  double poll_seconds = 5.0;
  bool rerun_failed = false;
};

// Parses the arguments after "--slurm". Returns the fault as one line ("" when none), e.g.
// "--poll needs a number of seconds above 0, not \"x\"".
std::string parse_options(const std::vector<std::string>& args, options& out);

// The job id of sbatch --parsable's output ("123" or "123;cluster"), or nothing.
std::optional<std::string> parse_job_id(std::string_view sbatch_output);

// Task state as squeue -h -r -o "%K %t" lists them: task number -> compact state (PD, R, CG, ...).
// Lines that do not start with a task number are passed over.
std::map<int, std::string> parse_queue(std::string_view squeue_output);

// JobState of every single array task in scontrol -o show job output ("ArrayTaskId=3 ...
// JobState=TIMEOUT"); ranges (pending tasks not yet split off) are passed over.
std::map<int, std::string> parse_job_states(std::string_view scontrol_output);

// The whole command; returns the exit status.
int run_slurm(const options& opt);

// calrun's entry after "--slurm": `args` holds the arguments after it. "--help" first prints
// calrun's usage text; a wrong argument is one line and exit status 2.
int slurm_main(const std::vector<std::string>& args);

}  // namespace calrun::slurm
