// The linearisation power of `log` parameters, measured from successive Jacobians.
//
// A `log` parameter is estimated in log10(b), but a model may be nearly linear in b itself (a
// recharge factor multiplying rain is): then its column of the Jacobian with respect to log10(b)
// grows as b^1, and straight steps in log10(b) leave the valley of the objective. Each `log`
// parameter j carries a power k_j in [0, 1] such that the model is taken as linear in b^k (see
// upgrade.h). It starts at 0 (linear in log10(b)); at each new Jacobian, for each free `log`
// parameter whose log value moved more than kPowerMinimumMove since its stored column c0 (at p0),
// the new column c1 (at p1), both weighted, gives
//   k = ln(c0'c1 / c0'c0) / (ln10 (p1 - p0)),   clipped to [0, 1],
// the exponent with which the column's projection on its earlier direction grew. When c0'c1 <= 0
// the columns say nothing about a power and k is kept. No model runs are needed, and the
// columns may come from differences or from the model's own derivatives.
#pragma once

#include <Eigen/Dense>
#include <utility>
#include <vector>

namespace pest {

// Smallest change of log10(b) between two columns from which a power is measured.
inline constexpr double kPowerMinimumMove = 0.004;

// The power from two weighted columns c0 at p0 and c1 at p1 (log10 values), clipped to [0, 1];
// `previous` when c0'c1 <= 0 or the result is not finite.
double measured_power(const Eigen::VectorXd& c0, double p0, const Eigen::VectorXd& c1, double p1,
                      double previous);

class log_power_tracker {
 public:
  // n adjustable parameters; only those with is_log[j] get a power.
  explicit log_power_tracker(std::vector<bool> is_log);

  // After each new Jacobian (m x n, with respect to the transformed values p) at p: measures the
  // power of every free `log` parameter that moved far enough since its stored column, and
  // stores the new column. weights: the observation weights (m).
  void update(const Eigen::MatrixXd& jacobian, const Eigen::VectorXd& weights,
              const Eigen::VectorXd& p, const std::vector<bool>& frozen);

  // n powers (0 for parameters that are not `log`).
  const std::vector<double>& powers() const { return power_; }

  // What the tracker carries from one Jacobian to the next (a restart record keeps it), per
  // adjustable parameter: the power and, once a column is stored, its log value and column.
  struct carried {
    std::vector<double> power;
    std::vector<bool> stored;
    std::vector<double> stored_at;
    std::vector<Eigen::VectorXd> stored_column;
  };
  carried save() const { return {power_, stored_, stored_at_, stored_column_}; }
  void restore(carried c) {
    power_ = std::move(c.power);
    stored_ = std::move(c.stored);
    stored_at_ = std::move(c.stored_at);
    stored_column_ = std::move(c.stored_column);
  }

 private:
  std::vector<bool> is_log_;
  std::vector<double> power_;
  std::vector<bool> stored_;
  std::vector<double> stored_at_;
  std::vector<Eigen::VectorXd> stored_column_;
};

}  // namespace pest
