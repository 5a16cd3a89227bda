// Draws a chart's data (chart_data.h) as inline SVG: the plot area with grid lines at the ticks,
// both axes with their tick labels and labels, every series clipped to the plot area, a legend
// above the plot (the page writes the chart's note under it). Colours and line styles come from the
// page's style sheet through the classes s0, s1, ... of the series.
#pragma once

#include <string>
#include <string_view>

#include "chart_data.h"

namespace calreport {

// `uid` makes the chart's clip path id unique in the page.
std::string svg_of(const chart& c, std::string_view uid);

// Text with &, <, > and " written as character references.
std::string escape_html(std::string_view text);

}  // namespace calreport
