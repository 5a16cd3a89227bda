// pest CASE: the suite's parameter estimator (see pest_run.h).
#include <iostream>
#include <string>
#include <vector>

#include "invocation.h"
#include "pest_run.h"
#include "usage.h"

int main(int argc, char** argv) {
  if (usage::answered(argc, argv, "pest", estimator::usage_text())) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  return pest::run_pest(args, std::cout, std::cerr);
}
