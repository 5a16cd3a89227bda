#include "command_line.h"

namespace calrun {

namespace {

constexpr const char* kCalrunUsage =
    "usage: calrun NAMEFILE [GAUGE/WELL ...] | calrun --case GAUGE/WELL [GAUGE/WELL ...]";
constexpr const char* kCalaskUsage = "usage: calask [GAUGE/WELL ...]";

struct split_arguments {
  std::vector<std::string> options;
  std::vector<std::string> positional;
};

split_arguments split(const std::vector<std::string>& args) {
  split_arguments s;
  bool options_end = false;
  for (const std::string& a : args) {
    if (!options_end && a == "--") {
      options_end = true;
    } else if (!options_end && a.size() > 2 && a.rfind("--", 0) == 0) {
      s.options.push_back(a);
    } else {
      s.positional.push_back(a);
    }
  }
  return s;
}

// The wells of `typed`, or the fault of the first that names none.
std::string named_wells(const std::vector<std::string>& typed, std::size_t from,
                        std::vector<named_well>& out) {
  for (std::size_t i = from; i < typed.size(); ++i) {
    std::optional<named_well> w = parse_named_well(typed[i]);
    if (!w) return not_a_well_name(typed[i]);
    out.push_back(std::move(*w));
  }
  return "";
}

std::string unknown_option(const std::string& option, const char* usage) {
  return "unknown option \"" + option + "\" (" + usage + ")";
}

}  // namespace

std::string parse_calrun_arguments(const std::vector<std::string>& args, command_line& out) {
  const split_arguments s = split(args);
  for (const std::string& o : s.options) {
    if (o == "--case")
      out.cases = true;
    else if (o == "--resume")
      out.resume = true;
    else
      return unknown_option(o, kCalrunUsage);
  }
  if (out.cases && out.resume)
    return "--resume and --case do not go together (--case runs the estimator on a case afresh)";
  if (out.cases) {
    if (s.positional.empty())
      return "--case needs the case to run, GAUGE/WELL (calrun --case G01/W01)";
    return named_wells(s.positional, 0, out.wells);
  }
  if (!s.positional.empty()) out.name_file = s.positional.front();
  return named_wells(s.positional, 1, out.wells);
}

std::string parse_calask_arguments(const std::vector<std::string>& args, command_line& out) {
  const split_arguments s = split(args);
  if (!s.options.empty()) return unknown_option(s.options.front(), kCalaskUsage);
  return named_wells(s.positional, 0, out.wells);
}

}  // namespace calrun
