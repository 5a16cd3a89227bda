// Tables for the pieces of an iteration: central derivatives, where the Jacobian runs go, and
// the fraction of a change its limit allows.
#include <gtest/gtest.h>

#include <cmath>

#include "jacobian.h"
#include "test_problems.h"
#include "upgrade.h"

namespace pest {
namespace {

TEST(CentralDerivative, EachMethodOnAParabola) {
  // y = x^2 at x0 = 1: symmetric points give 2 by every method; one-sided points 1.1 and 1.2
  // give the parabola's exact 2, and 2.2 for the outer slope and the fitted line.
  struct row {
    central_method method;
    double x1, x2, expected;
  } rows[] = {
      {central_method::parabolic, 0.9, 1.1, 2.0},
      {central_method::outside_points, 0.9, 1.1, 2.0},
      {central_method::best_fit, 0.9, 1.1, 2.0},
      {central_method::parabolic, 1.1, 1.2, 2.0},
      {central_method::outside_points, 1.1, 1.2, 2.2},
      {central_method::best_fit, 1.1, 1.2, 2.2},
      {central_method::parabolic, 0.9, 0.8, 2.0},
      {central_method::outside_points, 0.9, 0.8, 1.8},
  };
  for (const row& r : rows)
    EXPECT_NEAR(central_derivative(r.method, 1.0, 1.0, r.x1, r.x1 * r.x1, r.x2, r.x2 * r.x2),
                r.expected, 1e-12)
        << static_cast<int>(r.method) << " at " << r.x1 << ", " << r.x2;
}

TEST(JacobianPlan, RunsStayWithinTheBounds) {
  // One parameter at value 1 with increment 0.1 (relative 0.1, central multiplier 1).
  struct row {
    const char* what;
    double lower, upper;
    bool central;
    std::vector<double> targets;
  } rows[] = {
      {"forward inside", 0, 10, false, {1.1}},
      {"forward at the upper bound", 0, 1.05, false, {0.9}},
      {"forward with both sides out: the farther bound", 0.92, 1.05, false, {0.92}},
      {"central inside", 0, 10, true, {0.9, 1.1}},
      {"central at the upper bound", 0, 1.05, true, {0.9, 0.8}},
      {"central at the lower bound", 0.95, 10, true, {1.1, 1.2}},
      {"central with no room: forward", 0.92, 1.05, true, {0.92}},
      {"equal bounds: no run", 1, 1, false, {}},
  };
  for (const row& r : rows) {
    problem prob;
    prob.groups = {testing::group(
        "g", r.central ? derivative_choice::central : derivative_choice::forward, 0.1)};
    prob.groups[0].derincmul = 1.0;
    prob.parameters = {testing::param("p", 1.0, r.lower, r.upper)};
    testing::observe(prob, {1.0});
    parameter_space space(prob);
    const jacobian_plan plan = plan_jacobian(prob, space, {1.0}, {false}, {r.central});
    ASSERT_EQ(plan.columns.size(), 1u) << r.what;
    EXPECT_EQ(plan.batch.size(), r.targets.size()) << r.what;
    ASSERT_EQ(plan.columns[0].targets.size(), r.targets.size()) << r.what;
    for (std::size_t k = 0; k < r.targets.size(); ++k)
      EXPECT_NEAR(plan.columns[0].targets[k], r.targets[k], 1e-12) << r.what;
  }
}

TEST(ChangeLimit, FractionOfTheProposedChange) {
  // RELPARMAX 2, FACPARMAX 4, FACORIG 0.1.
  struct row {
    const char* what;
    double d, b0, b_init;
    bool is_log;
    change_limit limit;
    double t;
  } rows[] = {
      {"relative within", 1.0, 1.0, 1.0, false, change_limit::relative, 1.0},
      {"relative up, twice the limit", 4.0, 1.0, 1.0, false, change_limit::relative, 0.5},
      {"relative down", -8.0, 2.0, 2.0, false, change_limit::relative, 0.5},
      {"relative near zero grows against FACORIG", 1.0, 0.0, 5.0, false, change_limit::relative,
       1.0},
      {"relative near zero, limited", 2.0, 0.0, 5.0, false, change_limit::relative, 0.5},
      {"relative at zero with zero start: no limit", 100.0, 0.0, 0.0, false, change_limit::relative,
       1.0},
      {"factor up to 4 b0", 6.0, 1.0, 1.0, false, change_limit::factor, 0.5},
      {"factor down to b0/4", -1.5, 2.0, 2.0, false, change_limit::factor, 1.0},
      {"factor down past b0/4", -3.0, 2.0, 2.0, false, change_limit::factor, 0.5},
      {"factor negative value grows", -6.0, -1.0, -1.0, false, change_limit::factor, 0.5},
      {"factor negative value shrinks", 1.5, -2.0, -2.0, false, change_limit::factor, 1.0},
      {"log: log10(FACPARMAX)", 2 * std::log10(4.0), 0.0, 1.0, true, change_limit::factor, 0.5},
  };
  for (const row& r : rows)
    EXPECT_NEAR(change_fraction(r.d, r.b0, r.b_init, r.is_log, r.limit, 2.0, 4.0, 0.1), r.t, 1e-12)
        << r.what;
}

}  // namespace
}  // namespace pest
