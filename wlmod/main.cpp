// wlmod: the water-level model that the estimator runs for every trial set of parameters. It
// takes no arguments and prints nothing unless a failure stops it.
#include <cstdio>
#include <exception>

#include "text_records.h"
#include "wlmod.h"

int main() {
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
