// libFuzzer target for the estimator's control file: the input is the whole control file. It is
// read with every check made before a model run; then the template and instruction files it
// names (none exist) are looked for. A load_error is the expected stop; any other exception, a
// crash, a hang or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>

#include "control_file.h"
#include "errors.h"
#include "fuzz_files.h"
#include "model_run.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_files::enter_scratch("control_file_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_files::write_file("case.pst", {reinterpret_cast<const char*>(data), size});
  try {
    const pest::problem cf = pest::read_control_file("case.pst");
    (void)pest::load_model_files(cf, ".");
  } catch (const pest::load_error&) {
  }
  return 0;
}
