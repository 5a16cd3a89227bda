// libFuzzer target for the derivatives file a model writes (text or binary form): the input is
// the whole file, read for 3 parameters and 4 observations. A false read with its one-line error
// is the expected stop; any exception, a read that succeeds with other than 12 finite
// derivatives, a crash, a hang or a sanitizer report (a row read past the file's end) is a
// finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "derivatives_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<double> out;
  std::string error;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  if (pest::read_derivatives(file, "d.dat", 3, 4, out, error)) {
    if (out.size() != 12) std::abort();
    for (const double v : out)
      if (!std::isfinite(v)) std::abort();
  } else if (error.empty() || error.find('\n') != std::string::npos) {
    std::abort();
  }
  return 0;
}
