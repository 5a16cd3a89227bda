#include "study_check.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "calendar.h"
#include "case_files.h"
#include "case_refusal.h"
#include "gauge_checks.h"
#include "gauge_data.h"
#include "name_file.h"
#include "platform.h"
#include "record_signals.h"
#include "run_control.h"
#include "text_records.h"

namespace calrun {

namespace {

// The lines of the base control file the driver reads into every case.
constexpr int kBaseControlLines = 13;

std::string trimmed(std::string_view s) { return std::string(records::trim_right(s)); }

struct check_state {
  std::int64_t faults = 0;
  std::int64_t wells = 0;
  void fault(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    ++faults;
  }
};

// How many lines the file at `path` has (-1 when it cannot be read).
int line_count(const std::string& path) {
  if (!platform::is_regular_file(path)) return -1;
  std::ifstream in(platform::resolve(path), std::ios::binary);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) ++n;
  return n;
}

// Whether every row's Month is the calendar month of its Date read as a day serial.
results::date_form date_form_of(const gauge_series& s) {
  for (std::int32_t t = 0; t < s.nrow; ++t) {
    const std::int32_t d = s.Date_at(t);
    if (d < 1 || d > 2958465) return results::date_form::serial;
    if (calendar::civil_from_days(std::int64_t{d} + calendar::kSerialEpoch).m != s.Month_at(t))
      return results::date_form::serial;
  }
  return results::date_form::calendar;
}

// The measured levels of well w (a level that is not a number is no reading).
std::vector<results::level_point> measured_levels(const gauge_series& s, std::int32_t w,
                                                  double& range) {
  std::vector<results::level_point> levels;
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (std::int32_t t = 0; t < s.nrow; ++t) {
    const double v = static_cast<double>(s.level_at(w, t));
    if (!std::isfinite(v)) continue;
    results::level_point p;
    p.row = t + 1;
    p.date = static_cast<double>(s.Date_at(t));
    p.precip = static_cast<double>(s.Precip_at(t));
    p.measured = v;
    levels.push_back(p);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  range = levels.empty() ? 0.0 : hi - lo;
  return levels;
}

// The base control file as the driver reads it once per gauge and for each case.
void check_base_control(const gauge_entry& g, const gauge_series& s, check_state& c) {
  const std::string base_path = trimmed(g.base_control);
  try {
    base_control base = open_base_control(base_path);
    const bool negative = base.min_gap < 0.0f;
    records::close_text(base.file);
    if (negative) c.fault("Base control file " + base_path + ": min_gap is negative");
  } catch (const records::stop_error& e) {
    c.fault(e.what());
    return;
  }
  const int lines = line_count(base_path);
  if (lines >= 0 && lines < kBaseControlLines)
    c.fault("Base control file " + base_path + ": " + std::to_string(lines) +
            " lines, where the driver reads " + std::to_string(kBaseControlLines));
  for (const std::string& w : decimal_comma_warnings(base_path)) c.fault(w);
  const ndm_check ndm = check_ndm(trimmed(g.gauge_data), s);
  if (!ndm.message.empty()) c.fault(ndm.message);
  if (const std::string fault = base_control_fault(base_path); !fault.empty()) c.fault(fault);
}

void check_gauge(const gauge_entry& g, check_state& c) {
  const std::string gauge = trimmed(g.name);
  if (auto fault = path_fault(gauge)) {
    c.fault("Gauge " + gauge + ": gauge name " + *fault);
    return;
  }
  gauge_series s;
  try {
    read_gauge_data(trimmed(g.gauge_data), s, count_echo::none);
    if (!read_well_data(trimmed(g.well_data), trimmed(g.gauge_data), s)) {
      c.fault(well_data_refusal(trimmed(g.well_data), trimmed(g.gauge_data)));
      return;
    }
    // Without a run-control file the driver writes one with every well on.
    if (!read_existing_run_control(g.name, s))
      for (std::int32_t& r : s.runctr) r = 1;
  } catch (const records::stop_error& e) {
    c.fault(e.what());
    return;
  }
  check_base_control(g, s, c);
  const results::date_form form = date_form_of(s);
  for (std::int32_t w = 0; w < s.nwell; ++w) {
    if (s.runctr_at(w) != 1) continue;
    ++c.wells;
    const std::string well = trimmed(s.well_name_at(w));
    const std::string dir = records::join_path({g.name, well});
    const std::string label = gauge + "/" + well;
    if (auto fault = case_fault(gauge, well, dir)) {
      c.fault(label + ": refused: " + *fault);
      continue;
    }
    if (holds_interpreter_syntax(dir)) {
      c.fault(label + ": refused: the case path holds one of & | < > ^ % \"");
      continue;
    }
    double range = 0.0;
    const std::vector<results::level_point> levels = measured_levels(s, w, range);
    if (levels.size() < 2) {
      c.fault(label + ": fewer than two measured levels");
      continue;
    }
    for (const results::finding& f : results::measured_findings(levels, range, form))
      c.fault(label + ": " + f.text);
  }
}

}  // namespace

int check_study(std::string_view name_file_name) {
  check_state c;
  std::string shown(name_file_name);
  std::size_t gauges = 0;
  try {
    const name_file study = read_name_file(name_file_name);
    shown = trimmed(study.name);
    gauges = study.gauges.size();
    for (const gauge_entry& g : study.gauges) check_gauge(g, c);
  } catch (const records::stop_error& e) {
    c.fault(e.what());
  }
  std::string summary = shown + ": " + std::to_string(gauges) +
                        (gauges == 1 ? " gauge, " : " gauges, ") + std::to_string(c.wells) +
                        (c.wells == 1 ? " well" : " wells") + " checked: ";
  summary += c.faults == 0 ? std::string("no fault found")
                           : std::to_string(c.faults) + (c.faults == 1 ? " fault" : " faults");
  std::fwrite(summary.data(), 1, summary.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return c.faults == 0 ? 0 : 1;
}

}  // namespace calrun
