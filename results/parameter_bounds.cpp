#include "parameter_bounds.h"

#include <cmath>
#include <fstream>
#include <optional>
#include <string_view>

#include "platform.h"
#include "result_readers.h"

namespace results {

namespace {

// A control file's bound: a finite number written whole.
bool as_number(std::string_view text, double& v) {
  const std::optional<double> n = whole_number(text);
  if (!n || !std::isfinite(*n)) return false;
  v = *n;
  return true;
}

}  // namespace

std::vector<parameter_bounds> read_parameter_bounds(std::string_view control_file_path) {
  std::vector<parameter_bounds> out;
  // Only a regular file: a FIFO would block the report and a device never end.
  if (!platform::is_regular_file(control_file_path)) return out;
  std::ifstream in(platform::resolve(control_file_path), std::ios::binary);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind('*', 0) == 0) {
      if (inside) break;
      const std::vector<std::string_view> w = words(std::string_view(line).substr(1));
      inside = w.size() == 2 && w[0] == "parameter" && w[1] == "data";
      continue;
    }
    if (!inside) continue;
    const std::vector<std::string_view> w = words(line);
    parameter_bounds b;
    if (w.size() < 6 || !as_number(w[4], b.lower) || !as_number(w[5], b.upper)) continue;
    b.name = std::string(w[0]);
    b.transform = std::string(w[1]);
    out.push_back(b);
  }
  return out;
}

bool adjustable(const parameter_bounds& b) {
  return b.transform != "fixed" && b.transform != "tied";
}

bound_side at_bound(double value, double lower, double upper) {
  const double tol = 1e-6 * std::fabs(upper - lower);
  if (value <= lower || std::fabs(value - lower) <= tol) return bound_side::lower;
  if (value >= upper || std::fabs(value - upper) <= tol) return bound_side::upper;
  return bound_side::none;
}

bound_side at_bound(const parameter_bounds& b, double value) {
  if (b.transform == "log" && b.lower > 0.0 && b.upper > b.lower && value > 0.0)
    return at_bound(std::log10(value), std::log10(b.lower), std::log10(b.upper));
  return at_bound(value, b.lower, b.upper);
}

}  // namespace results
