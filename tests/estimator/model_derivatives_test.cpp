// Jacobians from the model's derivatives: the same matrix, in the same coordinates, as the
// finite-difference Jacobian of the same model (scale, offset, log transformation, tied and fixed
// parameters included); and a whole estimation that takes them.
#include <gtest/gtest.h>

#include <cmath>

#include "estimation.h"
#include "jacobian.h"
#include "parameter_space.h"
#include "test_problems.h"

namespace pest {
namespace {

using testing::group;
using testing::observe;
using testing::param;

// y of the model values v = (a, k, c, f): a scaled and offset, k log-transformed, c tied to k,
// f fixed; and the derivatives of y with respect to each v, observation by observation.
std::vector<double> smooth_model(const std::vector<double>& v) {
  return {v[0] * v[1], v[0] + v[1] * v[1] + 3 * v[2], v[1] * v[2] + v[3], std::sin(v[0])};
}
std::vector<double> smooth_derivatives(const std::vector<double>& v) {
  return {v[1],
          v[0],
          0,
          0,  //
          1,
          2 * v[1],
          3,
          0,  //
          0,
          v[2],
          v[1],
          1,  //
          std::cos(v[0]),
          0,
          0,
          0};
}

problem four_parameters() {
  problem prob;
  prob.groups = {group("g", derivative_choice::central, 0.001)};
  prob.parameters = {param("a", 0.7, -10, 10), param("k", 2.0, 0.01, 100, transform::log),
                     param("c", 3.0, 0, 0, transform::tied),
                     param("f", 1.5, 0, 0, transform::fixed)};
  prob.parameters[0].scale = 2.0;
  prob.parameters[0].offset = 1.0;
  prob.parameters[2].scale = 0.5;
  prob.parameters[2].parent = 1;
  observe(prob, {1, 2, 3, 4});
  return prob;
}

Eigen::MatrixXd jacobian_of(const problem& prob, function_model& model,
                            const std::vector<double>& at) {
  const parameter_space space(prob);
  std::vector<double> values = at;
  space.complete(values);
  const auto y = model.run({{space.to_model(values), 1, "current", false}})[0].observations;
  const jacobian_plan plan = plan_jacobian(prob, space, values, {false, false}, {true});
  const jacobian_outcome out =
      assemble_jacobian(prob, space, plan, model.run(plan.batch), values, y);
  EXPECT_TRUE(out.failed_columns.empty());
  return out.columns;
}

TEST(ModelDerivatives, SameMatrixAsCentralDifferences) {
  problem fd = four_parameters();
  problem md = fd;
  for (parameter& p : md.parameters) p.command = 0;
  function_model by_runs(smooth_model);
  function_model by_derivatives(smooth_model, nullptr, smooth_derivatives);
  const std::vector<double> at = {0.9, 3.5, 0.0, 1.5};
  const Eigen::MatrixXd want = jacobian_of(fd, by_runs, at);
  const Eigen::MatrixXd got = jacobian_of(md, by_derivatives, at);
  ASSERT_EQ(got.rows(), 4);
  ASSERT_EQ(got.cols(), 2);
  for (Eigen::Index i = 0; i < 4; ++i)
    for (Eigen::Index j = 0; j < 2; ++j)
      EXPECT_NEAR(got(i, j), want(i, j), 1e-5 * (1 + std::fabs(want(i, j))))
          << "observation " << i + 1 << ", column " << j + 1;
  // Two central runs per column against one derivative run for both.
  EXPECT_EQ(by_runs.runs(), 1 + 4);
  EXPECT_EQ(by_derivatives.runs(), 1 + 1);
}

TEST(ModelDerivatives, MixedWithDifferencesAndFailed) {
  problem prob = four_parameters();
  prob.parameters[1].command = 0;  // k from the model, a by differences
  function_model model(smooth_model, nullptr, smooth_derivatives);
  const parameter_space space(prob);
  std::vector<double> values = {0.9, 3.5, 0.0, 1.5};
  space.complete(values);
  const jacobian_plan plan = plan_jacobian(prob, space, values, {false, false}, {true});
  ASSERT_EQ(plan.batch.size(), 3u);  // two central runs for a, the derivative run for k
  ASSERT_EQ(plan.derivative_request, 2);
  EXPECT_TRUE(plan.batch[2].derivatives);
  EXPECT_FALSE(plan.batch[0].derivatives);
  // A failed derivative run fails the model's columns only.
  std::vector<run_result> results = model.run(plan.batch);
  results[2].ok = false;
  results[2].error = "model run 4 (derivatives): derivatives file d.dat was not written";
  const auto y = model.run({{space.to_model(values), 1, "current", false}})[0].observations;
  const jacobian_outcome out = assemble_jacobian(prob, space, plan, results, values, y);
  EXPECT_EQ(out.failed_columns, std::vector<int>{1});
  EXPECT_EQ(out.failures, std::vector<std::string>{results[2].error});
}

// The worked example's straight line with derivatives from the model: the same estimate as with
// forward differences, one run per Jacobian.
TEST(ModelDerivatives, EstimationReachesTheSameParameters) {
  problem fd = testing::straight_line(5);
  problem md = fd;
  for (parameter& p : md.parameters) p.command = 0;
  function_model by_runs(testing::line_model, testing::line_field);
  function_model by_derivatives(
      testing::line_model, testing::line_field,
      [](const std::vector<double>&) { return std::vector<double>{1, 1, 1, 2, 1, 3}; });
  const summary a = estimate(fd, by_runs);
  const summary b = estimate(md, by_derivatives);
  ASSERT_EQ(a.error, "");
  ASSERT_EQ(b.error, "");
  ASSERT_FALSE(b.iterations.empty());
  EXPECT_EQ(b.iterations.front().jacobian_runs, 1);
  EXPECT_EQ(b.iterations.front().model_derivatives, 2);
  EXPECT_EQ(b.iterations.front().derivatives, "");
  EXPECT_LE(b.best.phi, a.best.phi * 1.0002);
  for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR(b.best_values[j], a.best_values[j], 1e-3);
  EXPECT_LT(b.total_calls, a.total_calls);
}

}  // namespace
}  // namespace pest
