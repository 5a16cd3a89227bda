// calask: the calibration driver, the name-file name asked on the console.
#include "driver.h"

int main() {
  return calrun::run_guarded([] { calrun::run(calrun::ask_name_file_name()); });
}
