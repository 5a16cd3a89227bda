#include "name_stem.h"

#include "text_records.h"

namespace calsum {

std::string name_file_stem(std::string_view name) {
  const std::string_view used = records::trim_right(name);
  const std::size_t separator = used.find_last_of("\\/");
  const std::size_t component = separator == std::string_view::npos ? 0 : separator + 1;
  const std::size_t dot = used.rfind('.');
  std::string_view stem = used;
  if (dot != std::string_view::npos && dot > component) stem = used.substr(0, dot);
  return records::fit(stem, name.size());
}

}  // namespace calsum
