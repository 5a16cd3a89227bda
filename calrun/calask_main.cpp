// calask: the calibration driver, the name-file name asked on the console; the wells to
// calibrate, when not all, given on the command line (--jobs N: several at once, driver.h).
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "driver.h"
#include "run_guarded.h"
#include "usage.h"

int main(int argc, char** argv) {
  if (usage::answered(argc, argv, "calask")) return 0;
  calrun::command_line command;
  if (const std::string fault =
          calrun::parse_calask_arguments(std::vector<std::string>(argv + 1, argv + argc), command);
      !fault.empty()) {
    std::fprintf(stderr, "calask: %s\n", fault.c_str());
    return 2;
  }
  int status = 0;
  const int stopped = records::run_guarded("calask", [&command, &status] {
    calrun::run_options options;
    options.jobs = command.jobs;
    status = calrun::exit_status(
        calrun::run(calrun::ask_name_file_name(), calrun::well_selection(command.wells), options));
  });
  return stopped != 0 ? stopped : status;
}
