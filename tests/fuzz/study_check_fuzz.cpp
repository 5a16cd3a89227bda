// libFuzzer target for calrun --check: the input is up to five parts (see fuzz_files.h), a name
// file, a gauge data file, a well data file, a run-control file and a base control file. The
// whole check is made in process; a fault of the files is one of its lines, so it is to end
// normally (its lines go to a null standard output). Any exception, a crash, a hang, an
// allocation beyond the fuzzer's limit or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_files.h"
#include "study_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_files::enter_scratch("study_check_fuzz");
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_files::lay_out(data, size, {"study.nam", "g.txt", "w.txt", "G.ctr", "b.ctl"});
  (void)calrun::check_study("study.nam");
  return 0;
}
