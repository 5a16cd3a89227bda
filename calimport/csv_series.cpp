#include "csv_series.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "input_error.h"
#include "platform.h"

namespace calimport {
namespace {

struct field {
  std::string text;
  bool quoted = false;
};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The fields of one line. A quoted field runs to its closing quote; an unclosed quote takes the
// rest of the line.
std::vector<field> split(std::string_view line, char separator) {
  std::vector<field> fields;
  std::size_t pos = 0;
  while (true) {
    field f;
    std::size_t end = line.find(separator, pos);
    const std::string_view head = trimmed(
        line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (!head.empty() && head.front() == '"') {
      // Scan from the opening quote, which may follow blanks.
      std::size_t q = line.find('"', pos) + 1;
      f.quoted = true;
      while (q < line.size()) {
        if (line[q] == '"') {
          if (q + 1 < line.size() && line[q + 1] == '"') {
            f.text += '"';
            q += 2;
            continue;
          }
          ++q;
          break;
        }
        f.text += line[q++];
      }
      f.text = std::string(trimmed(f.text));
      end = line.find(separator, q);
    } else {
      f.text = std::string(head);
    }
    fields.push_back(std::move(f));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return fields;
}

std::string_view column_name(series_kind kind) {
  switch (kind) {
    case series_kind::precipitation:
      return "precipitation";
    case series_kind::pumping:
      return "pumping";
    case series_kind::level:
      break;
  }
  return "level";
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A decimal number with a point, written wholly as one: "4.52", "-0.3", "+1e-3".
bool parse_number(std::string_view s, double& v) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() ||
      !(s.front() == '-' || s.front() == '.' || (s.front() >= '0' && s.front() <= '9')))
    return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::string quote(std::string_view s) {
  std::string q(1, '"');
  q.append(s);
  q.push_back('"');
  return q;
}

// What a date field that does not parse looks like, for the message's hint.
std::string date_hint(std::string_view text, date_form form) {
  for (date_form other : {date_form::iso, date_form::day_month, date_form::month_day})
    if (other != form && parse_date(text, other))
      return " (this file's dates look like " + std::string(example_of(other)) + ": give dates = " +
             (other == date_form::iso         ? std::string("iso")
              : other == date_form::day_month ? std::string("dd.mm.yyyy")
                                              : std::string("mm/dd/yyyy")) +
             " in the study description or calimport --dates)";
  return " (dates are written " + std::string(example_of(form)) + ")";
}

}  // namespace

series parse_series(const std::string& text, const std::string& shown, series_kind kind,
                    date_form form) {
  series s;
  s.file = shown;
  std::string_view rest(text);
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  char separator = ',';
  bool first = true;
  std::size_t line_no = 0;
  const std::string value_column = "column 2 (" + std::string(column_name(kind)) + ")";
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trimmed(line).empty()) continue;
    if (first && line.find(';') != std::string_view::npos) separator = ';';
    const std::vector<field> fields = split(line, separator);
    const std::string& date_text = fields[0].text;
    if (first) {
      first = false;
      if (date_text.empty() || date_text.front() < '0' || date_text.front() > '9') continue;
    }
    const auto day = parse_date(date_text, form);
    if (!day) {
      bad_input(shown, line_no, 1,
                date_text.empty()
                    ? "no date"
                    : quote(date_text) + " is not a date" + date_hint(date_text, form));
    }
    if (!s.day.empty() && *day <= s.day.back()) {
      const std::string before = std::to_string(s.line.back());
      bad_input(shown, line_no, 1,
                *day == s.day.back()
                    ? text_of(*day) + " comes twice (line " + before + " has it too)"
                    : text_of(*day) + " comes before " + text_of(s.day.back()) + " of line " +
                          before + ": the dates must increase");
    }
    if (fields.size() < 2) bad_input(shown, line_no, 2, "no " + value_column + " after the date");
    const field& v = fields[1];
    if (fields.size() > 2) {
      // 2019-03-01,4,52: the comma of a decimal number read as a separator.
      if (separator == ',' && fields.size() == 3 && all_digits(trimmed(v.text)) &&
          all_digits(trimmed(fields[2].text)))
        bad_input(shown, line_no, 2,
                  quote(v.text + "," + fields[2].text) + " has a decimal comma: write " + v.text +
                      "." + fields[2].text);
      bad_input(shown, line_no, 3,
                "a third column: each line holds a date and one value, " + value_column);
    }
    double value = std::numeric_limits<double>::quiet_NaN();
    if (v.text.empty()) {
      if (kind != series_kind::level)
        bad_input(shown, line_no, 2,
                  "no " + std::string(column_name(kind)) + " value (an empty cell)");
    } else if (!parse_number(v.text, value) || !std::isfinite(value)) {
      const std::size_t comma = v.text.find(',');
      if (comma != std::string::npos) {
        std::string point = v.text;
        point[comma] = '.';
        double ignored = 0.0;
        if (point.find(',') == std::string::npos && parse_number(point, ignored))
          bad_input(shown, line_no, 2, quote(v.text) + " has a decimal comma: write " + point);
      }
      bad_input(shown, line_no, 2,
                quote(v.text) + " is not a number" +
                    (kind == series_kind::level ? " (leave the cell empty for no reading)" : ""));
    } else if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
      bad_input(shown, line_no, 2, quote(v.text) + " is beyond the range of the study files");
    } else if (kind == series_kind::precipitation && value < 0.0) {
      bad_input(shown, line_no, 2, quote(v.text) + " is a negative precipitation");
    }
    s.day.push_back(*day);
    s.value.push_back(value);
    s.line.push_back(line_no);
  }
  return s;
}

series read_series(const std::string& path, const std::string& shown, series_kind kind,
                   date_form form) {
  std::string text;
  std::string why;
  if (!platform::read_regular_file(platform::os_path(path), text, &why)) bad_file(shown, why);
  return parse_series(text, shown, kind, form);
}

}  // namespace calimport
