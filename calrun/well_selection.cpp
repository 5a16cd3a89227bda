#include "well_selection.h"

#include <algorithm>

namespace calrun {

namespace {

// The names of a list, cut after ten so that a line stays a line.
std::string listed(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 10;
  std::string s;
  for (std::size_t i = 0; i < names.size() && i < kShown; ++i) s += (i ? ", " : "") + names[i];
  if (names.size() > kShown) s += " and " + std::to_string(names.size() - kShown) + " more";
  return s;
}

}  // namespace

std::optional<named_well> parse_named_well(std::string_view typed) {
  const std::size_t at = typed.find_first_of("/\\");
  if (at == std::string_view::npos || at == 0 || at + 1 == typed.size()) return std::nullopt;
  if (typed.find_first_of("/\\", at + 1) != std::string_view::npos) return std::nullopt;
  return named_well{std::string(typed.substr(0, at)), std::string(typed.substr(at + 1)),
                    std::string(typed)};
}

std::string not_a_well_name(std::string_view typed) {
  std::string line = "\"";
  line += typed;
  line += "\" is not a well's name: name a well by its gauge and its name, GAUGE/WELL (G01/W01)";
  return line;
}

well_selection::well_selection(std::vector<named_well> named) {
  for (named_well& n : named)
    if (!names(n.gauge, n.well)) named_.push_back(std::move(n));
}

bool well_selection::names_gauge(std::string_view gauge) const {
  return std::any_of(named_.begin(), named_.end(),
                     [&](const named_well& n) { return n.gauge == gauge; });
}

bool well_selection::names(std::string_view gauge, std::string_view well) const {
  return std::any_of(named_.begin(), named_.end(),
                     [&](const named_well& n) { return n.gauge == gauge && n.well == well; });
}

std::vector<std::string> well_selection::unknown(std::string_view name_file_name,
                                                 const std::vector<study_gauge>& gauges) const {
  std::vector<std::string> lines;
  for (const named_well& n : named_) {
    const std::string head = n.typed + " is no well of " + std::string(name_file_name) + ": ";
    bool gauge_found = false, well_found = false;
    std::vector<std::string> wells;
    for (const study_gauge& g : gauges) {
      if (g.name != n.gauge) continue;
      gauge_found = true;
      if (!g.refused.empty() || std::find(g.wells.begin(), g.wells.end(), n.well) != g.wells.end())
        well_found = true;
      wells.insert(wells.end(), g.wells.begin(), g.wells.end());
    }
    if (well_found) continue;
    if (!gauge_found) {
      std::vector<std::string> names;
      for (const study_gauge& g : gauges) names.push_back(g.name);
      lines.push_back(head + "it has no gauge " + n.gauge +
                      (names.empty() ? std::string(" (it has no gauges)")
                                     : " (its gauges: " + listed(names) + ")"));
    } else {
      lines.push_back(head + "gauge " + n.gauge + " has no well " + n.well +
                      (wells.empty() ? std::string(" (it has no wells)")
                                     : " (its wells: " + listed(wells) + ")"));
    }
  }
  return lines;
}

}  // namespace calrun
