// The 95% confidence limits of the estimated parameters from a run record (case.rec), in the
// table that follows the line "Parameters ----->" in its results:
//
//   Parameters ----->
//
//   Parameter        Estimated         95% percent confidence limits
//                    value             lower limit       upper limit
//    DM00001         5.660028E-03      5.660023E-03      5.660033E-03
//    beta            5.195000E-03            na                  na
//
// The rows run to the first blank line. A row whose limits are not numbers ("na", or "fixed" and
// "tied" in one word) gives no limits. Lines are read whole; the search stops quietly at the end
// of the file, so a run record without the table gives no rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace calreport {

inline constexpr std::string_view kParametersMarker = "Parameters ----->";

struct confidence_limits {
  std::string name;
  bool known = false;
  float lower = 0.0f;
  float upper = 0.0f;
};

std::vector<confidence_limits> read_confidence_limits(std::string_view run_record_path);

}  // namespace calreport
