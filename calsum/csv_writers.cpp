#include "csv_writers.h"

#include <cmath>

namespace calsum {

namespace {

using records::text_file;

// Ends a fixed-width line left open by a layout ending in $: one blank, then the line end.
void end_fixed_line(text_file& file) {
  static const records::layout kEnd("(A1)");
  records::write_fixed(file, kEnd, {std::string_view()});
}

constexpr std::string_view kStudyHeader =
    "Gauge,Well,ObsNum,Duration,PeriodNum,Phi,Phi_wl,Phi_p,Parameters";
constexpr std::string_view kWlHeading =
    "Date, Month, Precip, Rec, DM, Measured, Modelled, Res, Weight, Weight*Measured, "
    "Weight*Modelled, Weight*Res";
constexpr std::string_view kPeriodHeading =
    "Obs Name, Measured, Modelled, Res, Weight, Weight*Measured, Weight*Modelled, Weight*Res";

constexpr std::string_view kComma = ",";

}  // namespace

void write_study_header(text_file& study) {
  static const records::layout kHeader("(A64,$)");
  records::write_fixed(study, kHeader, {kStudyHeader});
  end_fixed_line(study);
}

void write_row_start(text_file& study, const std::string& gauge_name, const std::string& well_name,
                     std::int32_t nobs, std::int32_t nrow, std::int32_t nper,
                     const results::run_record_values& run) {
  static const records::layout kFixedForm(
      "(A20,A1,A20,A1,I5,A1,I5,A1,I5,A1,F10.3,A1,F10.3,A1,F10.3,$)");
  static const records::layout kExponentForm(
      "(A20,A1,A20,A1,I5,A1,I5,A1,I5,A1,ES10.3,A1,ES10.3,A1,ES10.3,$)");
  const records::layout& form = run.Phi < kExponentFormFrom ? kFixedForm : kExponentForm;
  records::write_fixed(
      study, form,
      {std::string_view(gauge_name), kComma, std::string_view(well_name), kComma, nobs, kComma,
       nrow, kComma, nper, kComma, run.Phi, kComma, run.Phi_wl, kComma, run.Phi_p});
}

void append_row_value(text_file& study, float value) {
  static const records::layout kValue("(A1,F10.5,$)");
  records::write_fixed(study, kValue, {kComma, value});
}

void end_row(text_file& study) { end_fixed_line(study); }

void write_names_section(text_file& sum, std::string_view stem, std::string_view gauge_name,
                         std::string_view well_name) {
  records::write_free(sum, {std::string_view("**Names,,,,,,,,,,,,,")});
  records::write_free(sum, {std::string_view("Name file, Gauge Name, Well Name")});
  records::write_free(sum, {records::trim_right(stem), kComma, records::trim_right(gauge_name),
                            kComma, records::trim_right(well_name)});
  records::write_free(sum, {std::string_view("**Numbers")});
  records::write_free(sum, {std::string_view("No. of obs, No. of WL, No. of Periods, Phi")});
}

void write_numbers_line(text_file& sum, std::int32_t nobs, std::int32_t nrow, std::int32_t nper,
                        float Phi) {
  records::write_free(sum, {nobs, kComma, nrow, kComma, nper, kComma, Phi});
}

void write_parameters_headings(text_file& sum) {
  records::write_free(sum, {std::string_view("**Parameters")});
  records::write_free(sum, {std::string_view("Parameter, Current Value, Sensitivity, Rel. Sens")});
}

void write_parameter_line(text_file& sum, const results::sensitivity_record& r) {
  records::write_free(sum, {records::trim_right(r.name), kComma, r.current_value, kComma,
                            r.sensitivity, kComma, r.relative_sensitivity});
}

void write_wl_headings(text_file& sum) {
  static const records::layout kHeading("(A115,$)");
  records::write_free(sum, {std::string_view("**WL Values")});
  records::write_fixed(sum, kHeading, {kWlHeading});
  end_fixed_line(sum);
}

void write_wl_line(text_file& sum, const wl_row& row, float dm, const results::residual_record& r) {
  static const records::layout kWlLine(
      "(I5,A1,I2,A1,F7.5,A1,F7.5,A1,F7.5,A1,F8.3,A1,F8.3,A1,F8.3,A1,F12.5,A1,F12.5,A1,F12.5,A1,"
      "F12.5,$)");
  // A missing level: no measured level and so no residual, blank in their columns.
  static const records::layout kMissingLevelLine(
      "(I5,A1,I2,A1,F7.5,A1,F7.5,A1,F7.5,A1,A8,A1,F8.3,A1,A8,A1,F12.5,A1,F12.5,A1,F12.5,A1,"
      "F12.5,$)");
  const bool missing = std::isnan(row.level);
  const std::string_view blank8 = "        ";
  const records::item level = missing ? records::item(blank8) : records::item(row.level);
  const records::item residual = missing ? records::item(blank8) : records::item(r.residual);
  records::write_fixed(sum, missing ? kMissingLevelLine : kWlLine,
                       {row.Date,
                        kComma,
                        row.Month,
                        kComma,
                        row.Precip,
                        kComma,
                        row.Rec,
                        kComma,
                        dm,
                        kComma,
                        level,
                        kComma,
                        r.modelled,
                        kComma,
                        residual,
                        kComma,
                        r.weight,
                        kComma,
                        r.weight_measured,
                        kComma,
                        r.weight_modelled,
                        kComma,
                        r.weight_residual});
  end_fixed_line(sum);
}

void write_period_headings(text_file& sum) {
  static const records::layout kHeading("(A89,$)");
  records::write_free(sum, {std::string_view("**Period P Values")});
  records::write_fixed(sum, kHeading, {kPeriodHeading});
  end_fixed_line(sum);
}

void write_period_line(text_file& sum, const results::residual_record& r) {
  static const records::layout kPeriodLine(
      "(A6,A1,F8.3,A1,F8.3,A1,F8.3,A1,F12.5,A1,F12.5,A1,F12.5,A1,F12.5,$)");
  records::write_fixed(sum, kPeriodLine,
                       {records::trim_right(r.name), kComma, r.measured, kComma, r.modelled, kComma,
                        r.residual, kComma, r.weight, kComma, r.weight_measured, kComma,
                        r.weight_modelled, kComma, r.weight_residual});
  end_fixed_line(sum);
}

}  // namespace calsum
