// The name-file stem: the name of the study without the extension of the name file.
#pragma once

#include <string>
#include <string_view>

namespace calsum {

// The stem names the study summary file (stem + ".csv", beside the name file) and fills the
// "Name file" field of every case summary file. It is the name-file name without the extension
// of its last path component: the text from the last "." of that component on, unless that "."
// is the component's first character. Both "\" and "/" end a path component, so a dot in a
// folder name or a leading ".\" never counts.
//   "study.nam" -> "study"          "study" -> "study"          "a.b.nam" -> "a.b"
//   ".\study.nam" -> ".\study"      "./study.nam" -> "./study"  ".nam" -> ".nam"
//   "data.v2\study.nam" -> "data.v2\study"                      "data.v2\study" -> "data.v2\study"
// The result is a field of the same length as `name`, blank-padded on the right.
std::string name_file_stem(std::string_view name);

}  // namespace calsum
