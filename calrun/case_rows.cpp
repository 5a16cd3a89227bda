#include "case_rows.h"

namespace calrun {

case_rows rows_of_case(const gauge_series& s, std::int32_t w) {
  case_rows r;
  std::int32_t last = -1;
  for (std::int32_t t = 0; t < s.nrow; ++t) {
    if (s.level_missing(w, t)) {
      r.missing_dates.push_back(s.Date_at(t));
      continue;
    }
    if (r.measured++ == 0) r.first = t;
    last = t;
  }
  if (r.measured == 0) return r;
  r.nrow = last - r.first + 1;
  r.interior_missing = r.nrow - r.measured;
  if (r.whole(s)) {
    r.ndm = s.ndm;
  } else {
    std::int32_t previous = 0;
    for (std::int32_t t = r.first; t <= last; ++t) {
      const std::int32_t month = s.Month_at(t);
      if (t == r.first || month != previous) ++r.ndm;
      previous = month;
    }
  }
  return r;
}

std::string too_few_levels(const gauge_series& s, const case_rows& rows) {
  if (rows.usable()) return "";
  if (rows.measured == 0) return "no measured level";
  return "only 1 measured level (Date " + std::to_string(s.Date_at(rows.first)) +
         "); a case needs at least " + std::to_string(kLeastMeasuredLevels);
}

std::string missing_levels_line(std::string_view gauge, std::string_view well,
                                const gauge_series& s, const case_rows& rows) {
  const std::size_t n = rows.missing_dates.size();
  if (n == 0) return "";
  std::string line = std::string(gauge) + "/" + std::string(well) + ": " + std::to_string(n) +
                     (n == 1 ? " missing level (Date" : " missing levels (Dates");
  for (std::size_t k = 0; k < n && k < kShownMissingDates; ++k)
    line += (k == 0 ? " " : ", ") + std::to_string(rows.missing_dates[k]);
  if (n > kShownMissingDates) line += ", ...";
  line += ")";
  if (rows.whole(s)) return line + "; weight 0 in its case";
  line += "; its case runs from Date " + std::to_string(s.Date_at(rows.first)) + " to " +
          std::to_string(s.Date_at(rows.first + rows.nrow - 1)) +
          ", its first and last measured levels";
  if (rows.interior_missing == 0) return line;
  return line + ", and the " + std::to_string(rows.interior_missing) + " within it " +
         (rows.interior_missing == 1 ? "has" : "have") + " weight 0";
}

}  // namespace calrun
