// libFuzzer target for the study importer's readers: the input is up to four parts (see
// fuzz_files.h), a study description and three CSV files (rain.csv, w.csv, p.csv) it may name.
// The description is read and the study imported as calimport does before it writes anything;
// the first CSV file is also read in every date form as each kind of series. A records::stop_error
// is the expected stop; any other exception, a crash, a hang, an allocation beyond the fuzzer's
// limit or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>

#include "csv_series.h"
#include "description.h"
#include "fuzz_files.h"
#include "import.h"
#include "text_records.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_files::enter_scratch("calimport_readers_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_files::lay_out(data, size, {"study.ini", "rain.csv", "w.csv", "p.csv"});
  try {
    (void)calimport::import_study(calimport::read_description("study.ini"));
  } catch (const records::stop_error&) {
  }
  for (auto form : {calimport::date_form::iso, calimport::date_form::day_month,
                    calimport::date_form::month_day})
    for (auto kind : {calimport::series_kind::precipitation, calimport::series_kind::level,
                      calimport::series_kind::pumping}) {
      try {
        (void)calimport::read_series("rain.csv", "rain.csv", kind, form);
      } catch (const records::stop_error&) {
      }
    }
  return 0;
}
