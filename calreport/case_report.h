// What the report shows of one case: the well's series from the gauge's data files and what the
// estimator left in the case directory, read with the post-processor's readers.
//
// The report only looks: every case file is tested for existence before it is opened, so a
// missing file is reported, never left behind empty, and no file is written.
//
// Status of a case (whether its files read), decided in this order:
//   not run     no run record (case.rec) and no control file (case.pst): the driver never
//               calibrated this well (switched off from the start, refused, or not reached)
//   failed      a well with fewer than two measured levels, which the driver refuses (the note
//               says so: "refused: no measured level"); a control file but no run record (the
//               estimator did not start), or a run record without the objective function block (the
//               estimation did not come to its end)
//   unreadable  a file that a finished estimation leaves (periods.dat, case.par, case.res) is
//               missing, short or malformed; the note holds the reader's message
//   calibrated  everything read
// The parameters' bounds come from case.pst, the confidence limits, the correlation matrix and the
// eigenvalues from case.rec; a file or part that is missing only leaves them out.
// The modelled levels and residuals come from the residuals file case.res: the estimator
// writes it at the end from its final model run with the best parameters, and it pairs every
// modelled value with its residual and weight. (OUT.dat holds the model's last run, which is
// the same run only when the final run was made.)
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gauge_data.h"
#include "name_file.h"
#include "parameter_bounds.h"
#include "run_record_iterations.h"
#include "run_record_tables.h"
#include "verdict.h"

namespace calreport {

// The bounds of case.pst, read as the verdict reads them.
using results::at_bound;
using results::bound_side;
using results::parameter_bounds;
using results::read_parameter_bounds;

enum class case_status { calibrated, not_run, failed, unreadable };

// "calibrated", "not run", "failed", "unreadable"
std::string_view status_text(case_status s);

struct parameter_result {
  std::string name;  // as the parameter value file spells it, trailing blanks dropped
  float value = 0.0f;
  bool has_limits = false;  // the run record gives the 95% confidence limits
  float lower = 0.0f;
  float upper = 0.0f;
  bool has_sensitivity = false;  // the sensitivity file gives the final sensitivities
  float sensitivity = 0.0f;      // composite sensitivity
  float relative_sensitivity = 0.0f;
  bool has_bounds = false;  // the control file gives its bounds
  double lower_bound = 0.0;
  double upper_bound = 0.0;
  bound_side bound = bound_side::none;  // where the value lies on one
};

struct period_result {
  std::string name;  // observation name, trailing blanks dropped
  float measured = 0.0f;
  float modelled = 0.0f;
  float weight = 0.0f;
  float residual = 0.0f;
  // The Dates of its first and last row, from periods.dat (unknown when it does not give them).
  bool has_dates = false;
  std::int32_t start = 0;
  std::int32_t end = 0;
};

struct case_report {
  std::string gauge;      // trailing blanks dropped
  std::string well;       // trailing blanks dropped; empty for a gauge whose files failed
  std::string directory;  // the case directory path as the programs build it (backslashes)
  case_status status = case_status::not_run;
  std::string note;      // why a case is not calibrated
  bool refused = false;  // by the driver: the well has fewer than two measured levels

  std::int32_t nrow = 0;
  std::int32_t ndm = 0;
  // From the case files; -1 where they were not read.
  std::int32_t nper = -1;
  std::int32_t nadj = -1;
  bool has_phi = false;
  float Phi = 0.0f;
  float Phi_wl = 0.0f;
  float Phi_p = 0.0f;

  // Per row of the case (case_rows.h: from the well's first measured level to its last), from the
  // gauge's data files; measured is NaN for a missing level.
  std::vector<std::int32_t> Date;
  std::vector<std::int32_t> Month;
  std::vector<float> measured;
  // Per row, from case.res (empty when it was not read); residual is NaN for a missing level.
  std::vector<float> modelled;
  std::vector<float> residual;
  std::vector<float> weight;
  std::vector<period_result> periods;        // from case.res, in the order of periods.dat
  std::vector<parameter_result> parameters;  // from case.par, in file order
  // From the run record, where it gives them.
  correlation_matrix correlation;
  std::vector<double> eigenvalues;
  std::vector<iteration_result> iterations;

  std::int32_t runctr = 1;  // the well's RUN-CTR in the run-control file
  bool running = false;     // a calrun is calibrating it (calreport --while-running)
  // The verdict on the well (well_measures.h): as the driver gives it, switched off when its
  // RUN-CTR is not 1, else judged from the case's result files.
  results::case_outcome outcome;
};

// nobs = nrow + nper, or -1 when nper is unknown.
std::int32_t nobs(const case_report& c);

// Reads case `w` (from 0) of a gauge whose series have been read. Never throws stop_error: a
// fault of a case file becomes the status and note.
case_report read_case(const calrun::gauge_entry& gauge, const calrun::gauge_series& series,
                      std::int32_t w);

// Reads every case of the name file, gauge by gauge in name-file order, wells in run-control
// order. A gauge whose name file entry, data files or run-control file are missing or unreadable
// gives one entry with an empty well name, status unreadable and the message as its note; the
// other gauges go on. A missing name file stops with records::stop_error. The cases whose
// directories `running` holds (GAUGE\WELL) are marked running.
std::vector<case_report> read_study(const calrun::name_file& names,
                                    const std::set<std::string>& running = {});

// The case directories (GAUGE\WELL) that a calrun at work in the study folder is calibrating:
// the one currentw.lst names, and with wells run at once (calrun --jobs) the one of each working
// folder's currentw.lst (calrun.jobs\K\currentw.lst). A file that does not read names none.
std::set<std::string> running_cases();

}  // namespace calreport
