// A small hand-made study for the report's tests: one gauge G01 of four rows (Date 1001 to 1004,
// Months 1, 1, 2, 2, so two DM parameters and beta) and six wells whose case directories hold
// what the status of each is to show, and a second gauge G02 whose gauge data file is missing.
//   W1  a finished estimation: case.pst with the parameters' bounds (DM00002 ends on its lower
//       bound), periods.dat (one period), case.rec with the adjustable count, two iterations
//       (the second with a trial that gave no phi), the confidence
//       limits (none for DM00002), the objective function, the correlation matrix and the
//       eigenvalues, case.par, case.sen, case.res                    -> calibrated
//   W2  no case directory, RUN-CTR 0                                -> not run (switched off)
//   W3  case.pst only                                               -> failed
//   W4  case.pst and a run record without objective function        -> failed
//   W5  as W1, but case.res ends after two records                  -> unreadable
//   W6  as W1, but without periods.dat                              -> unreadable
#pragma once

#include <string>

#include "workspace.h"

namespace calreport_test {

// Writes the study (name file study.nam) into the workspace.
void write_small_study(calsum_test::workspace& ws);

// The files of a finished estimation of well `well` of G01.
void write_calibrated_case(calsum_test::workspace& ws, const std::string& well);

}  // namespace calreport_test
