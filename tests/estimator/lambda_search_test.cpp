// The lambda search as a rule on its own: Marquardt's lambdas and stopping sentences for given
// trial phis, without a model; and the estimation loop driven by another upgrade rule.
#include "lambda_search.h"

#include <gtest/gtest.h>

#include <vector>

#include "estimation.h"
#include "test_problems.h"

namespace pest {
namespace {

struct search_case {
  const char* name;
  double rlamfac;
  int numlam;
  double lambda0;
  bool up_only;
  std::vector<double> phis;  // of the trials in turn, from starting phi 100
  std::vector<double> lambdas;
  const char* stop;
};

// PHIRATSUF 0.3, PHIREDLAM 0.01 throughout.
const search_case kCases[] = {
    {"sufficient at once",
     2.0,
     10,
     1.0,
     false,
     {20.0},
     {1.0},
     "phi is less than PHIRATSUF of starting phi"},
    {"lambda zero", 2.0, 10, 0.0, false, {90.0}, {0.0}, "lambda is 0, so one trial only"},
    {"down until phi rises",
     2.0,
     10,
     1.0,
     false,
     {90.0, 80.0, 85.0},
     {1.0, 0.5, 0.25},
     "phi rose after falling: the previous lambda was best"},
    {"down no better, then up",
     2.0,
     10,
     1.0,
     false,
     {90.0, 95.0, 85.0, 88.0},
     {1.0, 0.5, 2.0, 4.0},
     "phi rose with a larger lambda after phi had been lowered"},
    {"small reduction",
     2.0,
     10,
     1.0,
     false,
     {90.0, 89.5},
     {1.0, 0.5},
     "relative phi reduction between lambdas less than PHIREDLAM"},
    {"NUMLAM", 2.0, 3, 1.0, false, {90.0, 80.0, 70.0}, {1.0, 0.5, 0.25}, "NUMLAM lambdas tried"},
    {"up only",
     2.0,
     10,
     1.0,
     true,
     {90.0, 80.0, 85.0},
     {1.0, 2.0, 4.0},
     "phi rose with a larger lambda after phi had been lowered"},
    // RLAMFAC -2 from lambda 100: the factor that reaches 1 in two steps, 10.
    {"factor chosen",
     -2.0,
     10,
     100.0,
     false,
     {90.0, 80.0, 85.0},
     {100.0, 10.0, 1.0},
     "phi rose after falling: the previous lambda was best"},
};

TEST(MarquardtRule, LambdasAndStoppingSentence) {
  for (const search_case& c : kCases) {
    control_settings s;
    s.phiratsuf = 0.3;
    s.phiredlam = 0.01;
    s.rlamfac = c.rlamfac;
    s.numlam = c.numlam;
    marquardt_rule rule;
    std::vector<double> tried = {rule.begin(s, {c.lambda0, 100.0, c.up_only, 0})};
    std::string why;
    for (std::size_t k = 0; k < c.phis.size(); ++k) {
      std::optional<double> next = rule.next(s, c.phis[k], why);
      if (!next) {
        EXPECT_EQ(k + 1, c.phis.size()) << c.name << ": stopped after trial " << k + 1;
        break;
      }
      tried.push_back(*next);
    }
    EXPECT_EQ(why, c.stop) << c.name;
    ASSERT_EQ(tried.size(), c.lambdas.size()) << c.name;
    for (std::size_t k = 0; k < tried.size(); ++k)
      EXPECT_DOUBLE_EQ(tried[k], c.lambdas[k]) << c.name << ", trial " << k + 1;
  }
}

// Another rule: the plain Gauss-Newton step, one trial of lambda 0 per iteration.
class gauss_newton_rule : public upgrade_rule {
 public:
  upgrade_result upgrade(const upgrade_input& in, double lambda) const override {
    return compute_upgrade(in, lambda);
  }
  double begin(const control_settings&, const search_start&) override { return 0.0; }
  std::optional<double> next(const control_settings&, double, std::string& why) override {
    why = "one Gauss-Newton step";
    return std::nullopt;
  }
};

TEST(UpgradeRule, TheEstimationTakesTheRuleItIsGiven) {
  // The straight line is linear: one undamped step reaches its least-squares line a = 1, b = 2.
  problem prob = testing::straight_line(3);
  function_model model(testing::line_model, testing::line_field);
  gauss_newton_rule rule;
  summary s = estimate(prob, model, nullptr, nullptr, {}, &rule);
  ASSERT_TRUE(s.error.empty()) << s.error;
  ASSERT_FALSE(s.iterations.empty());
  ASSERT_EQ(s.iterations[0].trials.size(), 1u);
  EXPECT_EQ(s.iterations[0].trials[0].lambda, 0.0);
  EXPECT_EQ(s.iterations[0].lambda_stop, "one Gauss-Newton step");
  EXPECT_NEAR(s.best_values[0], 1.0, 1e-6);
  EXPECT_NEAR(s.best_values[1], 2.0, 1e-6);
}

}  // namespace
}  // namespace pest
