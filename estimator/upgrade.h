// The parameter upgrade for one Marquardt lambda: scaled normal equations, the optimum length of
// the step, the change limits and the bounds.
//
// Everything is in transformed space over the n adjustable parameters (problem order): p0 the
// values at the start of the iteration (log10 for `log` parameters), J the m x n Jacobian with
// respect to p, r the residuals (measured - modelled), Q the diagonal of squared weights. The
// caller forms N and g once per iteration; each lambda and each bound repetition works on them
// alone (a parameter set to a bound with change d takes N(:, j) d out of g).
//
//   (A + lambda I) z = S g,  A = S N S,  S = diag(1/sqrt(N_jj)),  u = S z,  N = J'QJ, g = J'Qr
//   step = beta u,  beta = g'u / u'Nu   (the best multiple of u under the linear model),
//                   at most 1 + 1/lambda so that large lambdas shorten the step
// then the whole step is shortened to respect RELPARMAX / FACPARMAX (its direction is kept), and
// parameters that would cross a bound are set to it and the rest is solved again without them.
#pragma once

#include <Eigen/Dense>
#include <vector>

#include "problem.h"

namespace pest {

struct upgrade_input {
  // The normal matrix N = J'QJ (n x n) and g = J'Qr (n), formed once per iteration; the rows and
  // columns of frozen parameters are ignored.
  Eigen::MatrixXd normal;
  Eigen::VectorXd gradient;
  Eigen::VectorXd p0;               // n, transformed values at the start of the iteration
  Eigen::VectorXd lower;            // n, transformed bounds
  Eigen::VectorXd upper;            // n
  std::vector<bool> is_log;         // n
  std::vector<change_limit> limit;  // n
  Eigen::VectorXd initial;          // n, native PARVAL1
  std::vector<bool> frozen;         // n, taken out of the upgrade for this iteration
  double relparmax = 10.0;
  double facparmax = 10.0;
  double facorig = 0.001;
};

enum class bound_hold { none, held_at_lower, held_at_upper, set_to_lower, set_to_upper };

struct upgrade_result {
  bool ok = false;                 // false: the normal matrix was not positive definite
  Eigen::VectorXd step;            // n, change of the transformed values
  std::vector<bound_hold> bounds;  // n, what the bounds did to each parameter
};

upgrade_result compute_upgrade(const upgrade_input& in, double lambda);

// N = J'QJ and g = J'Qr.
void normal_equations(const Eigen::MatrixXd& jacobian, const Eigen::VectorXd& weights,
                      const Eigen::VectorXd& residuals, Eigen::MatrixXd& normal,
                      Eigen::VectorXd& gradient);

// The largest fraction t in (0, 1] of a proposed change `d` of one parameter that its change
// limit allows. b0 native start value, b_init PARVAL1; for `log` parameters d is in log10.
double change_fraction(double d, double b0, double b_init, bool is_log, change_limit limit,
                       double relparmax, double facparmax, double facorig);

}  // namespace pest
