// Small estimation problems built in the tests, and the rounding of a template field.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "problem.h"

namespace pest::testing {

// The value a model sees through a template field holding `digits` significant digits.
inline double round_to_digits(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, v);
  return std::strtod(buf, nullptr);
}

inline parameter_group group(const std::string& name, derivative_choice forcen,
                             double derinc = 0.01) {
  parameter_group g;
  g.name = name;
  g.inctyp = increment_type::relative;
  g.derinc = derinc;
  g.derinclb = 0.0;
  g.forcen = forcen;
  g.derincmul = 2.0;
  g.dermthd = central_method::parabolic;
  return g;
}

inline parameter param(const std::string& name, double initial, double lower, double upper,
                       transform trans = transform::none, int grp = 0) {
  parameter p;
  p.name = name;
  p.trans = trans;
  p.limit = trans == transform::log ? change_limit::factor : change_limit::relative;
  p.initial = initial;
  p.lower = lower;
  p.upper = upper;
  p.group = grp;
  return p;
}

// One observation group "obs" holding `measured` with weight 1.
inline void observe(problem& prob, const std::vector<double>& measured) {
  prob.observation_groups = {{"obs"}};
  prob.observations.clear();
  for (std::size_t i = 0; i < measured.size(); ++i) {
    std::string name = "y";
    name += std::to_string(i + 1);
    prob.observations.push_back({name, measured[i], 1.0, 0});
  }
}

// The straight line of the worked example: a + b x at x = 1, 2, 3 against 3, 5, 7, both
// parameters starting at 1, settings of its control file.
inline problem straight_line(int noptmax) {
  problem prob;
  prob.groups = {group("g", derivative_choice::forward)};
  prob.parameters = {param("a", 1.0, -100, 100), param("b", 1.0, -100, 100)};
  observe(prob, {3.0, 5.0, 7.0});
  control_settings& s = prob.settings;
  s.rlambda1 = 1.0;
  s.rlamfac = 2.0;
  s.phiratsuf = 0.01;
  s.phiredlam = 0.01;
  s.numlam = 3;
  s.relparmax = 10.0;
  s.facparmax = 10.0;
  s.facorig = 0.001;
  s.phiredswh = 0.1;
  s.noptmax = noptmax;
  s.phiredstp = 0.01;
  s.nphistp = 3;
  s.nphinored = 3;
  s.relparstp = 0.01;
  s.nrelpar = 3;
  return prob;
}

// The worked example's model: y = a + b x for x = 1, 2, 3 from the written values (8 significant
// digits fit its 10-character fields), each y rounded to 7 significant digits.
inline std::vector<double> line_model(const std::vector<double>& v) {
  std::vector<double> y;
  for (int x = 1; x <= 3; ++x) y.push_back(round_to_digits(v[0] + v[1] * x, 7));
  return y;
}
inline double line_field(double v) { return round_to_digits(v, 8); }

}  // namespace pest::testing
