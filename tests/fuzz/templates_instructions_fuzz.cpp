// libFuzzer target for templates and instruction files with the model output they read. The
// input is three parts (see fuzz_files.h): a template file, an instruction file and a model
// output file, for a fixed control file of three parameters (a, b, dm00001) and four
// observations (o1, o2, o3, o00001). The template is parsed and filled, the instruction file
// parsed and its observations read from the output, through the quick path and item by item:
// the two must give the same outcome, message and values bit for bit. A load_error or a false
// read is the expected stop; any other exception, a difference between the two readings, a
// crash, a hang or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "control_file.h"
#include "errors.h"
#include "fuzz_files.h"
#include "instructions.h"
#include "templates.h"

namespace {

const char* kControl =
    "pcf\n* control data\nnorestart estimation\n3 4 1 0 1\n1 1 single point 1 0 0\n"
    "1.0 2.0 0.01 0.01 3\n10.0 10.0 0.001\n0.1\n3 0.01 3 3 0.01 3\n1 1 1\n"
    "* parameter groups\ng relative 0.01 0.0 always_2 2.0 parabolic\n* parameter data\n"
    "a none relative 1.0 -100 100 g 1.0 0.0 1\nb none relative 1.0 -100 100 g 1.0 0.0 1\n"
    "dm00001 none relative 1.0 -100 100 g 1.0 0.0 1\n"
    "* observation groups\nobs\n* observation data\no1 3.0 1.0 obs\no2 5.0 1.0 obs\n"
    "o3 7.0 1.0 obs\no00001 1.0 1.0 obs\n* model command line\nmodel\n* model input/output\n"
    "in.tpl in.dat\nout.ins out.dat\n* prior information\n";

const pest::problem& control() {
  static const pest::problem cf = [] {
    fuzz_files::write_file("case.pst", kControl);
    return pest::read_control_file("case.pst");
  }();
  return cf;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_files::enter_scratch("templates_instructions_fuzz");
  control();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> p = fuzz_files::parts(data, size);
  const pest::problem& cf = control();
  try {
    const pest::template_file t("in.tpl", p[0], cf);
    (void)t.fill(std::vector<std::string>(cf.parameters.size(), "1"));
  } catch (const pest::load_error&) {
  }
  if (p.size() < 2) return 0;
  try {
    const pest::instruction_file ins("out.ins", p[1], cf);
    std::vector<double> values(cf.observations.size(), std::numeric_limits<double>::quiet_NaN());
    std::vector<double> slow_values = values;
    std::string error, slow_error;
    const std::string_view output = p.size() > 2 ? p[2] : std::string_view();
    const bool ok = ins.read(output, "out.dat", values, error);
    const bool slow_ok = ins.read_item_by_item(output, "out.dat", slow_values, slow_error);
    if (ok != slow_ok || error != slow_error ||
        (ok && std::memcmp(values.data(), slow_values.data(), values.size() * sizeof(double))))
      std::abort();
  } catch (const pest::load_error&) {
  }
  return 0;
}
