#include "run_control.h"

#include <cstdio>
#include <vector>

#include "platform.h"

namespace calrun {

namespace {
constexpr std::string_view kHeading = "ID   WELLNAME     RUN-CTR";
// The name column of a row is 30 characters wide and right-aligned, so a name of up to 29
// characters keeps a blank between itself and the well number for the read-back.
constexpr std::size_t kNameColumn = 30;
}  // namespace

std::string run_control_path(std::string_view gauge_name) {
  return std::string(records::trim_right(gauge_name)) + ".ctr";
}

void write_run_control(std::string_view path, gauge_series& s) {
  records::text_file file = records::open_text(path, records::open_mode::keep_or_create);
  records::write_free(file, {kHeading});
  static const records::layout short_row("(I8,A30,I8)");
  static const records::layout long_row("(I8,A,I8)");
  for (std::int32_t w = 0; w < s.nwell; ++w) {
    records::at(s.runctr, w) = 1;
    const std::string_view name = records::trim_right(s.well_name_at(w));
    if (name.size() < kNameColumn) {
      records::write_fixed(file, short_row, {w + 1, name, std::int32_t{1}});
    } else {
      const std::string spaced = " " + std::string(name);
      records::write_fixed(file, long_row, {w + 1, std::string_view(spaced), std::int32_t{1}});
    }
  }
  records::close_text(file);
}

std::string rename_warning(std::string_view path, std::int32_t w, std::string_view data_name,
                           std::string_view new_name) {
  return "Warning: run-control file " + std::string(path) + " names well " + std::to_string(w + 1) +
         " " + std::string(new_name) + ", not " + std::string(data_name) +
         " as the data files do; the well is " + std::string(new_name) + " from here on";
}

void read_run_control(std::string_view path, gauge_series& s) {
  records::text_file file = records::open_text(path, records::open_mode::existing);
  std::string scratch(kScratchLength, ' ');
  records::read_free(file, {records::text(scratch, kScratchLength)});
  std::vector<std::string> renames;
  for (std::int32_t w = 0; w < s.nwell; ++w) {
    std::string& name = records::at(s.well_name, w);
    const std::string data_name(records::trim_right(name));
    records::read_free(file, {records::text(scratch, kScratchLength),
                              records::text(name, kWellNameLength), &records::at(s.runctr, w)});
    if (records::trim_right(name) != data_name)
      renames.push_back(rename_warning(path, w, data_name, records::trim_right(name)));
  }
  records::close_text(file);
  // Said once the file has been read whole: a file that stops the run warns of nothing.
  if (!renames.empty()) std::fflush(stdout);
  for (const std::string& line : renames) std::fprintf(stderr, "%s\n", line.c_str());
  if (!renames.empty()) std::fflush(stderr);
}

namespace {
bool is_empty(const std::string& path) {
  records::text_file file = records::open_text(path, records::open_mode::existing);
  const bool empty = records::unread_bytes(file) == 0;
  records::close_text(file);
  return empty;
}
}  // namespace

void create_or_read_run_control(std::string_view gauge_name, gauge_series& s) {
  const std::string path = run_control_path(gauge_name);
  if (!platform::exists(path)) {
    write_run_control(path, s);
    return;
  }
  if (is_empty(path)) {
    // An empty file (left by a reader that created what it could not find) selects nothing and
    // would stop every run at its end: it is written anew, as for a missing one.
    records::write_fixed(
        records::console(), "(A)",
        {std::string_view("Run-control file " + path +
                          " is empty - written anew with every well switched on")});
    write_run_control(path, s);
    return;
  }
  read_run_control(path, s);
}

bool read_existing_run_control(std::string_view gauge_name, gauge_series& s) {
  const std::string path = run_control_path(gauge_name);
  if (!platform::exists(path) || is_empty(path)) return false;
  read_run_control(path, s);
  return true;
}

}  // namespace calrun
