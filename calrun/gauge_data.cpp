#include "gauge_data.h"

#include <cstddef>

namespace calrun {

namespace {
std::size_t room(std::int32_t count) { return count > 0 ? static_cast<std::size_t>(count) : 0; }

// The heading record and the s.nrow rows of a gauge or well data file. The heading has a
// one-character field for Date, Month and (when `precip` is given) Precip, then the s.nwell
// well names; a row is Date, Month, Precip when given, then one value a well into `per_well`.
void read_table(records::text_file& file, gauge_series& s, std::vector<float>* precip,
                std::vector<std::vector<float>>& per_well) {
  std::string heading(1, ' ');
  std::vector<records::target> targets;
  for (int k = 0; k < (precip ? 3 : 2); ++k) targets.push_back(records::text(heading, 1));
  for (std::int32_t w = 0; w < s.nwell; ++w)
    targets.push_back(records::text(records::at(s.well_name, w), kWellNameLength));
  records::read_free(file, std::span<const records::target>(targets));

  for (std::int32_t t = 0; t < s.nrow; ++t) {
    targets.clear();
    targets.push_back(&records::at(s.Date, t));
    targets.push_back(&records::at(s.Month, t));
    if (precip) targets.push_back(&records::at(*precip, t));
    for (std::int32_t w = 0; w < s.nwell; ++w)
      targets.push_back(&records::at(records::at(per_well, w), t));
    records::read_free(file, std::span<const records::target>(targets));
  }
}
}  // namespace

void gauge_series::reserve(std::int32_t rows, std::int32_t wells) {
  const std::size_t r = room(rows), w = room(wells);
  well_name.assign(w, std::string(kWellNameLength, ' '));
  Date.assign(r, 0);
  Month.assign(r, 0);
  Precip.assign(r, 0.0f);
  level.assign(w, std::vector<float>(r, 0.0f));
  Rec.assign(w, std::vector<float>(r, 0.0f));
  runctr.assign(w, 0);
}

float gauge_series::level_at(std::int32_t w, std::int32_t t) const {
  return records::at(records::at(level, w), t);
}
float gauge_series::Rec_at(std::int32_t w, std::int32_t t) const {
  return records::at(records::at(Rec, w), t);
}
std::int32_t gauge_series::Date_at(std::int32_t t) const { return records::at(Date, t); }
std::int32_t gauge_series::Month_at(std::int32_t t) const { return records::at(Month, t); }
float gauge_series::Precip_at(std::int32_t t) const { return records::at(Precip, t); }
const std::string& gauge_series::well_name_at(std::int32_t w) const {
  return records::at(well_name, w);
}
std::int32_t gauge_series::runctr_at(std::int32_t w) const { return records::at(runctr, w); }

std::string well_data_refusal(std::string_view well_data_path, std::string_view gauge_data_path) {
  return "Well data file " + std::string(well_data_path) + " has more rows or wells than " +
         std::string(gauge_data_path) + " - gauge skipped";
}

void read_gauge_data(std::string_view path, gauge_series& s, count_echo echo) {
  records::text_file file = records::open_text(path, records::open_mode::keep_or_create);
  records::read_free(file, {&s.nrow, &s.nwell, &s.ndm});
  if (echo == count_echo::console) records::write_free(records::console(), {s.nrow, s.nwell});
  s.reserve(s.nrow, s.nwell);

  read_table(file, s, &s.Precip, s.level);
  records::close_text(file);
}

bool read_well_data(std::string_view path, std::string_view gauge_data_path, gauge_series& s) {
  records::text_file file = records::open_text(path, records::open_mode::keep_or_create);
  std::int32_t nrow = 0, nwell = 0;
  records::read_free(file, {&nrow, &nwell});
  // The series have room only for the gauge data file's counts, and nothing gives a meaning to
  // further rows or wells.
  if (nrow > s.nrow || nwell > s.nwell) {
    records::close_text(file);
    records::write_fixed(records::console(), "(A)",
                         {std::string_view(well_data_refusal(path, gauge_data_path))});
    return false;
  }
  s.nrow = nrow;
  s.nwell = nwell;

  read_table(file, s, nullptr, s.Rec);
  records::close_text(file);
  return true;
}

bool read_gauge_files(const gauge_entry& gauge, gauge_series& series, count_echo echo) {
  const std::string_view gauge_path = records::trim_right(gauge.gauge_data);
  read_gauge_data(gauge_path, series, echo);
  return read_well_data(records::trim_right(gauge.well_data), gauge_path, series);
}

}  // namespace calrun
