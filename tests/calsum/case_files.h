// Builders of hand-made case files in the layouts the post-processor reads: the columns of the
// estimator's run record, sensitivity and residual files are laid out here once.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace calsum_test {

// `text` right-aligned in `width` columns (longer text is kept whole).
std::string right(std::string_view text, std::size_t width);
// `text` left-aligned in `width` columns.
std::string left(std::string_view text, std::size_t width);

// Run record line of the adjustable parameter count: the label from column 4, a colon in column
// 51 and `count` right-aligned so that it ends in `last_column` (57 as the estimator writes it,
// 56 for an I5 field; an empty count leaves the line ending at the colon).
std::string count_line(std::string_view count, std::size_t last_column);

// The run record's objective function block: the marker line, one empty line, then the total
// and the two group contributions, each label padded to 60 columns, "=" in column 61 and the
// value right-aligned in columns 62 to 73.
std::vector<std::string> objective_block(std::string_view phi, std::string_view phi_wl,
                                         std::string_view phi_p);

// A whole run record: a few lines before, `count` (a count_line), the objective block, lines
// after.
std::string run_record(const std::string& count, std::string_view phi, std::string_view phi_wl,
                       std::string_view phi_p);

// A sensitivity file whose completion block lists the records (name, group, value,
// sensitivity, relative sensitivity): title, an iteration block, the marker, a blank line and
// the three lines before the records, with a blank line among them.
struct sen_values {
  std::string name, group, value, sensitivity, relative;
};
std::string sensitivity_file(const std::vector<sen_values>& records);
// A sensitivity file of an estimation that did not complete: title and an iteration block only.
std::string unfinished_sensitivity_file();

// One residual record: a blank, the name in 20 columns, a blank, the group in 12 columns, then
// nine values each right-aligned in 15 columns after two blanks.
std::string residual_record(std::string_view name, std::string_view group,
                            std::initializer_list<std::string_view> nine_values);
std::string residual_heading();

// A parameter value file: "  single point" and one record per (name, value).
std::string parameter_file(const std::vector<std::pair<std::string, std::string>>& values);

// The lines joined, each ended with CR LF.
std::string crlf_lines(const std::vector<std::string>& lines);

}  // namespace calsum_test
