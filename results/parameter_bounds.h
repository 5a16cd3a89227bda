// The bounds of the parameters from a case's control file (case.pst): in its section
// "* parameter data", each line names a parameter and gives, after the transformation, the change
// limit and the initial value, its lower and upper bound:
//
//   * parameter data
//   DM00001 none relative 0.01 0.0 1.0 DM00001 1.0 0.0 1
//   beta    log factor    5   1.E-10 1.E+3 beta 1. 0. 1
//
// The section ends at the next line that begins with "*". A line that does not hold a name and
// five more words, or whose bounds are not numbers, gives no bounds for its parameter. A file
// without the section gives none. A parameter whose transformation is fixed or tied is not
// adjustable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace results {

inline constexpr std::string_view kParameterDataMarker = "* parameter data";

struct parameter_bounds {
  std::string name;
  std::string transform;  // PARTRANS: none, log, fixed or tied
  double lower = 0.0;
  double upper = 0.0;
};

std::vector<parameter_bounds> read_parameter_bounds(std::string_view control_file_path);
bool adjustable(const parameter_bounds& b);

// Whether a value lies on a bound: equal to it, or nearer than a millionth of the bounds' span
// (the value file's digits of a value the estimator held at the bound).
//   value 0, bounds 0 .. 1     -> lower
//   value 1e-7, bounds 0 .. 1  -> lower
//   value 1e-5, bounds 0 .. 1  -> none
enum class bound_side { none, lower, upper };
bound_side at_bound(double value, double lower, double upper);

// The same for a parameter of the control file, measured in the space it is estimated in: a
// log-transformed parameter with positive bounds is on a bound when its logarithm is within a
// millionth of the logarithms' span of it (beta 1.4e-5 with bounds 1e-10 .. 1e3 is on none).
bound_side at_bound(const parameter_bounds& b, double value);

}  // namespace results
