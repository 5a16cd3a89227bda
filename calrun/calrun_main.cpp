// calrun: the calibration driver, the name-file name given as command-line argument 1; with
// --slurm first, the same study as one Slurm job array; with --resume first, the wells whose
// results are complete are passed over and interrupted estimations go on (driver.h).
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"
#include "run_guarded.h"
#include "slurm_run.h"
#include "usage.h"

int main(int argc, char** argv) {
  if (usage::answered(argc, argv, "calrun")) return 0;
  if (argc > 1 && std::string_view(argv[1]) == "--slurm")
    return calrun::slurm::slurm_main(std::vector<std::string>(argv + 2, argv + argc));
  calrun::run_options options;
  int first = 1;
  if (argc > 1 && std::string_view(argv[1]) == "--resume") {
    options.resume = true;
    first = 2;
  }
  const std::string_view name = argc > first ? argv[first] : "";
  int status = 0;
  const int stopped = records::run_guarded("calrun", [name, options, &status] {
    status = calrun::exit_status(calrun::run(name, options));
  });
  return stopped != 0 ? stopped : status;
}
