#include "gauge_data.h"

#include <cmath>
#include <cstddef>

#include "counts.h"
#include "run_guarded.h"

namespace calrun {

namespace {
std::size_t room(std::int32_t count) { return count > 0 ? static_cast<std::size_t>(count) : 0; }

// The heading record of a gauge or well data file: a one-character field for Date, Month and
// (when `precip`) Precip, then the s.nwell well names.
void read_heading(records::text_file& file, gauge_series& s, bool precip) {
  const int columns = precip ? 3 : 2;
  require_room(file, std::int64_t{columns} + s.nwell);
  std::string heading(1, ' ');
  std::vector<records::target> targets;
  for (int k = 0; k < columns; ++k) targets.push_back(records::text(heading, 1));
  for (std::int32_t w = 0; w < s.nwell; ++w)
    targets.push_back(records::text(records::at(s.well_name, w), kWellNameLength));
  records::read_free(file, std::span<const records::target>(targets));
}

// A null value in a column that must hold a number in every row: by the record rules it would
// keep the value of the row before.
[[noreturn]] void stop_empty_field(const records::text_file& file, std::string_view column,
                                   long record, std::int32_t t, std::string_view needed) {
  std::string m = "empty " + std::string(column) + ", file " + file.path();
  if (record > 0) m += ", record " + std::to_string(record);
  m +=
      " (row " + std::to_string(t + 1) + "): " + std::string(needed) + " need a value in every row";
  records::stop(m);
}

// The s.nrow rows of the gauge data file: Date, Month, Precip, then a level per well. The
// series grow by one row at a time, so a count beyond the rows present ends at the end of the
// file with the storage of the rows read. An empty level field is a missing level (kMissing).
void read_gauge_rows(records::text_file& file, gauge_series& s) {
  std::vector<records::target> targets;
  std::vector<long> null_at;
  for (std::int32_t t = 0; t < s.nrow; ++t) {
    targets.clear();
    targets.push_back(&s.Date.emplace_back(0));
    targets.push_back(&s.Month.emplace_back(0));
    targets.push_back(&s.Precip.emplace_back(0.0f));
    for (std::int32_t w = 0; w < s.nwell; ++w)
      targets.push_back(&records::at(s.level, w).emplace_back(0.0f));
    null_at.assign(targets.size(), 0);
    records::read_free_nulls(file, std::span<const records::target>(targets), null_at,
                             records::record_end::after_comma_empty_field);
    static constexpr std::string_view kColumns[] = {"Date", "Month", "Precip"};
    for (std::size_t k = 0; k < 3; ++k)
      if (null_at[k] != 0)
        stop_empty_field(file, std::string(kColumns[k]) + " field", null_at[k], t,
                         "Date, Month and Precip");
    for (std::int32_t w = 0; w < s.nwell; ++w)
      if (null_at[3 + static_cast<std::size_t>(w)] != 0) records::at(s.level, w).back() = kMissing;
  }
}

// The s.nrow rows of the well data file: Date, Month (replacing the gauge data file's), then a
// Rec value per well. Its counts are at most the gauge data file's, whose rows are in storage.
void read_well_rows(records::text_file& file, gauge_series& s) {
  std::vector<records::target> targets;
  std::vector<long> null_at;
  for (std::int32_t t = 0; t < s.nrow; ++t) {
    targets.clear();
    targets.push_back(&records::at(s.Date, t));
    targets.push_back(&records::at(s.Month, t));
    for (std::int32_t w = 0; w < s.nwell; ++w)
      targets.push_back(&records::at(records::at(s.Rec, w), t));
    null_at.assign(targets.size(), 0);
    records::read_free_nulls(file, std::span<const records::target>(targets), null_at,
                             records::record_end::after_comma_empty_field);
    for (std::size_t k = 0; k < targets.size(); ++k) {
      if (null_at[k] == 0) continue;
      const std::string column =
          k == 0   ? std::string("Date field")
          : k == 1 ? std::string("Month field")
                   : "Rec field of well " + std::string(records::trim_right(
                                                s.well_name_at(static_cast<std::int32_t>(k) - 2)));
      stop_empty_field(file, column, null_at[k], t, "Date, Month and Rec");
    }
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
bool gauge_series::level_missing(std::int32_t w, std::int32_t t) const {
  return std::isnan(level_at(w, t));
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
  records::text_file file = records::open_text(path, records::open_mode::existing);
  records::read_free(file, {&s.nrow, &s.nwell, &s.ndm});
  if (echo == count_echo::console) records::write_free(records::console(), {s.nrow, s.nwell});
  // A gauge may have no wells, but every well needs rows and a DM value.
  check_count(file, "nrow", s.nrow, 1);
  check_count(file, "nwell", s.nwell, 0);
  if (s.nwell > 0) check_count(file, "ndm", s.ndm, 1);
  // Room for the wells only: the rows are stored as they are read.
  require_room(file, s.nwell);
  s.reserve(0, s.nwell);

  read_heading(file, s, true);
  read_gauge_rows(file, s);
  records::close_text(file);
}

bool read_well_data(std::string_view path, std::string_view gauge_data_path, gauge_series& s) {
  records::text_file file = records::open_text(path, records::open_mode::existing);
  std::int32_t nrow = 0, nwell = 0;
  records::read_free(file, {&nrow, &nwell});
  check_count(file, "nrow", nrow, 1);
  check_count(file, "nwell", nwell, 0);
  // The series have room only for the gauge data file's counts, and nothing gives a meaning to
  // further rows or wells.
  if (nrow > s.nrow || nwell > s.nwell) {
    records::close_text(file);
    records::notice_line(well_data_refusal(path, gauge_data_path));
    return false;
  }
  // Rec of every well of the gauge data file, 0 where the well data file gives none.
  for (auto& r : s.Rec) r.assign(room(s.nrow), 0.0f);
  s.nrow = nrow;
  s.nwell = nwell;

  read_heading(file, s, false);
  read_well_rows(file, s);
  records::close_text(file);
  return true;
}

bool read_gauge_files(const gauge_entry& gauge, gauge_series& series, count_echo echo) {
  const std::string_view gauge_path = records::trim_right(gauge.gauge_data);
  read_gauge_data(gauge_path, series, echo);
  return read_well_data(records::trim_right(gauge.well_data), gauge_path, series);
}

}  // namespace calrun
