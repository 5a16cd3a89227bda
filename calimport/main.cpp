// calimport DESCRIPTION FOLDER: a study folder from the user's CSV files (see import.h). A fault
// of the input stops it with one line naming the file, line and column and exit status 1; a
// command line it cannot take gives the usage and exit status 2.
#include <cstdio>

#include "import.h"
#include "run_guarded.h"
#include "usage.h"

int main(int argc, char** argv) {
  if (usage::answered(argc, argv, "calimport")) return 0;
  calimport::options o;
  try {
    o = calimport::parse_command_line(argc, argv);
  } catch (const calimport::usage_error& e) {
    std::fprintf(stderr, "calimport: %s\n%s", e.what(), usage::text("calimport").data());
    return 2;
  }
  return records::run_guarded("calimport", [&] { calimport::run(o); });
}
