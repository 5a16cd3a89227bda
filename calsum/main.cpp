// calsum NAMEFILE: writes the study summary file and every case's calsum.csv. A fault of the
// input stops it with one console line naming the file and a non-zero exit status.
#include <exception>
#include <string>
#include <string_view>

#include "calsum.h"
#include "text_records.h"
#include "usage.h"

namespace {
void console_line(const std::string& text) {
  records::write_fixed(records::console(), "(A)", {std::string_view(text)});
}
}  // namespace

int main(int argc, char** argv) {
  if (usage::answered(argc, argv, "calsum")) return 0;
  try {
    calsum::run(argc > 1 ? argv[1] : "");
    return 0;
  } catch (const records::stop_error& e) {
    console_line(e.what());
  } catch (const std::exception& e) {
    console_line(std::string("Program stopped: ") + e.what());
  }
  return 1;
}
