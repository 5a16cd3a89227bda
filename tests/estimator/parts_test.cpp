// Tables for the pieces of an iteration: central derivatives, where the Jacobian runs go, the
// Jacobian column of a log parameter, when a bound holds a parameter, and the fraction of a change
// its limit allows.
#include <gtest/gtest.h>

#include <cmath>

#include "jacobian.h"
#include "test_problems.h"
#include "upgrade.h"

namespace pest {
namespace {

// The three rules differ only when both runs lie on one side of x0. With runs at 1.1 and 1.2 the
// outer pair is x0 itself and 1.2, so the slope is (1.44 - 1) / 0.2 = 2.2; with 0.9 and 0.8 it is
// (1 - 0.64) / 0.2 = 1.8.
TEST(CentralDerivative, EachMethodOnAParabola) {
  // y = x^2 at x0 = 1: symmetric points give 2 by every method; one-sided points 1.1 and 1.2
  // give the parabola's exact 2, and 2.2 for the outer slope and the fitted line.
  struct row {
    central_method method;
    // In the one-sided rows x1 is the nearer run and x2 the farther.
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

// A step that would leave the bounds goes to the other side: with upper bound 1.05, 1.1 is out and
// the forward run moves to 0.9. If 0.92 rules that out as well, the run goes to the bound with
// more room, 0.08 below against 0.05 above. Central runs likewise turn to one side, at one and two
// increments, and shrink to a single run when neither arrangement fits.
TEST(JacobianPlan, RunsStayWithinTheBounds) {
  // One parameter at value 1 with increment 0.1 (relative 0.1, central multiplier 1).
  struct row {
    const char* what;
    double lower, upper;
    bool central;
    // Model values in the order the runs are planned; empty means that the parameter gets no run.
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
    // A multiplier of 1 keeps the central increment at 0.1, so that both kinds of row share the
    // same arithmetic.
    prob.groups[0].derincmul = 1.0;
    prob.parameters = {testing::param("p", 1.0, r.lower, r.upper)};
    testing::observe(prob, {1.0});
    parameter_space space(prob);
    const jacobian_plan plan = plan_jacobian(prob, space, {1.0}, {false}, {r.central});
    // The column is expected even when the bounds are equal and it has no runs. The assertion also
    // guards the columns[0] below.
    ASSERT_EQ(plan.columns.size(), 1u) << r.what;
    EXPECT_EQ(plan.batch.size(), r.targets.size()) << r.what;
    ASSERT_EQ(plan.columns[0].targets.size(), r.targets.size()) << r.what;
    for (std::size_t k = 0; k < r.targets.size(); ++k)
      EXPECT_NEAR(plan.columns[0].targets[k], r.targets[k], 1e-12) << r.what;
  }
}

// The model is linear, so a forward difference gives dy/db whatever increment the plan picks,
// apart from rounding. What the rows really test is the factor for the transformation.
TEST(JacobianColumn, IsTakenWithRespectToTheTransformedValue) {
  // y = (3 b, -0.5 b): dy/db = (3, -0.5). A `log` parameter's column is dy/dlog10(b) = dy/db * b *
  // ln 10 (ln 10 = 2.302585093): at b = 100 the factor is 230.2585093, at b = 0.5 1.151292546.
  struct row {
    const char* what;
    transform trans;
    double b;
    // One entry per observation; at b = 100 they are 3 * 230.2585093 and -0.5 * 230.2585093.
    double column[2];
  } rows[] = {
      {"none", transform::none, 2.0, {3.0, -0.5}},
      {"log at 100", transform::log, 100.0, {690.7755279, -115.1292547}},
      {"log at 0.5", transform::log, 0.5, {3.453877639, -0.575646273}},
  };
  for (const row& r : rows) {
    problem prob;
    prob.groups = {testing::group("g", derivative_choice::forward)};
    prob.parameters = {testing::param("b", r.b, 0.01, 1000.0, r.trans)};
    testing::observe(prob, {0.0, 0.0});
    parameter_space space(prob);
    function_model model([](const std::vector<double>& v) {
      return std::vector<double>{3.0 * v[0], -0.5 * v[0]};
    });
    // Current values are in the model's own units even for a log parameter: 100 here, not 2.
    const std::vector<double> current = {r.b};
    const jacobian_plan plan = plan_jacobian(prob, space, current, {false}, {false});
    const std::vector<run_result> runs = model.run(plan.batch);
    // The last argument holds the observations at the current values, from which the differences
    // are taken, so it must come from the same function as the runs.
    const jacobian_outcome j =
        assemble_jacobian(prob, space, plan, runs, current, {3.0 * r.b, -0.5 * r.b});
    // The tolerance is relative because the expected entries range from about 0.6 to 690 and are
    // written to a limited number of digits.
    for (Eigen::Index i = 0; i < 2; ++i)
      EXPECT_NEAR(j.columns(i, 0), r.column[i], 1e-7 * std::fabs(r.column[i]))
          << r.what << ", observation " << i + 1;
  }
}

// The Jacobian formed as its runs end: runs ending in any order (as on slots) give the matrix
// that the formulas give from the runs' observations, bit for bit; a column with a failed run
// is zero and named, whichever of its runs ends first.
TEST(JacobianAssembly, RunsEndingInAnyOrderGiveTheFormulas) {
  problem prob;
  prob.groups = {testing::group("c", derivative_choice::central),
                 testing::group("f", derivative_choice::forward),
                 testing::group("b", derivative_choice::central)};
  prob.groups[2].dermthd = central_method::best_fit;
  // The last argument is the index into prob.groups: c and d share the best_fit group, and k is
  // the one log parameter.
  prob.parameters = {testing::param("a", 1.3, -10, 10, transform::none, 0),
                     testing::param("k", 2.0, 0.01, 100, transform::log, 1),
                     testing::param("c", 0.7, -10, 10, transform::none, 2),
                     testing::param("d", 0.4, -10, 10, transform::none, 2)};
  testing::observe(prob, {0, 0, 0});
  const parameter_space space(prob);
  const auto f = [](const std::vector<double>& v) {
    return std::vector<double>{v[0] * v[0] * v[1], std::sin(v[2]) + v[1],
                               v[3] * v[3] * v[3] + v[0]};
  };
  function_model model(f);
  const std::vector<double> current = {1.3, 2.0, 0.7, 0.4};
  const std::vector<double> y0 = f(current);
  // The first list of flags has one entry per parameter, the second one per group.
  const jacobian_plan plan =
      plan_jacobian(prob, space, current, {false, false, false, false}, {true, false, true});
  // Two runs each for a, c and d and one for k: a has runs 0 and 1, k run 2, c runs 3 and 4, d
  // runs 5 and 6. The indices used below depend on this layout.
  ASSERT_EQ(plan.batch.size(), 7u);
  std::vector<run_result> runs = model.run(plan.batch);
  runs[6].ok = false;  // the second run of d
  runs[6].observations.clear();
  runs[6].error = "model run 8 (Jacobian, parameter d): model output file out.dat was not written";
  // The formulas on the runs' observations.
  Eigen::MatrixXd want = Eigen::MatrixXd::Zero(3, 4);
  for (const jacobian_column_plan& col : plan.columns) {
    // The column of d stays zero in the expected matrix, although its first run succeeded.
    if (col.parameter == 3) continue;
    const auto j = static_cast<std::size_t>(col.parameter);
    const double b = current[j];
    // Chain rule for the log parameter: k = 2 gives 2 * ln 10, about 4.605.
    const double to_transformed = space.is_log(col.parameter) ? b * std::log(10.0) : 1.0;
    const run_result& r1 = runs[col.first_request];
    // The increment is measured from the values the run reports, not from the planned target.
    const double x1 = space.from_model(r1.model_values)[j];
    for (std::size_t i = 0; i < 3; ++i) {
      double d = 0;
      if (!col.central) {
        d = (r1.observations[i] - y0[i]) / (x1 - b);
      } else {
        const run_result& r2 = runs[col.first_request + 1];
        d = central_derivative(
            prob.groups[static_cast<std::size_t>(prob.parameters[j].group)].dermthd, b, y0[i], x1,
            r1.observations[i], space.from_model(r2.model_values)[j], r2.observations[i]);
      }
      // The comparison below is exact, so the order of the floating-point operations matters here:
      // regrouping these factors could change the last bit.
      want(static_cast<Eigen::Index>(i), col.column) = d * to_transformed;
    }
  }
  // The failed run 6 comes after run 5 in the first and last orders and before it in the other
  // two. The pairs of a and c are also taken both ways round.
  const std::vector<std::vector<std::size_t>> orders = {
      {0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}, {1, 3, 6, 0, 4, 2, 5}, {2, 5, 0, 6, 1, 4, 3}};
  for (const auto& order : orders) {
    // Memory of another size first: the matrix is formed to the Jacobian's size.
    jacobian_assembly assembly(prob, space, plan, current, y0,
                               Eigen::MatrixXd::Constant(2, 9, 7.0));
    // Each run is handed over exactly once, and finish is called only after the last.
    for (std::size_t i : order) assembly.take(i, runs[i]);
    const jacobian_outcome out = assembly.finish(runs);
    // The sizes must hold before the entries are indexed; the memory passed in was 2 by 9 and
    // filled with 7, so a stale entry would show.
    ASSERT_EQ(out.columns.rows(), 3);
    ASSERT_EQ(out.columns.cols(), 4);
    for (Eigen::Index i = 0; i < 3; ++i)
      for (Eigen::Index c = 0; c < 4; ++c)
        EXPECT_EQ(out.columns(i, c), want(i, c)) << "observation " << i + 1 << ", column " << c + 1
                                                 << ", order starting with run " << order[0];
    EXPECT_EQ(out.failed_columns, std::vector<int>{3});
    // The run's error text is passed on unchanged, and once, though the column has two runs.
    EXPECT_EQ(out.failures, std::vector<std::string>{runs[6].error});
  }
}

// A hold depends on the direction of the step as well as on the position. From 1.25 the free step
// of -0.5 would end at 0.75, so it is cut to 1 - 1.25 = -0.25 and reported as set_to_lower, which
// is distinct from being held with step 0.
TEST(Upgrade, AParameterAtABoundIsHeldOnlyWhenItsStepPointsOutward) {
  // One parameter within [1, 3], N = 4, lambda 0: the step is g / N = +-0.5 unless a bound stops
  // it.
  struct row {
    const char* what;
    double p0, g;
    double step;
    bound_hold hold;
  } rows[] = {
      {"on the lower bound, step inward: moves", 1.0, 2.0, 0.5, bound_hold::none},
      {"just below the lower bound (rounding), step inward: moves", 1.0 - 1e-9, 2.0, 0.5,
       bound_hold::none},
      {"on the lower bound, step outward: held", 1.0, -2.0, 0.0, bound_hold::held_at_lower},
      {"on the upper bound, step inward: moves", 3.0, -2.0, -0.5, bound_hold::none},
      {"on the upper bound, step outward: held", 3.0, 2.0, 0.0, bound_hold::held_at_upper},
      {"inside, the step would cross the lower bound: set to it", 1.25, -2.0, -0.25,
       bound_hold::set_to_lower},
  };
  for (const row& r : rows) {
    upgrade_input in;
    // A 1 by 1 normal matrix makes the solution a plain division: g = 2 gives 2 / 4 = 0.5.
    in.normal = Eigen::MatrixXd::Constant(1, 1, 4.0);
    in.gradient = Eigen::VectorXd::Constant(1, r.g);
    in.p0 = Eigen::VectorXd::Constant(1, r.p0);
    in.lower = Eigen::VectorXd::Constant(1, 1.0);
    in.upper = Eigen::VectorXd::Constant(1, 3.0);
    in.is_log = {false};
    in.limit = {change_limit::relative};
    in.initial = Eigen::VectorXd::Constant(1, 2.0);
    in.frozen = {false};
    const upgrade_result u = compute_upgrade(in, 0.0);
    ASSERT_TRUE(u.ok) << r.what;
    EXPECT_NEAR(u.step(0), r.step, 1e-12) << r.what;
    EXPECT_EQ(u.bounds[0], r.hold) << r.what;
  }
}

// The fraction is the allowed change over the proposed one, at most 1. Relative: from 1 the limit
// is 2 * 1, so a change of 4 gives 0.5. At b0 = 0 the base becomes 0.1 * 5 = 0.5, which allows 1.
// Factor: from 1 up to 4 is a change of 3, so 6 gives 0.5; from 2 down to 0.5 is 1.5, so -3 gives
// 0.5.
TEST(ChangeLimit, FractionOfTheProposedChange) {
  // RELPARMAX 2, FACPARMAX 4, FACORIG 0.1.
  struct row {
    const char* what;
    // For a log parameter d and b0 are log10 values, so the limit there is a fixed distance,
    // log10(4), whatever b0 is.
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
