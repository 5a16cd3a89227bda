#include "run_record_iterations.h"

#include <charconv>
#include <optional>

#include "platform.h"

namespace calreport {

namespace {

std::string_view trimmed_left(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t");
  return b == std::string_view::npos ? std::string_view() : s.substr(b);
}

// The number that opens `s` (after blanks), whatever follows it.
std::optional<double> leading_number(std::string_view s) {
  s = trimmed_left(s);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end == s.data()) return std::nullopt;
  return v;
}

// The number after the first `sign` of `line` past `label`, when the line holds `label`.
std::optional<double> value_after(std::string_view line, std::string_view label, char sign) {
  const std::size_t at = line.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t s = line.find(sign, at + label.size());
  if (s == std::string_view::npos) return std::nullopt;
  return leading_number(line.substr(s + 1));
}

// The group and its part of a line "Contribution to phi from observation group "G" = X".
bool group_part(std::string_view line, std::string& group, double& value) {
  constexpr std::string_view kLabel = "Contribution to phi from observation group \"";
  const std::size_t at = line.find(kLabel);
  if (at == std::string_view::npos) return false;
  const std::size_t open = at + kLabel.size();
  const std::size_t close = line.find('"', open);
  if (close == std::string_view::npos) return false;
  std::string_view rest = trimmed_left(line.substr(close + 1));
  if (rest.empty() || (rest[0] != '=' && rest[0] != ':')) return false;
  const std::optional<double> v = leading_number(rest.substr(1));
  if (!v) return false;
  group = std::string(line.substr(open, close - open));
  value = *v;
  return true;
}

}  // namespace

std::vector<iteration_result> read_iterations(std::string_view run_record_path) {
  std::vector<iteration_result> out;
  // The record is read whole (a large one echoes every observation before its iterations) and
  // its lines taken from the bytes.
  std::string bytes;
  if (!platform::is_regular_file(run_record_path) ||
      !platform::read_regular_file(platform::resolve(run_record_path), bytes))
    return out;
  iteration_result* it = nullptr;
  bool in_trials = false;
  // The lambda of the trial whose phi comes next, when a "Lambda" line has opened one.
  double trial_lambda = 0.0;
  bool in_trial = false;
  double best_trial_phi = 0.0;  // the lowest phi of the iteration's trials so far
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view l = trimmed_left(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.remove_suffix(1);
    if (l.rfind("Optimisation complete", 0) == 0 || l.rfind("OPTIMISATION RESULTS", 0) == 0) break;
    if (l.rfind(kIterationMarker, 0) == 0) {
      iteration_result r;
      if (const std::optional<double> n = value_after(l, kIterationMarker, ':'))
        r.number = static_cast<std::int32_t>(*n);
      out.push_back(r);
      it = &out.back();
      in_trials = false;
      in_trial = false;
      continue;
    }
    if (!it) continue;
    if (const std::optional<double> calls = value_after(l, "Model calls so far", ':')) {
      it->model_calls = static_cast<std::int64_t>(*calls);
      continue;
    }
    if (const std::optional<double> start =
            value_after(l, "Starting phi for this iteration", ':')) {
      it->phi = *start;
      it->has_phi = true;
      continue;
    }
    std::string group;
    double part = 0.0;
    if (!in_trials && group_part(l, group, part)) {
      if (group == "obs_wl") {
        it->phi_wl = part;
        it->has_phi_wl = true;
      } else if (group == "obs_p") {
        it->phi_p = part;
        it->has_phi_p = true;
      }
      continue;
    }
    if (l.rfind("Lambda", 0) == 0) {
      in_trials = true;
      const std::optional<double> lambda = value_after(l, "Lambda", '=');
      in_trial = lambda.has_value();
      trial_lambda = lambda.value_or(0.0);
      continue;
    }
    if (l.rfind("Phi", 0) == 0 && in_trial) {
      // "Phi = X": a trial that gave a phi ("Phi: no upgrade" and the like give none).
      const std::optional<double> trial = value_after(l, "Phi", '=');
      if (trial && (!it->has_lambda || *trial < best_trial_phi)) {
        best_trial_phi = *trial;
        it->lambda = trial_lambda;
        it->has_lambda = true;
      }
      in_trial = false;
      continue;
    }
    if (const std::optional<double> lowest = value_after(l, "Lowest phi this iteration", ':')) {
      it->lowest_phi = *lowest;
      it->has_lowest_phi = true;
    }
  }
  return out;
}

}  // namespace calreport
