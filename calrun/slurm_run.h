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
//      --output first, then the user's options after "--", then the batch script. More tasks
//      than the cluster's MaxArraySize allows in one array (scontrol show config) go as several
//      arrays of at most MaxArraySize - 1 tasks, one after the other, each after the first with
//      its offset as the batch script's argument; they are waited for, summed up and judged as
//      one job. Should a later array be refused, the earlier ones are cancelled. When the limit
//      cannot be read the study goes as one array, and a refusal for its size says so;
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

// MaxArraySize of scontrol show config output ("MaxArraySize            = 1001"), or nothing.
std::optional<long> parse_max_array_size(std::string_view scontrol_config);

// One job array of a study: its tasks first + 1 .. first + count (task N of the study is index
// N - first of its array), and its job id once submitted.
struct array_part {
  std::size_t first = 0;
  std::size_t count = 0;
  std::string job;
};

// The arrays for `tasks` tasks under the cluster's MaxArraySize `limit` (indices 1 ..
// limit - 1 each); one array when the limit is not known.
//   5 tasks, limit 1001 -> {0, 5};  10 tasks, limit 4 -> {0, 3}, {3, 3}, {6, 3}, {9, 1}
std::vector<array_part> split_into_arrays(std::size_t tasks, std::optional<long> limit);

// The whole command; returns the exit status.
int run_slurm(const options& opt);

// calrun's entry after "--slurm": `args` holds the arguments after it. "--help" first prints
// calrun's usage text; a wrong argument is one line and exit status 2.
int slurm_main(const std::vector<std::string>& args);

}  // namespace calrun::slurm
