// libFuzzer target for the report's readers: the input is up to eight parts (see fuzz_files.h and
// case_results.h), the files of one case: periods.dat, case.rec, case.par, case.sen, case.res
// and DM.dat, then input.dat and case.pst (the rows and bounds the verdict's signals read). The
// whole report of the fixed study is made in process: a case whose files are
// missing, short or malformed is to be shown as such, so the run is to end normally. Any
// exception, a crash, a hang, an allocation beyond the fuzzer's limit or a sanitizer report is
// a finding.
#include <cstddef>
#include <cstdint>

#include "calreport.h"
#include "case_results.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_files::enter_scratch("calreport_readers_fuzz");
  fuzz_files::write_fixed_study();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_files::lay_out(data, size,
                      {"G/W/periods.dat", "G/W/case.rec", "G/W/case.par", "G/W/case.sen",
                       "G/W/case.res", "G/W/DM.dat", "G/W/input.dat", "G/W/case.pst"});
  (void)calreport::run("s.nam");
  return 0;
}
