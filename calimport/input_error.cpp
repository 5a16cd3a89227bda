/*
 * Both functions build one message, naming the file and, where known, the line and column, and
 * pass it to records::stop, which must not return.
 */
#include "input_error.h"

#include "text_records.h"

namespace calimport {

void bad_input(const std::string& file, std::size_t line, std::size_t column,
               const std::string& what) {
  std::string where = "file " + file + ", line " + std::to_string(line);
  if (column > 0) where += ", column " + std::to_string(column);
  records::stop(where + ": " + what);
}

void bad_file(const std::string& file, const std::string& what) {
  records::stop("file " + file + " " + what);
}

}  // namespace calimport
