// calsum NAMEFILE: writes the study summary file and every case's calsum.csv.
#include <cstdio>
#include <string>

#include "calsum.h"
#include "text_records.h"

int main(int argc, char** argv) {
  try {
    calsum::run(argc > 1 ? argv[1] : "");
  } catch (const records::stop_error& e) {
    std::fputs(e.what(), stdout);
    std::fputs("\n", stdout);
    return 1;
  }
  return 0;
}
