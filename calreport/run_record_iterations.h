// The course of an estimation from its run record (case.rec): per optimisation iteration the
// model calls made before it, its starting phi with each observation group's part, the lambda
// trials and the lowest phi it reached.
//
//   OPTIMISATION ITERATION NO.        : 1
//      Model calls so far             : 1
//      Starting phi for this iteration:  1.40000E+01
//      Contribution to phi from observation group "obs_wl" =  1.20000E+01
//      Contribution to phi from observation group "obs_p" =  2.00000E+00
//   ...
//          Lambda =   1.0000     ----->
//             Phi =  2.02479E+00  (  0.145 times starting phi)
//   ...
//      Lowest phi this iteration:  4.86781E-01
//
// The group lines are written only for an estimation of more than one group; a group part that
// the record does not give is unknown. The lambda kept is that of the trial with the lowest phi
// (the first of equal ones); an iteration without a trial that gave a phi has no lambda. A group
// line may also end in ':' and the value, and a phi may carry text after it. Lines are read
// whole; the iterations end at "Optimisation complete", "OPTIMISATION RESULTS" or the end of the
// file, and a run record
// without iterations (or a missing one) gives none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calreport {

inline constexpr std::string_view kIterationMarker = "OPTIMISATION ITERATION NO.";

struct iteration_result {
  std::int32_t number = 0;
  std::int64_t model_calls = -1;  // "Model calls so far"; -1 when not given
  double phi = 0.0;               // starting phi
  bool has_phi = false;
  double phi_wl = 0.0;  // part of group obs_wl
  bool has_phi_wl = false;
  double phi_p = 0.0;  // part of group obs_p
  bool has_phi_p = false;
  double lambda = 0.0;  // of the trial with the lowest phi
  bool has_lambda = false;
  double lowest_phi = 0.0;
  bool has_lowest_phi = false;
};

std::vector<iteration_result> read_iterations(std::string_view run_record_path);

}  // namespace calreport
