#include "progress.h"

#include <cmath>

namespace results {

namespace {

std::string g4(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4G", v);
  return buf;
}

std::string counter(std::int64_t index, std::int64_t total) {
  std::string s = "[";
  s += std::to_string(index);
  s += '/';
  s += std::to_string(total);
  s += "] ";
  return s;
}

}  // namespace

std::string well_label(std::string_view gauge, std::string_view well) {
  return std::string(gauge) + "/" + std::string(well);
}

std::string duration_text(double seconds) {
  char buf[40];
  if (!(seconds >= 0.0)) seconds = 0.0;
  if (seconds < 9.95)
    std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  else if (seconds < 59.5)
    std::snprintf(buf, sizeof buf, "%.0f s", seconds);
  else if (seconds < 600.0)
    std::snprintf(buf, sizeof buf, "%.1f min", seconds / 60.0);
  else if (seconds < 3570.0)
    std::snprintf(buf, sizeof buf, "%.0f min", seconds / 60.0);
  else {
    const long minutes = std::lround(seconds / 60.0);
    std::snprintf(buf, sizeof buf, "%ld h %ld min", minutes / 60, minutes % 60);
  }
  return buf;
}

std::string start_line(std::int64_t index, std::int64_t total, std::string_view gauge,
                       std::string_view well, std::int64_t observations, std::int64_t parameters) {
  return counter(index, total) + well_label(gauge, well) + ": " + std::to_string(observations) +
         " observations, " + std::to_string(parameters) + " parameters";
}

namespace {
std::string wells_failed(std::string_view gauge, std::int64_t wells, std::string_view reason) {
  return std::string(gauge) + ": " + std::to_string(wells) + (wells == 1 ? " well" : " wells") +
         " failed (" + std::string(reason) + ")";
}
}  // namespace

std::string gauge_skipped_line(std::int64_t index, std::int64_t total, std::string_view gauge,
                               std::int64_t wells, std::string_view reason) {
  return counter(index, total) + wells_failed(gauge, wells, reason);
}

std::string verdict_with_reason(const case_outcome& o) {
  std::string s(verdict_text(o.kind));
  if (!o.reason.empty()) s += " (" + o.reason + ")";
  return s;
}

std::string end_line(std::int64_t index, std::int64_t total, std::string_view gauge,
                     std::string_view well, const case_outcome& o, double seconds,
                     double seconds_left) {
  std::string s = counter(index, total) + well_label(gauge, well) + ": " + verdict_with_reason(o) +
                  " in " + duration_text(seconds);
  if (o.model_runs >= 0) s += ", " + std::to_string(o.model_runs) + " model runs";
  if (std::isfinite(o.phi)) s += ", phi " + g4(o.phi);
  if (std::isfinite(o.rmse)) s += ", RMSE of levels " + g4(o.rmse);
  if (seconds_left >= 0.0) s += "; about " + duration_text(seconds_left) + " left";
  return s;
}

std::vector<std::string> summary_lines(const std::vector<well_outcome>& wells) {
  constexpr verdict kOrder[] = {verdict::calibrated, verdict::check,   verdict::poor_fit,
                                verdict::failed,     verdict::not_run, verdict::switched_off};
  std::string head = std::to_string(wells.size()) + (wells.size() == 1 ? " well" : " wells");
  bool first = true;
  for (verdict v : kOrder) {
    std::size_t n = 0;
    for (const well_outcome& w : wells) n += w.outcome.kind == v ? 1 : 0;
    if (n == 0) continue;
    head += first ? ": " : ", ";
    head += std::to_string(n);
    head += ' ';
    head += verdict_text(v);
    first = false;
  }
  std::vector<std::string> lines{head};
  for (std::size_t i = 0; i < wells.size(); ++i) {
    const well_outcome& w = wells[i];
    if (w.well.empty()) {
      // The wells of a skipped gauge, in one line.
      std::size_t end = i + 1;
      while (end < wells.size() && wells[end].well.empty() && wells[end].gauge == w.gauge &&
             wells[end].outcome.reason == w.outcome.reason)
        ++end;
      lines.push_back("  " +
                      wells_failed(w.gauge, static_cast<std::int64_t>(end - i), w.outcome.reason));
      i = end - 1;
    } else if (w.outcome.kind != verdict::calibrated) {
      lines.push_back("  " + well_label(w.gauge, w.well) + ": " + verdict_with_reason(w.outcome));
    }
  }
  return lines;
}

void write_line(std::FILE* out, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

void write_summary(std::FILE* out, const std::vector<well_outcome>& wells) {
  for (const std::string& l : summary_lines(wells)) write_line(out, l);
}

bool any_failed(const std::vector<well_outcome>& wells) {
  for (const well_outcome& w : wells)
    if (w.outcome.kind == verdict::failed) return true;
  return false;
}

}  // namespace results
