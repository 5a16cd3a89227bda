// The core on problems with known answers: linear least squares, exponential decay with a log
// parameter, bounds that bind, fixed and tied parameters, the lambda after a failed iteration,
// every termination criterion, run counts per iteration, failed runs, and NIST's Misra1a from both
// certified starts.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "estimation.h"
#include "test_problems.h"

namespace pest {
namespace {

using testing::group;
using testing::observe;
using testing::param;

// Wraps a model and records the size of every batch it is given.
class recording_model : public model_interface {
 public:
  explicit recording_model(model_interface& inner) : inner_(inner) {}
  std::vector<run_result> run(const std::vector<run_request>& batch) override {
    batches.push_back(batch.size());
    return inner_.run(batch);
  }
  std::vector<double> rounded(const std::vector<double>& v) override { return inner_.rounded(v); }
  std::vector<std::size_t> batches;

 private:
  model_interface& inner_;
};

// A model whose runs `fail_from` to `fail_to` fail.
class failing_model : public model_interface {
 public:
  failing_model(function_model::simulate_fn f, int fail_from, int fail_to = 1 << 30)
      : f_(std::move(f)), from_(fail_from), to_(fail_to) {}
  std::vector<run_result> run(const std::vector<run_request>& batch) override {
    std::vector<run_result> out;
    for (const run_request& r : batch) {
      ++runs_;
      run_result res;
      res.model_values = r.model_values;
      if (runs_ >= from_ && runs_ <= to_) {
        res.error = "model run " + std::to_string(runs_) + " (" + r.purpose +
                    "): model output file out.dat was not written";
      } else {
        res.ok = true;
        res.observations = f_(r.model_values);
      }
      out.push_back(std::move(res));
    }
    return out;
  }
  std::vector<double> rounded(const std::vector<double>& v) override { return v; }

 private:
  function_model::simulate_fn f_;
  int from_, to_;
  int runs_ = 0;
};

const std::vector<double> kX = {0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5};
const std::vector<double> kNoisy = {1.12, 1.31, 2.27, 3.09, 4.81, 6.52, 9.18, 11.43};

std::vector<double> quadratic(const std::vector<double>& v) {
  std::vector<double> y;
  for (double x : kX) y.push_back(v[0] + v[1] * x + v[2] * x * x);
  return y;
}

problem quadratic_problem() {
  problem prob;
  prob.groups = {group("g", derivative_choice::forward)};
  prob.parameters = {param("c0", 1.0, -1e3, 1e3), param("c1", 1.0, -1e3, 1e3),
                     param("c2", 1.0, -1e3, 1e3)};
  observe(prob, kNoisy);
  prob.observations[3].weight = 2.0;
  prob.observations[6].weight = 0.5;
  control_settings& s = prob.settings;
  s.rlambda1 = 0.01;
  s.noptmax = 50;
  s.phiredstp = 1e-12;
  s.relparstp = 1e-9;
  s.nphinored = 3;
  return prob;
}

TEST(Solver, LinearModelReachesTheExactWeightedLeastSquaresSolution) {
  problem prob = quadratic_problem();
  function_model model(quadratic);
  summary s = estimate(prob, model);
  ASSERT_TRUE(s.error.empty()) << s.error;
  Eigen::MatrixXd A(8, 3);
  Eigen::VectorXd b(8);
  for (int i = 0; i < 8; ++i) {
    const double w = prob.observations[static_cast<std::size_t>(i)].weight;
    const double x = kX[static_cast<std::size_t>(i)];
    A.row(i) << w, w * x, w * x * x;
    b(i) = w * kNoisy[static_cast<std::size_t>(i)];
  }
  const Eigen::VectorXd exact = A.colPivHouseholderQr().solve(b);
  for (int j = 0; j < 3; ++j)
    EXPECT_NEAR(s.best_values[static_cast<std::size_t>(j)], exact(j),
                1e-7 * (1 + std::fabs(exact(j))))
        << prob.parameters[static_cast<std::size_t>(j)].name;
  EXPECT_NEAR(s.best.phi, (A * exact - b).squaredNorm(), 1e-10);
}

// y = A exp(-k t), k estimated through its log.
std::vector<double> decay(const std::vector<double>& v) {
  std::vector<double> y;
  for (int t = 0; t < 12; ++t) y.push_back(v[0] * std::exp(-v[1] * t));
  return y;
}

TEST(Solver, ExponentialDecayWithALogParameterRecoversTheTruth) {
  problem prob;
  prob.groups = {group("g", derivative_choice::switching)};
  prob.parameters = {param("amp", 2.0, 0.01, 100.0),
                     param("rate", 1.0, 1e-4, 10.0, transform::log)};
  observe(prob, decay({5.0, 0.3}));
  prob.settings.rlambda1 = 10.0;
  prob.settings.rlamfac = -3.0;
  prob.settings.noptmax = 60;
  prob.settings.phiredstp = 1e-6;
  prob.settings.relparstp = 1e-7;
  function_model model(decay);
  summary s = estimate(prob, model);
  ASSERT_TRUE(s.error.empty()) << s.error;
  EXPECT_NEAR(s.best_values[0], 5.0, 5.0 * 1e-5) << s.termination;
  EXPECT_NEAR(s.best_values[1], 0.3, 0.3 * 1e-5) << s.termination;
}

TEST(Solver, AnUpperBoundThatBindsHoldsTheParameterThere) {
  // The unbounded fit of a + b x is a = 1, b = 2; b may not exceed 1.5.
  problem prob = testing::straight_line(20);
  prob.parameters[1].upper = 1.5;
  prob.settings.numlam = 10;
  function_model model([](const std::vector<double>& v) {
    return std::vector<double>{v[0] + v[1], v[0] + 2 * v[1], v[0] + 3 * v[1]};
  });
  summary s = estimate(prob, model);
  ASSERT_TRUE(s.error.empty()) << s.error;
  EXPECT_EQ(s.best_values[1], 1.5);
  // With b at its bound the best a is the mean of y - 1.5 x: (1.5 + 2 + 2.5) / 3 = 2.
  EXPECT_NEAR(s.best_values[0], 2.0, 1e-6);
  bool held = false;
  for (const iteration_record& it : s.iterations)
    for (double b : it.current_values) EXPECT_LE(b, 100.0);
  for (const iteration_record& it : s.iterations) held = held || it.current_values[1] == 1.5;
  EXPECT_TRUE(held);
}

TEST(Solver, FixedAndTiedParametersFollowTheirRules) {
  problem prob;
  prob.groups = {group("g", derivative_choice::forward)};
  prob.parameters = {param("a", 1.0, -100, 100), param("b", 2.0, -100, 100, transform::fixed),
                     param("c", 0.5, -100, 100, transform::tied)};
  prob.parameters[2].parent = 0;  // c = a / 2 always
  std::vector<double> truth = {3.0, 2.0, 1.5};
  observe(prob, quadratic(truth));
  prob.settings.noptmax = 30;
  prob.settings.rlambda1 = 0.01;
  function_model inner(quadratic);
  recording_model model(inner);
  summary s = estimate(prob, model);
  ASSERT_TRUE(s.error.empty()) << s.error;
  EXPECT_NEAR(s.best_values[0], 3.0, 1e-6);
  EXPECT_EQ(s.best_values[1], 2.0);
  EXPECT_DOUBLE_EQ(s.best_values[2], s.best_values[0] * 0.5);
  EXPECT_EQ(s.adjustable_count, 1);
  for (const iteration_record& it : s.iterations)
    if (!it.jacobian_reused) {
      EXPECT_EQ(it.jacobian_runs, 1);
    }
}

TEST(Solver, RunsPerIterationAreTheJacobianAndTheLambdaTrialsOnly) {
  problem prob = quadratic_problem();
  prob.groups.push_back(group("cen", derivative_choice::central));
  prob.parameters[2].group = 1;  // c2 central (2 runs), c0 and c1 forward (1 run each)
  prob.settings.noptmax = 4;
  function_model inner(quadratic);
  recording_model model(inner);
  summary s = estimate(prob, model);
  ASSERT_TRUE(s.error.empty()) << s.error;
  std::size_t b = 1;  // batch 0 is the initial run
  for (const iteration_record& it : s.iterations) {
    int trial_runs = 0;
    for (const lambda_trial& t : it.trials) trial_runs += t.ran ? 1 : 0;
    if (!it.jacobian_reused) {
      EXPECT_EQ(it.jacobian_runs, 4) << "iteration " << it.number;
      EXPECT_EQ(model.batches[b++], 4u) << "the Jacobian is one batch";
    }
    for (int k = 0; k < trial_runs; ++k) EXPECT_EQ(model.batches[b++], 1u);
    EXPECT_EQ(it.calls_after - it.calls_before, it.jacobian_runs + trial_runs);
  }
  EXPECT_EQ(model.batches.size(), b + 1);  // and the final run
}

// y = a^2 against 4 from a = 0.1: the linearised step (about 19.9) overshoots so far that every
// lambda of the first iteration raises phi; only a step about eight times shorter lowers it.
TEST(LambdaCarryOver, AnIterationThatFailsRaisesTheNextStartingLambda) {
  problem prob;
  prob.groups = {group("g", derivative_choice::forward)};
  prob.parameters = {param("a", 0.1, 1e-3, 1e3)};
  observe(prob, {4.0});
  control_settings& cs = prob.settings;
  cs.rlambda1 = 2.0;
  cs.rlamfac = 2.0;
  cs.numlam = 3;
  cs.relparmax = 1e3;   // the change limit must not shorten the step
  cs.phiratsuf = 0.01;  // the search goes on after its first success, so its direction shows
  cs.noptmax = 2;
  function_model model(
      [](const std::vector<double>& v) { return std::vector<double>{v[0] * v[0]}; });
  marquardt_rule plain;  // the gain-ratio rule climbs back within iteration 1 (lambda_rules_test)
  summary s = estimate(prob, model, nullptr, nullptr, {}, &plain);
  ASSERT_TRUE(s.error.empty()) << s.error;
  ASSERT_EQ(s.iterations.size(), 2u);
  const iteration_record& one = s.iterations[0];
  const iteration_record& two = s.iterations[1];

  // The rule: after an iteration that did not lower phi the parameters stay, the Jacobian is
  // reused (no runs) and the next search starts from the largest lambda tried times RLAMFAC and
  // moves up only.
  ASSERT_FALSE(one.lowered);
  for (const lambda_trial& t : one.trials) EXPECT_GT(t.phi, one.start.phi) << t.lambda;
  double largest = 0.0;
  for (const lambda_trial& t : one.trials) largest = std::max(largest, t.lambda);
  ASSERT_FALSE(two.trials.empty());
  EXPECT_EQ(two.trials[0].lambda, largest * cs.rlamfac);
  for (std::size_t k = 1; k < two.trials.size(); ++k)
    EXPECT_GT(two.trials[k].lambda, two.trials[k - 1].lambda) << "trial " << k + 1;
  EXPECT_EQ(two.previous_values, one.previous_values);
  EXPECT_TRUE(two.jacobian_reused);
  EXPECT_EQ(two.jacobian_runs, 0);
  int ran = 0;
  for (const lambda_trial& t : two.trials) ran += t.ran ? 1 : 0;
  EXPECT_EQ(two.calls_after - two.calls_before, ran);
  EXPECT_TRUE(two.lowered);

  // The course with the present upgrade (update these when the upgrade changes): with one
  // parameter the damped step is the linearised one (about 19.9) over 1 + lambda, so iteration 1
  // tries 2 (step 6.6), 1 (9.9, higher: back up) and 4 (4.0), all above phi 15.92; iteration 2
  // starts at 4 * 2 = 8 (step 2.2, phi 1.8) and tries 16 (step 1.2, phi 5.7: higher, so the
  // search ends). Model calls: the initial run, 1 Jacobian run and 3 trials, 2 trials, the final
  // run.
  const std::vector<double> lambdas_one = {2.0, 1.0, 4.0}, lambdas_two = {8.0, 16.0};
  std::vector<double> found_one, found_two;
  for (const lambda_trial& t : one.trials) found_one.push_back(t.lambda);
  for (const lambda_trial& t : two.trials) found_two.push_back(t.lambda);
  EXPECT_EQ(found_one, lambdas_one);
  EXPECT_EQ(found_two, lambdas_two);
  EXPECT_EQ(s.estimation_calls, 7);
  EXPECT_EQ(s.total_calls, 8);
  EXPECT_EQ(model.runs(), 8);
}

// ---- termination ---------------------------------------------------------------------------

// A model whose phi rises whatever the step: y = |a - 1| c against measured -c.
std::vector<double> kink(const std::vector<double>& v) {
  return {std::fabs(v[0] - 1.0) * 1.0, std::fabs(v[0] - 1.0) * 2.0};
}

struct termination_case {
  const char* name;
  std::function<problem()> make;
  function_model::simulate_fn model;
  const char* reason;  // part of the termination sentence
  int iterations;      // -1: not checked
};

TEST(Termination, EachCriterionEndsTheRunWithItsReason) {
  const termination_case cases[] = {
      {"zero phi at the start",
       [] {
         problem p = testing::straight_line(10);
         p.parameters[0].initial = 1.0;
         p.parameters[1].initial = 2.0;
         return p;
       },
       testing::line_model, "phi is zero", 1},
      {"PHISTOPTHRESH",
       [] {
         problem p = testing::straight_line(10);
         p.settings.phistopthresh = 1.0;
         return p;
       },
       testing::line_model, "PHISTOPTHRESH", 1},
      {"NOPTMAX", [] { return testing::straight_line(2); }, testing::line_model,
       "NOPTMAX iterations done (2)", 2},
      {"PHIREDSTP",
       [] {
         problem p = quadratic_problem();
         p.settings.phiredstp = 1e-6;
         p.settings.relparstp = 1e-12;
         p.settings.nphinored = 10;
         return p;
       },
       quadratic, "lowest phi values are within PHIREDSTP", -1},
      {"NPHINORED",
       [] {
         problem p;
         p.groups = {group("g", derivative_choice::forward)};
         p.parameters = {param("a", 1.0, -10, 10)};
         observe(p, {-1.0, -2.0});
         p.settings.phiredstp = 1e-12;
         p.settings.nrelpar = 5;
         return p;
       },
       kink, "3 successive iterations have failed to lower phi", 3},
      {"RELPARSTP", [] { return testing::straight_line(30); }, testing::line_model,
       "below RELPARSTP", 7},
      {"no free parameters",
       [] {
         problem p = testing::straight_line(10);
         return p;
       },
       [](const std::vector<double>&) {
         return std::vector<double>{1.0, 1.0, 1.0};
       },
       "every adjustable parameter is frozen", 1},
  };
  for (const termination_case& c : cases) {
    problem prob = c.make();
    function_model model(c.model, testing::line_field);
    marquardt_rule plain;  // the courses these cases were made for
    summary s = estimate(prob, model, nullptr, nullptr, {}, &plain);
    ASSERT_TRUE(s.error.empty()) << c.name << ": " << s.error;
    EXPECT_NE(s.termination.find(c.reason), std::string::npos)
        << c.name << ": ended with \"" << s.termination << "\"";
    if (c.iterations >= 0) {
      EXPECT_EQ(static_cast<int>(s.iterations.size()), c.iterations) << c.name;
    }
    EXPECT_TRUE(s.final_run) << c.name;
  }
}

TEST(Termination, ConvergenceWhileDerivativesMaySwitchSwitchesFirst) {
  problem prob = quadratic_problem();
  prob.groups[0].forcen = derivative_choice::switching;
  prob.settings.phiredswh = 1e-30;  // the reduction rule alone never fires
  function_model model(quadratic);
  summary s = estimate(prob, model);
  ASSERT_TRUE(s.error.empty()) << s.error;
  int switches = 0;
  for (const iteration_record& it : s.iterations) switches += it.switched_to_central ? 1 : 0;
  EXPECT_EQ(switches, 1);
  EXPECT_FALSE(s.iterations.back().switched_to_central);
  EXPECT_EQ(s.iterations.back().derivatives, "central");
}

TEST(NoptmaxZero, OneRunAndNoJacobian) {
  problem prob = testing::straight_line(0);
  function_model model(testing::line_model, testing::line_field);
  summary s = estimate(prob, model);
  ASSERT_TRUE(s.error.empty()) << s.error;
  EXPECT_EQ(s.total_calls, 1);
  EXPECT_FALSE(s.final_run);
  EXPECT_TRUE(s.iterations.empty());
  EXPECT_FALSE(s.has_completion_sensitivities);
  EXPECT_FALSE(s.stats.computed);
  EXPECT_DOUBLE_EQ(s.best.phi, 14.0);
}

TEST(FailedRuns, AnUnforgivenFailureKeepsTheBestParametersReached) {
  problem prob = testing::straight_line(10);
  // Runs 1 to 6 are the initial run, the Jacobian and three trials; run 9 is in iteration 2.
  failing_model model(testing::line_model, 9);
  summary s = estimate(prob, model);
  EXPECT_NE(s.error.find("pest: error: model run 9"), std::string::npos) << s.error;
  ASSERT_EQ(s.iterations.size(), 1u);
  EXPECT_NEAR(s.best_values[0], 1.7088608, 1e-6);
  EXPECT_NEAR(s.best.phi, 0.4867808, 1e-6);
}

// A run whose sum of squares stops being finite fails, named by the observation where the sum in
// order stops being finite, even when every term is finite; a sum close to the largest double
// that stays finite is no failure.
TEST(FailedRuns, ASumOfSquaresBeyondTheLargestDoubleFailsTheRun) {
  const double r = std::sqrt(0.3 * std::numeric_limits<double>::max());
  struct row {
    std::size_t observations;
    const char* error;  // "" for none
  } rows[] = {
      {6,
       "pest: error: model run (initial run): observation y4 (measured 0, modelled 7.343759e+153, "
       "weight 1) makes phi non-finite"},
      {3, ""},
  };
  for (const row& w : rows) {
    problem prob = testing::straight_line(0);
    observe(prob, std::vector<double>(w.observations, 0.0));
    function_model model(
        [&](const std::vector<double>&) { return std::vector<double>(w.observations, r); });
    const summary s = estimate(prob, model);
    EXPECT_EQ(s.error, w.error) << w.observations;
    if (!*w.error) {
      EXPECT_EQ(s.best.phi, (r * r + r * r) + r * r);
    }
  }
}

TEST(FailedRuns, LamforgiveCountsAFailedTrialAsInfinitePhi) {
  problem prob = testing::straight_line(1);
  prob.settings.lamforgive = true;
  failing_model model(testing::line_model, 4);  // every lambda trial fails
  summary s = estimate(prob, model);
  EXPECT_NE(s.error.find("final run"), std::string::npos) << s.error;  // never forgiven
  ASSERT_EQ(s.iterations.size(), 1u);
  for (const lambda_trial& t : s.iterations[0].trials) {
    EXPECT_TRUE(t.run_failed);
    EXPECT_TRUE(std::isinf(t.phi));
  }
  EXPECT_FALSE(s.iterations[0].lowered);
}

// The course of the real PEST run in tests/fixtures/pest14: a case already at its best fit as far
// as the template fields can show. Both lambda trials of iteration 1 write the texts of the
// current parameters, so they need no run and phi stays; the derivatives switch to central; the
// second iteration starts again from RLAMBDA1 with 2n Jacobian runs, and the run ends on PHIREDSTP
// (1 + n + 2n model runs before the final run).
TEST(FixtureCourse, AFitTheFieldsCannotImproveSwitchesThenStops) {
  problem prob = testing::straight_line(30);
  prob.groups[0].forcen = derivative_choice::switching;
  prob.observations[0].value = 3.00001;
  prob.observations[2].value = 6.99999;
  prob.parameters[1].initial = 2.0;
  control_settings& s = prob.settings;
  s.rlambda1 = 5.0;
  s.phiratsuf = 0.3;
  s.phiredlam = 0.03;
  s.numlam = 10;
  s.relparmax = 3.0;
  s.facparmax = 3.0;
  function_model model(
      [](const std::vector<double>& v) {
        return std::vector<double>{v[0] + v[1], v[0] + 2 * v[1], v[0] + 3 * v[1]};
      },
      [](double v) { return testing::round_to_digits(v, 5); });
  marquardt_rule plain;  // the course of Marquardt's search
  summary r = estimate(prob, model, nullptr, nullptr, {}, &plain);
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.iterations.size(), 2u);
  const iteration_record& one = r.iterations[0];
  const iteration_record& two = r.iterations[1];
  ASSERT_EQ(one.trials.size(), 2u);
  EXPECT_EQ(one.trials[0].lambda, 5.0);
  EXPECT_EQ(one.trials[1].lambda, 2.5);
  EXPECT_FALSE(one.trials[0].ran);
  EXPECT_FALSE(one.trials[1].ran);
  EXPECT_FALSE(one.lowered);
  EXPECT_TRUE(one.switched_to_central);
  EXPECT_EQ(one.jacobian_runs, 2);
  EXPECT_EQ(two.derivatives, "central");
  EXPECT_EQ(two.jacobian_runs, 4);
  EXPECT_EQ(two.trials[0].lambda, 5.0);
  EXPECT_NE(r.termination.find("PHIREDSTP"), std::string::npos) << r.termination;
  EXPECT_EQ(r.estimation_calls, 7);
  EXPECT_EQ(r.total_calls, 8);
}

TEST(FailedRuns, DerforgiveFreezesTheParameterForTheIteration) {
  problem prob = testing::straight_line(1);
  prob.settings.derforgive = true;
  failing_model model(testing::line_model, 3, 3);  // the Jacobian run of b fails
  summary s = estimate(prob, model);
  ASSERT_TRUE(s.error.empty()) << s.error;
  ASSERT_EQ(s.iterations.size(), 1u);
  EXPECT_TRUE(s.iterations[0].lowered);
  // Only a moved: b keeps its value.
  EXPECT_EQ(s.best_values[1], 1.0);
  ASSERT_EQ(s.iterations[0].frozen.size(), 1u);
  EXPECT_EQ(s.iterations[0].frozen[0].parameter, 1);
  EXPECT_NE(s.iterations[0].frozen[0].reason.find("failed"), std::string::npos);
}

TEST(Solver, IboundstickKeepsAParameterAtItsBoundWithoutJacobianRuns) {
  problem prob = testing::straight_line(20);
  prob.parameters[1].upper = 1.5;
  prob.settings.numlam = 10;
  prob.settings.iboundstick = 1;
  function_model model([](const std::vector<double>& v) {
    return std::vector<double>{v[0] + v[1], v[0] + 2 * v[1], v[0] + 3 * v[1]};
  });
  summary s = estimate(prob, model);
  ASSERT_TRUE(s.error.empty()) << s.error;
  EXPECT_EQ(s.best_values[1], 1.5);
  bool stuck_seen = false;
  for (const iteration_record& it : s.iterations)
    for (const frozen_parameter& f : it.frozen)
      if (f.parameter == 1 && f.reason == "stuck at a bound" && !it.jacobian_reused) {
        stuck_seen = true;
        EXPECT_EQ(it.jacobian_runs, 1) << "iteration " << it.number;
      }
  EXPECT_TRUE(stuck_seen);
  EXPECT_NEAR(s.best_values[0], 2.0, 1e-6);
}

// ---- NIST Misra1a ----------------------------------------------------------------------------

const double kMisraX[] = {77.6,  114.9, 141.1, 190.8, 239.9, 289.0, 332.8,
                          378.4, 434.8, 477.3, 536.8, 593.1, 689.1, 760.0};
const double kMisraY[] = {10.07, 14.73, 17.94, 23.93, 29.61, 35.18, 40.02,
                          44.82, 50.76, 55.05, 61.01, 66.40, 75.47, 81.78};

std::vector<double> misra1a(const std::vector<double>& b) {
  std::vector<double> y;
  for (double x : kMisraX) y.push_back(b[0] * (1.0 - std::exp(-b[1] * x)));
  return y;
}

TEST(Nist, Misra1aFromBothCertifiedStarts) {
  const double certified[] = {2.3894212918E+02, 5.5015643181E-04};
  const double starts[2][2] = {{500.0, 1.0e-4}, {250.0, 5.0e-4}};
  for (const auto& start : starts) {
    problem prob;
    prob.groups = {group("g", derivative_choice::switching, 0.001)};
    prob.parameters = {param("b1", start[0], 1.0, 1e5), param("b2", start[1], 1e-8, 1.0)};
    prob.parameters[0].limit = change_limit::factor;
    prob.parameters[1].limit = change_limit::factor;
    observe(prob, std::vector<double>(std::begin(kMisraY), std::end(kMisraY)));
    prob.settings.rlambda1 = 10.0;
    prob.settings.rlamfac = 2.0;
    prob.settings.phiratsuf = 0.3;
    prob.settings.noptmax = 100;
    prob.settings.phiredstp = 1e-8;
    prob.settings.relparstp = 1e-7;
    function_model model(misra1a, [](double v) { return testing::round_to_digits(v, 15); });
    summary s = estimate(prob, model);
    ASSERT_TRUE(s.error.empty()) << s.error;
    for (int j = 0; j < 2; ++j) {
      const double c = certified[j];
      EXPECT_NEAR(s.best_values[static_cast<std::size_t>(j)], c, 0.5e-4 * c)
          << "start " << start[0] << ", parameter " << j + 1 << "; " << s.termination;
    }
    EXPECT_NEAR(s.best.phi, 1.2455138894E-01, 1e-6);
  }
}

}  // namespace
}  // namespace pest
