#include "lambda_search.h"

#include <algorithm>
#include <cmath>

namespace pest {

std::optional<std::string> phi_ratio_sufficient(const control_settings& s, const lambda_trials& t) {
  if (t.phi <= s.phiratsuf * t.phi0) return "phi is less than PHIRATSUF of starting phi";
  return std::nullopt;
}

std::optional<std::string> lambda_zero(const control_settings&, const lambda_trials& t) {
  if (t.lambda0 == 0.0) return "lambda is 0, so one trial only";
  return std::nullopt;
}

std::optional<std::string> small_reduction_between_lambdas(const control_settings& s,
                                                           const lambda_trials& t) {
  if (t.count > 1 && std::isfinite(t.prev_phi) && t.phi <= t.prev_phi &&
      (t.prev_phi - t.phi) / t.prev_phi < s.phiredlam)
    return "relative phi reduction between lambdas less than PHIREDLAM";
  return std::nullopt;
}

std::optional<std::string> lambdas_used_up(const control_settings& s, const lambda_trials& t) {
  if (t.count >= s.numlam) return "NUMLAM lambdas tried";
  return std::nullopt;
}

std::optional<std::string> rose_after_falling(const control_settings&, const lambda_trials& t) {
  if (t.count > 1 && t.down && t.phi > t.prev_phi && t.fell)
    return "phi rose after falling: the previous lambda was best";
  return std::nullopt;
}

std::optional<std::string> rose_with_larger_lambda(const control_settings&,
                                                   const lambda_trials& t) {
  if (t.count > 1 && !t.down && t.phi > t.prev_phi && t.beaten_before)
    return "phi rose with a larger lambda after phi had been lowered";
  return std::nullopt;
}

std::optional<std::string> check_lambda_stop(const control_settings& s, const lambda_trials& t) {
  using rule = std::optional<std::string> (*)(const control_settings&, const lambda_trials&);
  static constexpr rule rules[] = {
      phi_ratio_sufficient, lambda_zero,        small_reduction_between_lambdas,
      lambdas_used_up,      rose_after_falling, rose_with_larger_lambda,
  };
  for (rule r : rules)
    if (auto why = r(s, t)) return why;
  return std::nullopt;
}

double lambda_factor(const control_settings& s, double lambda0) {
  const double f = s.rlamfac;
  if (f > 0.0) return f;
  return std::max(1.5, std::exp(std::fabs(std::log(lambda0)) / std::fabs(f)));
}

double marquardt_rule::begin(const control_settings& s, double lambda0, double phi0, bool up_only) {
  t_ = lambda_trials{};
  t_.phi0 = phi0;
  t_.lambda0 = lambda0;
  t_.down = !up_only;
  factor_ = lambda0 > 0.0 ? lambda_factor(s, lambda0) : 1.0;
  lambda_ = lambda0;
  return lambda_;
}

std::optional<double> marquardt_rule::next(const control_settings& s, double phi,
                                           std::string& why) {
  ++t_.count;
  t_.phi = phi;
  t_.beaten_before = t_.beaten;
  if (phi < t_.phi0) t_.beaten = true;
  if (auto stop = check_lambda_stop(s, t_)) {
    why = *stop;
    return std::nullopt;
  }
  if (t_.count == 1) {
    t_.first_phi = phi;
    t_.prev_phi = phi;
    lambda_ = t_.down ? t_.lambda0 / factor_ : t_.lambda0 * factor_;
    return lambda_;
  }
  if (t_.down && !(phi < t_.prev_phi) && !t_.fell) {
    // Smaller lambdas did no better: back to lambda0 and up from there; the first upward trial
    // is compared with the first trial.
    t_.down = false;
    t_.prev_phi = t_.first_phi;
    lambda_ = t_.lambda0 * factor_;
    return lambda_;
  }
  if (t_.down) {
    t_.fell = true;
    lambda_ /= factor_;
  } else {
    lambda_ *= factor_;
  }
  t_.prev_phi = phi;
  return lambda_;
}

}  // namespace pest
