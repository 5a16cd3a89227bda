// The one line a fault of the user's files stops calimport with: the file, the line and the
// column where there is one, then what is wrong.
//   file data/w01.csv, line 12, column 2 (level): "4,52" has a decimal comma: write 4.52
//   file study.ini, line 9, column 9: unknown gauge G03 (the gauges are G01 G02)
//   file data/rain.csv does not exist
#pragma once

#include <cstddef>
#include <string>

namespace calimport {

[[noreturn]] void bad_input(const std::string& file, std::size_t line, std::size_t column,
                            const std::string& what);
// A fault of the file as a whole (no line).
[[noreturn]] void bad_file(const std::string& file, const std::string& what);

}  // namespace calimport
