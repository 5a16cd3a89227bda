// The name file: the one input the user names. It lists the gauges of a study and, per gauge, the
// gauge data file, the well data file and the base control file. The driver (calrun, calask) and
// the post-processor (calsum) read it with these same rules.
//
// Format, each numbered item one free-format read (a read starts at the next unread record and
// skips the rest of the last record it touches):
//   1 title (one value, discarded)
//   2 ngauge (integer)
//   3 heading (one value, discarded)
//   4 the ngauge gauge names, one read: on one record or spread over several; ngauge 0 still
//     consumes one record
//   then per gauge: label (discarded), gauge data file name, well data file name, base control
//   file name, each from its own record.
// Discarded values go into a 158-character scratch text, so those records may hold any text but
// must hold at least one value (a blank title line is passed over and the count read moves on).
// Unquoted names end at a blank, comma or slash, so a comment may follow a file name.
//
// Example (two gauges):
//   Study-name-file
//   2
//   Gauges:
//   G01 G02
//   gauge-1 rain gauge one
//   data\g01.txt          -> gauges[0].gauge_data = "data\g01.txt" padded to 100
//   data\g01wells.txt
//   base\g01.ctl
//   gauge-2
//   ...
//
// Failures (records::stop_error naming the name file): a missing name file ("does not exist";
// nothing is created) or one that is not a regular file, end-of-file during read, a free-format
// syntax error (a count that is not an integer), a negative ngauge. An ngauge that the rest of the
// file cannot hold (each gauge takes four records) stops with the end-of-file failure before
// anything is sized from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_records.h"

namespace calrun {

// Length of the name-file name field: a longer name is refused.
inline constexpr std::size_t kNameFileNameLength = records::kName58;
// Length of every field of a gauge entry.
inline constexpr std::size_t kGaugeFieldLength = records::kName100;
// Length of the scratch text that takes the discarded title, heading and label values.
inline constexpr std::size_t kScratchLength = records::kName158;

// One gauge of the name file. Each field is a blank-padded text of 100 characters; users drop the
// trailing blanks (records::trim_right) before building names or paths from them.
struct gauge_entry {
  std::string name;          // gauge name: gauge directory and run-control file stem
  std::string gauge_data;    // gauge data file name
  std::string well_data;     // well data file name
  std::string base_control;  // base control file name
};

struct name_file {
  // The name-file name that was opened, as a 58-character field (the typed name when the given
  // one was blank).
  std::string name;
  std::int32_t ngauge = 0;
  std::vector<gauge_entry> gauges;  // max(ngauge, 0) entries in file order
};

// The name-file name of a given argument: padded to 58 characters; a longer one is refused
// ("name file name ... is longer than 58 characters"), as it cannot be kept whole. When it is blank
// the console asks for it with the two lines
//   "File name missing or blank - please enter file name"
//   "UNIT 5? "
// and the typed line is taken (asked again while blank). Returns the 58-character field.
std::string name_file_name(std::string_view given);

// Why a gauge or well name (trailing blanks dropped) would lead out of its folder, or into
// another one, as part of a path: "is ." or "is .." for those names, "holds a backslash" or
// "holds a slash"; nothing for any other name.
//   path_fault("W01") -> nullopt;  path_fault("..") -> "is ..";  path_fault("W\\1") ->
//   "holds a backslash"
std::optional<std::string> path_fault(std::string_view name);

// Reads the name file named by `given` (see name_file_name) completely and closes it.
name_file read_name_file(std::string_view given);

// The message of a fault met while a gauge's files were read, `message`, with what to do when it
// is the open failure of one of the gauge's files (gauge data, well data or base control file)
// under a relative name while the name file `name_file_name` lies in another folder than the
// current one, against which relative names are read (calrun ..\study.nam run from data\):
//   "open failure, file data\g01.txt (does not exist) - relative names are read against the
//    current folder /home/u/study/data, not the name file's folder ..: run from the study's
//    folder"                                                                    (one line)
// Any other message comes back as it is.
std::string with_folder_hint(std::string_view message, const gauge_entry& gauge,
                             std::string_view name_file_name);

}  // namespace calrun
