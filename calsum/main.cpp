// calsum NAMEFILE: writes the study summary file and every case's calsum.csv and says so on
// standard error. A fault of the input stops it with one console line naming the file and a
// non-zero exit status.
#include <cstdio>

#include "calsum.h"
#include "run_guarded.h"
#include "usage.h"

int main(int argc, char** argv) {
  if (usage::answered(argc, argv, "calsum")) return 0;
  int status = 0;
  const int stopped = records::run_guarded("calsum", [&] {
    const calsum::written w = calsum::run(argc > 1 ? argv[1] : "");
    std::fprintf(stderr, "%s\n", calsum::written_line(w).c_str());
    if (w.passed_over > 0) status = 1;
  });
  return stopped != 0 ? stopped : status;
}
