#include "tidy_tables.h"

#include <charconv>
#include <cmath>

#include "chart_data.h"
#include "name_stem.h"
#include "text_records.h"
#include "wells_csv.h"

namespace calreport {

namespace {

std::string non_finite(double v) {
  if (std::isnan(v)) return "";
  return v > 0 ? "inf" : "-inf";
}

// The shortest text that reads back as the same 32-bit value: 0.1f gives "0.1".
std::string single(float v) {
  if (!std::isfinite(v)) return non_finite(static_cast<double>(v));
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The same for a double.
std::string twice(double v) {
  if (!std::isfinite(v)) return non_finite(v);
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Rows laid out one after the other.
class table {
 public:
  explicit table(std::string heading) : out_(std::move(heading) + "\r\n") {}
  void row(std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (std::string_view f : fields) {
      if (!first) out_ += ',';
      first = false;
      if (f.find_first_of(",\"\r\n") == std::string_view::npos)
        out_ += f;
      else
        out_ += csv_field(f);
    }
    out_ += "\r\n";
  }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// The ISO date of each Date, or "" for all when the Dates are not calendar days.
class dates {
 public:
  explicit dates(const case_report& c) : calendar_(dates_are_calendar(c.Date, c.Month)) {}
  std::string of(std::int32_t date) const { return calendar_ ? calendar_text(date) : ""; }

 private:
  bool calendar_;
};

const char* side_text(const parameter_result& p) {
  if (!p.has_bounds) return "";
  switch (p.bound) {
    case bound_side::lower:
      return "lower";
    case bound_side::upper:
      return "upper";
    case bound_side::none:
      break;
  }
  return "no";
}

}  // namespace

std::string tidy_table_path(std::string_view name_file_field, std::string_view table) {
  return std::string(records::trim_right(calsum::name_file_stem(name_file_field))) + "-" +
         std::string(table) + ".csv";
}

std::string levels_csv(const std::vector<case_report>& cases) {
  table t("Gauge,Well,Date,Day,Measured,Modelled,Residual,Weight");
  std::size_t rows = 0;
  for (const case_report& c : cases) rows += c.Date.size();
  t.reserve(rows * 64 + 64);
  for (const case_report& c : cases) {
    if (c.well.empty()) continue;
    const dates d(c);
    const bool results = c.modelled.size() == c.Date.size();
    for (std::size_t r = 0; r < c.Date.size(); ++r) {
      const float m = r < c.measured.size() ? c.measured[r] : NAN;
      t.row({c.gauge, c.well, d.of(c.Date[r]), std::to_string(c.Date[r]), single(m),
             results ? single(c.modelled[r]) : "", results ? single(c.residual[r]) : "",
             results ? single(c.weight[r]) : ""});
    }
  }
  return t.take();
}

std::string periods_csv(const std::vector<case_report>& cases) {
  table t(
      "Gauge,Well,Observation,StartDate,EndDate,StartDay,EndDay,Observed,Modelled,Residual,"
      "Weight");
  for (const case_report& c : cases) {
    const dates d(c);
    for (const period_result& p : c.periods)
      t.row({c.gauge, c.well, p.name, p.has_dates ? d.of(p.start) : "",
             p.has_dates ? d.of(p.end) : "", p.has_dates ? std::to_string(p.start) : "",
             p.has_dates ? std::to_string(p.end) : "", single(p.measured), single(p.modelled),
             single(p.residual), single(p.weight)});
  }
  return t.take();
}

std::string parameters_csv(const std::vector<case_report>& cases) {
  table t(
      "Gauge,Well,Parameter,Value,Lower95,Upper95,LowerBound,UpperBound,AtBound,Sensitivity,"
      "RelativeSensitivity");
  for (const case_report& c : cases)
    for (const parameter_result& p : c.parameters)
      t.row({c.gauge, c.well, p.name, single(p.value), p.has_limits ? single(p.lower) : "",
             p.has_limits ? single(p.upper) : "", p.has_bounds ? twice(p.lower_bound) : "",
             p.has_bounds ? twice(p.upper_bound) : "", side_text(p),
             p.has_sensitivity ? single(p.sensitivity) : "",
             p.has_sensitivity ? single(p.relative_sensitivity) : ""});
  return t.take();
}

std::string iterations_csv(const std::vector<case_report>& cases) {
  table t("Gauge,Well,Iteration,ModelCalls,Phi,Phi_wl,Phi_p,Lambda,LowestPhi");
  for (const case_report& c : cases)
    for (const iteration_result& it : c.iterations)
      t.row({c.gauge, c.well, std::to_string(it.number),
             it.model_calls < 0 ? "" : std::to_string(it.model_calls),
             it.has_phi ? twice(it.phi) : "", it.has_phi_wl ? twice(it.phi_wl) : "",
             it.has_phi_p ? twice(it.phi_p) : "", it.has_lambda ? twice(it.lambda) : "",
             it.has_lowest_phi ? twice(it.lowest_phi) : ""});
  return t.take();
}

std::string tidy_table(std::string_view name, const std::vector<case_report>& cases) {
  if (name == "levels") return levels_csv(cases);
  if (name == "periods") return periods_csv(cases);
  if (name == "parameters") return parameters_csv(cases);
  return iterations_csv(cases);
}

}  // namespace calreport
