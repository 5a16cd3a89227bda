// wlmod: the water-level model that the estimator runs for every trial set of parameters. It
// takes no arguments and prints nothing unless a failure stops it.
#include <cstdio>
#include <exception>

#include "text_records.h"
#include "usage.h"
#include "wlmod.h"

int main(int argc, char** argv) {
  if (usage::answered(argc, argv, "wlmod")) return 0;
  try {
    wlmod::run();
  } catch (const records::stop_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wlmod: %s\n", e.what());
    return 2;
  }
  return 0;
}
