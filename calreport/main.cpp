// calreport [--units UNIT] NAMEFILE: writes the study report (the name file's stem + ".html"),
// the table of its wells (stem + "-wells.csv") and the long tables (stem + "-levels.csv" and the
// like), and says so on standard error ("calreport: wrote study.html, study-wells.csv, ...").
// A fault that stops it is one console line naming the file and a non-zero exit status.
#include <cstdio>
#include <string>

#include "calreport.h"
#include "run_guarded.h"
#include "usage.h"

int main(int argc, char** argv) {
  if (usage::answered(argc, argv, "calreport")) return 0;
  return records::run_guarded("calreport", [&] {
    const calreport::command_line cl = calreport::parse_command_line(argc, argv);
    const std::string page =
        calreport::run(cl.name_file, calreport::units_named(cl.units), cl.while_running);
    std::fprintf(stderr, "%s\n", calreport::written_line(page).c_str());
  });
}
