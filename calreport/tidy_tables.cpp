#include "tidy_tables.h"

#include <charconv>
#include <cmath>

#include "calendar.h"
#include "chart_data.h"
#include "name_stem.h"
#include "text_records.h"
#include "wells_csv.h"

namespace calreport {

namespace {

// A table's text, laid out field by field: the numbers straight into it (the long tables have
// hundreds of thousands of rows, and a std::string per field would cost more than its digits).
class table {
 public:
  explicit table(std::string_view heading) : out_(heading) { out_ += "\r\n"; }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  std::string take() { return std::move(out_); }

  table& text(std::string_view f) {
    separate();
    if (f.find_first_of(",\"\r\n") == std::string_view::npos)
      out_ += f;
    else
      out_ += csv_field(f);
    return *this;
  }
  table& empty() {
    separate();
    return *this;
  }
  // The shortest text that reads back as the same 32-bit value: 0.1f gives "0.1".
  table& single(float v) {
    if (!std::isfinite(v)) return non_finite(static_cast<double>(v));
    return digits(v);
  }
  // The same for a double.
  table& twice(double v) {
    if (!std::isfinite(v)) return non_finite(v);
    return digits(v);
  }
  table& whole(std::int64_t v) { return digits(v); }
  // The ISO date of a day serial: 44927 gives "2023-01-01".
  table& date(std::int32_t serial) {
    const calendar::civil c = calendar::civil_of_serial(serial);
    if (c.y < 0 || c.y > 9999) return text(calendar_text(serial));
    separate();
    char b[10];
    const auto y = static_cast<int>(c.y);
    b[0] = static_cast<char>('0' + y / 1000);
    b[1] = static_cast<char>('0' + y / 100 % 10);
    b[2] = static_cast<char>('0' + y / 10 % 10);
    b[3] = static_cast<char>('0' + y % 10);
    b[4] = '-';
    b[5] = static_cast<char>('0' + c.m / 10);
    b[6] = static_cast<char>('0' + c.m % 10);
    b[7] = '-';
    b[8] = static_cast<char>('0' + c.d / 10);
    b[9] = static_cast<char>('0' + c.d % 10);
    out_.append(b, sizeof b);
    return *this;
  }
  void end_row() {
    out_ += "\r\n";
    first_ = true;
  }

 private:
  void separate() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  template <class T>
  table& digits(T v) {
    separate();
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
    return *this;
  }
  table& non_finite(double v) {
    separate();
    if (!std::isnan(v)) out_ += v > 0 ? "inf" : "-inf";
    return *this;
  }

  std::string out_;
  bool first_ = true;
};

// The ISO dates of a case's Dates, when they are calendar days (chart_data.h); otherwise none.
bool calendar_dates(const case_report& c) { return dates_are_calendar(c.Date, c.Month); }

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
    const bool calendar = calendar_dates(c);
    const bool results = c.modelled.size() == c.Date.size();
    for (std::size_t r = 0; r < c.Date.size(); ++r) {
      t.text(c.gauge).text(c.well);
      calendar ? t.date(c.Date[r]) : t.empty();
      t.whole(c.Date[r]);
      // A missing level is not a number: empty.
      r < c.measured.size() ? t.single(c.measured[r]) : t.empty();
      if (results)
        t.single(c.modelled[r]).single(c.residual[r]).single(c.weight[r]);
      else
        t.empty().empty().empty();
      t.end_row();
    }
  }
  return t.take();
}

std::string periods_csv(const std::vector<case_report>& cases) {
  table t(
      "Gauge,Well,Observation,StartDate,EndDate,StartDay,EndDay,Observed,Modelled,Residual,"
      "Weight");
  std::size_t rows = 0;
  for (const case_report& c : cases) rows += c.periods.size();
  t.reserve(rows * 96 + 128);
  for (const case_report& c : cases) {
    const bool calendar = calendar_dates(c);
    for (const period_result& p : c.periods) {
      t.text(c.gauge).text(c.well).text(p.name);
      if (p.has_dates && calendar)
        t.date(p.start).date(p.end);
      else
        t.empty().empty();
      if (p.has_dates)
        t.whole(p.start).whole(p.end);
      else
        t.empty().empty();
      t.single(p.measured).single(p.modelled).single(p.residual).single(p.weight);
      t.end_row();
    }
  }
  return t.take();
}

std::string parameters_csv(const std::vector<case_report>& cases) {
  table t(
      "Gauge,Well,Parameter,Value,Lower95,Upper95,LowerBound,UpperBound,AtBound,Sensitivity,"
      "RelativeSensitivity");
  for (const case_report& c : cases)
    for (const parameter_result& p : c.parameters) {
      t.text(c.gauge).text(c.well).text(p.name).single(p.value);
      if (p.has_limits)
        t.single(p.lower).single(p.upper);
      else
        t.empty().empty();
      if (p.has_bounds)
        t.twice(p.lower_bound).twice(p.upper_bound);
      else
        t.empty().empty();
      t.text(side_text(p));
      if (p.has_sensitivity)
        t.single(p.sensitivity).single(p.relative_sensitivity);
      else
        t.empty().empty();
      t.end_row();
    }
  return t.take();
}

std::string iterations_csv(const std::vector<case_report>& cases) {
  table t("Gauge,Well,Iteration,ModelCalls,Phi,Phi_wl,Phi_p,Lambda,LowestPhi");
  for (const case_report& c : cases)
    for (const iteration_result& it : c.iterations) {
      t.text(c.gauge).text(c.well).whole(it.number);
      it.model_calls < 0 ? t.empty() : t.whole(it.model_calls);
      it.has_phi ? t.twice(it.phi) : t.empty();
      it.has_phi_wl ? t.twice(it.phi_wl) : t.empty();
      it.has_phi_p ? t.twice(it.phi_p) : t.empty();
      it.has_lambda ? t.twice(it.lambda) : t.empty();
      it.has_lowest_phi ? t.twice(it.lowest_phi) : t.empty();
      t.end_row();
    }
  return t.take();
}

std::string tidy_table(std::string_view name, const std::vector<case_report>& cases) {
  if (name == "levels") return levels_csv(cases);
  if (name == "periods") return periods_csv(cases);
  if (name == "parameters") return parameters_csv(cases);
  return iterations_csv(cases);
}

}  // namespace calreport
