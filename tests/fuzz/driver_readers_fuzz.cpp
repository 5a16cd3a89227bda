// libFuzzer target for the driver's readers: the input is up to four parts (see fuzz_files.h),
// a name file, a gauge data file, a well data file and a run-control file. The name file is
// read, then the data and run-control files of a gauge G whose files they are, as the driver
// and the post-processor read them. A records::stop_error is the expected stop; any other
// exception, a crash, a hang, an allocation beyond the fuzzer's limit or a sanitizer report is a
// finding.
#include <cstddef>
#include <cstdint>

#include "case_rows.h"
#include "fuzz_files.h"
#include "gauge_data.h"
#include "name_file.h"
#include "run_control.h"
#include "text_records.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_files::enter_scratch("driver_readers_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_files::lay_out(data, size, {"study.nam", "g.txt", "w.txt", "G.ctr"});
  try {
    (void)calrun::read_name_file("study.nam");
  } catch (const records::stop_error&) {
  }
  try {
    const calrun::gauge_entry g{records::fit("G", 100), records::fit("g.txt", 100),
                                records::fit("w.txt", 100), records::fit("b.ctl", 100)};
    calrun::gauge_series s;
    if (calrun::read_gauge_files(g, s, calrun::count_echo::none)) {
      // Each well's case rows and its line about missing levels, as the driver forms them.
      for (std::int32_t w = 0; w < s.nwell; ++w) {
        const calrun::case_rows rows = calrun::rows_of_case(s, w);
        (void)calrun::too_few_levels(s, rows);
        (void)calrun::missing_levels_line("G", "W", s, rows);
      }
      calrun::read_run_control(calrun::run_control_path(g.name), s);
    }
  } catch (const records::stop_error&) {
  }
  return 0;
}
