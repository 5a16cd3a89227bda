// How one iteration finds its parameter upgrade: the upgrade for a trial lambda, and which
// lambdas to try, behind one small interface (upgrade_rule) that the estimation loop drives:
//
//   double lambda = rule.begin(settings, lambda0, phi0, up_only);
//   for (;;) {
//     upgrade_result up = rule.upgrade(in, lambda);    // then one model run: phi
//     std::optional<double> next = rule.next(settings, phi, why);
//     if (!next) break;                                // `why` is the sentence it records
//     lambda = *next;
//   }
//
// The estimator's rule is marquardt_rule: the damped step of upgrade.h, and Marquardt's search
// from lambda0 (the previous iteration's best lambda) down by the lambda factor while phi falls;
// when the first step down does no better it goes back to lambda0 and up from there (a search
// after a failed iteration goes up only). The search ends at the first of the stopping rules
// below that holds, each a function giving the sentence the run record and the console print,
// in the form of the termination criteria (termination.h). Another rule is one more class
// implementing upgrade_rule, passed to estimate().
#pragma once

#include <optional>
#include <string>

#include "problem.h"
#include "summary.h"
#include "upgrade.h"

namespace pest {

// What the stopping rules look at, kept by the search from trial to trial.
struct lambda_trials {
  double phi0 = 0.0;               // the iteration's starting phi
  double lambda0 = 0.0;            // the first lambda
  int count = 0;                   // trials so far, the last one included
  double phi = 0.0;                // the last trial's phi (infinite: its upgrade or its run failed)
  double prev_phi = kInfinitePhi;  // the previous trial in the same direction
  double first_phi = kInfinitePhi;  // the first trial's phi
  bool down = true;                 // lambda is moving down
  bool fell = false;                // moving down, phi has fallen at least once
  bool beaten = false;              // some trial so far beat the starting phi
  bool beaten_before = false;       // some trial before the last one beat it
};

std::optional<std::string> phi_ratio_sufficient(const control_settings& s, const lambda_trials& t);
std::optional<std::string> lambda_zero(const control_settings&, const lambda_trials& t);
std::optional<std::string> small_reduction_between_lambdas(const control_settings& s,
                                                           const lambda_trials& t);
std::optional<std::string> lambdas_used_up(const control_settings& s, const lambda_trials& t);
std::optional<std::string> rose_after_falling(const control_settings&, const lambda_trials& t);
std::optional<std::string> rose_with_larger_lambda(const control_settings&, const lambda_trials& t);

// The first stopping rule that holds, in the order of the functions above.
std::optional<std::string> check_lambda_stop(const control_settings& s, const lambda_trials& t);

// The factor lambda moves by in an iteration starting at lambda0: RLAMFAC, or for a negative
// RLAMFAC the factor that carries lambda0 to 1 in |RLAMFAC| steps (at least 1.5).
double lambda_factor(const control_settings& s, double lambda0);

class upgrade_rule {
 public:
  virtual ~upgrade_rule() = default;
  // The upgrade for one trial lambda.
  virtual upgrade_result upgrade(const upgrade_input& in, double lambda) const = 0;
  // An iteration's search starts at lambda0 from starting phi phi0 (up_only: it may only move
  // up, the Jacobian being that of a failed iteration); the first lambda to try.
  virtual double begin(const control_settings& s, double lambda0, double phi0, bool up_only) = 0;
  // The last trial gave phi: the next lambda, or none when the search ends, with the sentence
  // that ends it in `why`.
  virtual std::optional<double> next(const control_settings& s, double phi, std::string& why) = 0;
  // The factor lambda moved by in this iteration (the next iteration starts a factor above the
  // largest lambda tried when no trial lowered phi).
  virtual double factor() const = 0;
};

class marquardt_rule : public upgrade_rule {
 public:
  upgrade_result upgrade(const upgrade_input& in, double lambda) const override {
    return compute_upgrade(in, lambda);
  }
  double begin(const control_settings& s, double lambda0, double phi0, bool up_only) override;
  std::optional<double> next(const control_settings& s, double phi, std::string& why) override;
  double factor() const override { return factor_; }

 private:
  lambda_trials t_;
  double lambda_ = 0.0;
  double factor_ = 1.0;
};

}  // namespace pest
