// pest CASE: the suite's parameter estimator (see pest_run.h).
#include <iostream>
#include <string>
#include <vector>

#include "pest_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return pest::run_pest(args, std::cout, std::cerr);
}
