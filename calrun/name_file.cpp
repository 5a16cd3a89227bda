#include "name_file.h"

namespace calrun {

std::string name_file_name(std::string_view given) {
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
      records::open_text(records::trim_right(result.name), records::open_mode::keep_or_create);

  std::string scratch(kScratchLength, ' ');
  records::read_free(file, {records::text(scratch, kScratchLength)});
  records::read_free(file, {&result.ngauge});
  records::read_free(file, {records::text(scratch, kScratchLength)});

  const std::size_t count = result.ngauge > 0 ? static_cast<std::size_t>(result.ngauge) : 0;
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

}  // namespace calrun
