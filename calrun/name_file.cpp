#include "name_file.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "counts.h"
#include "platform.h"

namespace calrun {

std::string name_file_name(std::string_view given) {
  // A longer name would be cut and another file opened: it is refused.
  if (records::trim_right(given).size() > kNameFileNameLength)
    records::stop("name file name " + std::string(records::trim_right(given)) + " is longer than " +
                  std::to_string(kNameFileNameLength) + " characters");
  std::string name = records::fit(given, kNameFileNameLength);
  // A blank name cannot be opened: the console asks for a name until one that is not blank is
  // typed.
  while (records::trim_right(name).empty()) {
    records::write_fixed(records::console(), "(A)",
                         {std::string_view("File name missing or blank - please enter file name")});
    records::write_fixed(records::console(), "(A)", {std::string_view("UNIT 5? ")});
    records::read_fixed(records::console(), "(A)", {records::text(name, kNameFileNameLength)});
  }
  return name;
}

name_file read_name_file(std::string_view given) {
  name_file result;
  result.name = name_file_name(given);
  records::text_file file =
      records::open_text(records::trim_right(result.name), records::open_mode::existing);

  std::string scratch(kScratchLength, ' ');
  records::read_free(file, {records::text(scratch, kScratchLength)});
  records::read_free(file, {&result.ngauge});
  check_count(file, "ngauge", result.ngauge, 0);
  records::read_free(file, {records::text(scratch, kScratchLength)});

  // Each gauge takes its name and four records of at least one character and a line end each.
  if (std::int64_t{result.ngauge} * 8 > static_cast<std::int64_t>(records::unread_bytes(file)) + 1)
    stop_at_end(file);
  const std::size_t count = static_cast<std::size_t>(result.ngauge);
  const std::string blank(kGaugeFieldLength, ' ');
  result.gauges.assign(count, gauge_entry{blank, blank, blank, blank});

  // All gauge names come from one read, so they may stand on one record or several. With no
  // gauges the read still takes its record.
  std::vector<records::target> names;
  names.reserve(count);
  for (auto& g : result.gauges) names.push_back(records::text(g.name, kGaugeFieldLength));
  records::read_free(file, std::span<const records::target>(names));

  for (auto& g : result.gauges) {
    records::read_free(file, {records::text(scratch, kScratchLength)});
    records::read_free(file, {records::text(g.gauge_data, kGaugeFieldLength)});
    records::read_free(file, {records::text(g.well_data, kGaugeFieldLength)});
    records::read_free(file, {records::text(g.base_control, kGaugeFieldLength)});
  }
  records::close_text(file);
  return result;
}

std::optional<std::string> path_fault(std::string_view name) {
  name = records::trim_right(name);
  if (name == "." || name == "..") return "is " + std::string(name);
  if (name.find('\\') != std::string_view::npos) return "holds a backslash";
  if (name.find('/') != std::string_view::npos) return "holds a slash";
  return std::nullopt;
}

namespace {
bool relative(std::string_view path) {
  if (path.empty() || path[0] == '\\' || path[0] == '/') return false;
  return !(path.size() >= 2 && path[1] == ':');  // C:\...
}
}  // namespace

std::string with_folder_hint(std::string_view message, const gauge_entry& gauge,
                             std::string_view name_file_name) {
  const std::string text(message);
  const std::string_view name = records::trim_right(name_file_name);
  const std::size_t cut = name.find_last_of("\\/");
  if (cut == std::string_view::npos) return text;  // the name file lies in the current folder
  const std::string folder(name.substr(0, cut == 0 ? 1 : cut));
  bool named = false;
  for (const std::string* f : {&gauge.gauge_data, &gauge.well_data, &gauge.base_control}) {
    const std::string_view file = records::trim_right(*f);
    named = named || (relative(file) &&
                      text.rfind("open failure, file " + std::string(file) + " (", 0) == 0);
  }
  if (!named) return text;
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec || std::filesystem::equivalent(platform::os_path(folder), here, ec)) return text;
  return text + " - relative names are read against the current folder " + here.string() +
         ", not the name file's folder " + folder + ": run from the study's folder";
}

}  // namespace calrun
