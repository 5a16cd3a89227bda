// The study description: a small INI file naming the gauges, their wells and their CSV files.
//
//   # my study: two rain gauges, three wells       <- comments start with # or ;
//   [study]
//   title = Upper valley wells                      (optional; the name file's first line)
//   dates = iso                                     (optional: iso, dd.mm.yyyy or mm/dd/yyyy)
//   from = 2019-01-01                               (optional, ISO: the first and last day
//   to = 2020-12-31                                  of the study)
//   min-gap = 5                                     (optional, the base control files' period
//   tolerance = 0.02                                 detection and weights; these are the
//   level-weight = 1                                 defaults)
//   period-weight = 0
//
//   [gauge G01]
//   precip = rain-g01.csv                           one (date, precipitation) file per gauge
//
//   [well W01]
//   gauge = G01
//   level = w01.csv                                 one (date, level) file per well
//   pumping = w01-pumping.csv                       (optional: (date, Rec) of the well)
//
// A gauge section may give its own `from` and `to`. File names are relative to the description's
// folder and may use / or \. Gauges and wells keep the order of their sections; a well name may
// come again under another gauge. Names obey the driver's rules for case folders: at most 79
// characters, no blank, comma, slash, backslash, quote or & | < > ^ %, not "." or "..", and the
// case path GAUGE\WELL at most 100 characters.
//
// Faults (bad_input: the file, the line and the column of the value or key): an unknown section,
// key or gauge, a key given twice, a section without its required key, a duplicate gauge or well,
// a name the driver would refuse, a date or number that does not read, a gauge without wells.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "dates.h"
#include "study_generator.h"

namespace calimport {

struct well_entry {
  std::string name;
  std::string level_file;    // as written in the description
  std::string pumping_file;  // "" when none
  std::size_t line = 0;      // of its section heading
};

struct gauge_entry {
  std::string name;
  std::string precip_file;
  std::optional<std::chrono::sys_days> from, to;
  std::vector<well_entry> wells;
  std::size_t line = 0;
};

struct description {
  std::string file;    // as given, for messages
  std::string folder;  // the folder the file names are relative to ("" for the current one)
  std::string title;
  date_form dates = date_form::iso;
  std::optional<std::chrono::sys_days> from, to;
  study_gen::base_settings base;  // model_derivatives set
  std::vector<gauge_entry> gauges;
};

description read_description(const std::string& path);
// The same on text in memory, for the fuzz target and the tests; `path` names it and gives the
// folder.
description parse_description(const std::string& text, const std::string& path);

// The path of a file the description names: its folder joined with the name, backslashes as '/'.
std::string path_of(const description& d, const std::string& name);

}  // namespace calimport
