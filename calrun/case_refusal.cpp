#include "case_refusal.h"

#include "case_files.h"
#include "name_file.h"
#include "text_records.h"

namespace calrun {

// currentw.lst carries each name as a free-format text value that the model reads back with
// one free-format read of two 100-character fields; a name survives that only when it is one
// unquoted value of at most 79 characters (the first line of each field).
std::optional<std::string> name_fault(std::string_view name) {
  if (name.empty()) return "is empty";
  // A name that leads out of its folder (., ..) or into another (a backslash).
  if (auto f = path_fault(name)) return f;
  if (name.size() > records::kName79) return "is longer than 79 characters";
  for (char ch : name) {
    switch (ch) {
      case ' ':
        return "holds a blank";
      case '\t':
        return "holds a tab";
      case ',':
        return "holds a comma";
      case '/':
        return "holds a slash";
      case '\'':
        return "holds an apostrophe";
      case '"':
        return "holds a quotation mark";
      default:
        break;
    }
  }
  // Digits directly before an asterisk are read back as a repeat count (3*x is x, x, x).
  const std::size_t digits = name.find_first_not_of("0123456789");
  if (digits > 0 && digits != std::string_view::npos && name[digits] == '*')
    return "starts with a repeat count";
  return std::nullopt;
}

std::optional<std::string> case_fault(std::string_view gauge, std::string_view well,
                                      std::string_view full_path) {
  if (auto f = name_fault(gauge)) return "gauge name " + *f;
  if (auto f = name_fault(well)) return "well name " + *f;
  if (full_path.size() > kCasePathLength)
    return "case directory path is longer than 100 characters";
  return std::nullopt;
}

// Characters the Windows command interpreter reads as its own syntax.
bool holds_interpreter_syntax(std::string_view path) {
  return path.find_first_of("&|<>^%\"") != std::string_view::npos;
}

}  // namespace calrun
