#include "case_files.h"

namespace calsum_test {

std::string right(std::string_view text, std::size_t width) {
  std::string out;
  if (text.size() < width) out.assign(width - text.size(), ' ');
  return out += text;
}

std::string left(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string count_line(std::string_view count, std::size_t last_column) {
  std::string line = left("   Number of adjustable parameters", 50) + ":";
  if (!count.empty()) line += right(count, last_column - line.size());
  return line;
}

std::vector<std::string> objective_block(std::string_view phi, std::string_view phi_wl,
                                         std::string_view phi_p) {
  auto value_line = [](std::string_view label, std::string_view value) {
    return left("  " + std::string(label), 60) + "=" + right(value, 12);
  };
  return {"Objective function ----->", "",
          value_line("Sum of squared weighted residuals (ie phi)", phi),
          value_line("Contribution to phi from observation group \"obs_wl\"", phi_wl),
          value_line("Contribution to phi from observation group \"obs_p\"", phi_p)};
}

std::string run_record(const std::string& count, std::string_view phi, std::string_view phi_wl,
                       std::string_view phi_p) {
  std::vector<std::string> lines = {"                             PEST RUN RECORD: CASE case",
                                    "",
                                    "Case dimensions:-",
                                    left("   Number of parameters", 50) + ":" + right("3", 6),
                                    count,
                                    left("   Number of observations", 50) + ":" + right("6", 6),
                                    ""};
  for (std::string& line : objective_block(phi, phi_wl, phi_p)) lines.push_back(line);
  lines.push_back("");
  lines.push_back("Correlation Coefficient ----->");
  return crlf_lines(lines);
}

namespace {
std::string sen_record(const sen_values& r) {
  return "   " + left(r.name, 16) + left(r.group, 14) + right(r.value, 14) + "   " +
         right(r.sensitivity, 14) + "   " + right(r.relative, 14);
}
const char* kSenHeading =
    " Parameter name    Group          Current value    Sensitivity    Rel. Sensitivity";
}  // namespace

std::string sensitivity_file(const std::vector<sen_values>& records) {
  std::vector<std::string> lines = {"                       PARAMETER SENSITIVITIES: CASE case", "",
                                    "", " OPTIMISATION ITERATION NO. 1 ----->", kSenHeading};
  // The iteration block holds other numbers, so that reading it would show.
  for (const sen_values& r : records)
    lines.push_back(sen_record({r.name, r.group, "9.99", "9.99", "9.99"}));
  for (const char* l : {"", "", "", "                        COMPLETION OF OPTIMISATION PROCESS",
                        "", " Composite sensitivities for all observations ----->", "",
                        " Number of observations with non-zero weight =     6", kSenHeading})
    lines.push_back(l);
  for (const sen_values& r : records) lines.push_back(sen_record(r));
  return crlf_lines(lines);
}

std::string unfinished_sensitivity_file() {
  return crlf_lines({"                       PARAMETER SENSITIVITIES: CASE case", "", "",
                     " OPTIMISATION ITERATION NO. 1 ----->", kSenHeading,
                     sen_record({"DM00001", "DM00001", "0.500000", "1.00000", "0.500000"}), ""});
}

std::string residual_record(std::string_view name, std::string_view group,
                            std::initializer_list<std::string_view> nine_values) {
  std::string line(1, ' ');
  line += left(name, 20);
  line += ' ';
  line += left(group, 12);
  bool first = true;
  for (std::string_view v : nine_values) {
    if (!first) line += "  ";
    line += right(v, 15);
    first = false;
  }
  return line;
}

std::string residual_heading() {
  return " Name                 Group          Measured         Modelled         Residual"
         "         Weight       Weight*Measured    Weight*Modelled  Weight*Residual  "
         "Measurement_sd   Natural_weight";
}

std::string parameter_file(const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<std::string> lines = {"  single point"};
  for (const auto& [name, value] : values)
    lines.push_back(right(name, 14) + "  " + left(value, 24) + right("1.000000", 17) +
                    right("0.000000", 17));
  return crlf_lines(lines);
}

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) (out += line) += "\r\n";
  return out;
}

}  // namespace calsum_test
