#include "upgrade.h"

#include <algorithm>
#include <cmath>

namespace pest {

double change_fraction(double d, double b0, double b_init, bool is_log, change_limit limit,
                       double relparmax, double facparmax, double facorig) {
  if (d == 0.0) return 1.0;
  if (is_log) {
    // A log parameter is factor-limited: its log may change by log10(FACPARMAX).
    return std::min(1.0, std::log10(facparmax) / std::fabs(d));
  }
  // Near zero the start value says little about a sensible change: a change that makes |b| grow
  // is measured against FACORIG times the initial value instead.
  const double orig_ref = facorig * std::fabs(b_init);
  const bool grows = b0 == 0.0 || (d > 0.0) == (b0 > 0.0);
  double ref = std::fabs(b0);
  if (grows && ref < orig_ref) ref = orig_ref;
  if (limit == change_limit::relative) {
    if (ref == 0.0) return 1.0;
    return std::min(1.0, relparmax * ref / std::fabs(d));
  }
  // Factor limit: b0/F <= b <= F*b0 (for b0 > 0; mirrored for b0 < 0), so b keeps its sign.
  if (grows) {
    if (ref == 0.0) return 1.0;
    const double room = facparmax * ref - std::fabs(b0);
    return std::clamp(room / std::fabs(d), 0.0, 1.0);
  }
  const double room = std::fabs(b0) - std::fabs(b0) / facparmax;
  return std::clamp(room / std::fabs(d), 0.0, 1.0);
}

namespace {

// Solves the scaled normal equations over the active parameters with gradient g; returns false
// when the matrix is not positive definite to working precision.
bool solve_step(const upgrade_input& in, const std::vector<int>& active,
                const Eigen::VectorXd& g_all, double lambda, Eigen::VectorXd& step_active) {
  const auto k = static_cast<Eigen::Index>(active.size());
  Eigen::MatrixXd N(k, k);
  Eigen::VectorXd g(k);
  for (Eigen::Index a = 0; a < k; ++a) {
    g(a) = g_all(active[static_cast<std::size_t>(a)]);
    for (Eigen::Index b = 0; b < k; ++b)
      N(a, b) = in.normal(active[static_cast<std::size_t>(a)], active[static_cast<std::size_t>(b)]);
  }
  Eigen::VectorXd s(k);
  for (Eigen::Index c = 0; c < k; ++c) {
    if (!(N(c, c) > 0.0)) return false;
    s(c) = 1.0 / std::sqrt(N(c, c));
  }
  Eigen::MatrixXd A = s.asDiagonal() * N * s.asDiagonal();
  A.diagonal().array() += lambda;
  Eigen::LLT<Eigen::MatrixXd> llt(A);
  if (llt.info() != Eigen::Success) return false;
  const Eigen::VectorXd z = llt.solve(s.cwiseProduct(g));
  const Eigen::VectorXd u = s.cwiseProduct(z);
  if (!u.allFinite()) return false;
  const double num = g.dot(u);
  const double den = u.dot(N * u);
  double beta = num / den;
  if (den == 0.0 || !std::isfinite(beta)) beta = 1.0;
  // The optimum length alone would undo the Marquardt term: as lambda grows, beta u tends to
  // the linear optimum along the gradient instead of to zero, so in a curved valley no lambda
  // gives a lower phi. Capping beta at 1 + 1/lambda keeps it for small lambdas and lets large
  // ones shorten the step.
  if (lambda > 0.0) beta = std::min(beta, 1.0 + 1.0 / lambda);
  step_active = beta * u;
  return true;
}

}  // namespace

upgrade_result compute_upgrade(const upgrade_input& in, double lambda) {
  const auto n = static_cast<std::size_t>(in.p0.size());
  upgrade_result out;
  out.step = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(n));
  out.bounds.assign(n, bound_hold::none);
  const auto ei = [](std::size_t j) { return static_cast<Eigen::Index>(j); };

  // A parameter counts as at a bound when it equals it or, through the rounding of the written
  // value, lies just beyond it.
  std::vector<bool> at_lower(n), at_upper(n), active(n);
  for (std::size_t j = 0; j < n; ++j) {
    at_lower[j] = in.p0(ei(j)) <= in.lower(ei(j));
    at_upper[j] = in.p0(ei(j)) >= in.upper(ei(j));
    active[j] = !in.frozen[j];
  }
  Eigen::VectorXd g = in.gradient;

  // Each repetition removes at least one parameter from the active set and none returns.
  for (;;) {
    std::vector<int> act;
    for (std::size_t j = 0; j < n; ++j)
      if (active[j]) act.push_back(static_cast<int>(j));
    Eigen::VectorXd d;
    if (!act.empty()) {
      if (!solve_step(in, act, g, lambda, d)) return out;
      double t = 1.0;
      for (std::size_t c = 0; c < act.size(); ++c) {
        const auto j = static_cast<std::size_t>(act[c]);
        const double b0 = in.is_log[j] ? std::pow(10.0, in.p0(ei(j))) : in.p0(ei(j));
        t = std::min(t, change_fraction(d(ei(c)), b0, in.initial(ei(j)), in.is_log[j], in.limit[j],
                                        in.relparmax, in.facparmax, in.facorig));
      }
      d *= t;
    }
    // Parameters at a bound whose change points outward are held where they are.
    bool removed = false;
    for (std::size_t c = 0; c < act.size(); ++c) {
      const auto j = static_cast<std::size_t>(act[c]);
      if ((at_lower[j] && d(ei(c)) < 0.0) || (at_upper[j] && d(ei(c)) > 0.0)) {
        active[j] = false;
        out.step(ei(j)) = 0.0;
        out.bounds[j] = at_lower[j] ? bound_hold::held_at_lower : bound_hold::held_at_upper;
        removed = true;
      }
    }
    if (removed) continue;
    // Parameters whose new value would cross a bound are set to it, and their share of the
    // change is taken out of the residuals (g - N(:, j) d) before the others are solved again.
    for (std::size_t c = 0; c < act.size(); ++c) {
      const auto j = static_cast<std::size_t>(act[c]);
      const double to = in.p0(ei(j)) + d(ei(c));
      double bound = 0.0;
      if (to < in.lower(ei(j))) {
        bound = in.lower(ei(j));
        out.bounds[j] = bound_hold::set_to_lower;
      } else if (to > in.upper(ei(j))) {
        bound = in.upper(ei(j));
        out.bounds[j] = bound_hold::set_to_upper;
      } else {
        continue;
      }
      active[j] = false;
      out.step(ei(j)) = bound - in.p0(ei(j));
      g -= in.normal.col(ei(j)) * out.step(ei(j));
      removed = true;
    }
    if (removed) continue;
    for (std::size_t c = 0; c < act.size(); ++c) out.step(act[c]) = d(ei(c));
    out.ok = true;
    return out;
  }
}

}  // namespace pest

namespace pest {

void normal_equations(const Eigen::MatrixXd& jacobian, const Eigen::VectorXd& weights,
                      const Eigen::VectorXd& residuals, Eigen::MatrixXd& normal,
                      Eigen::VectorXd& gradient) {
  const Eigen::VectorXd q = weights.array().square();
  const Eigen::MatrixXd qj = q.asDiagonal() * jacobian;
  normal.noalias() = jacobian.transpose() * qj;
  gradient.noalias() = qj.transpose() * residuals;
}

}  // namespace pest
