// Calibrations through the driver, pest and wlmod with model derivatives (JACFILE 1 on base
// line 4, so that every Jacobian is one run of wlmod -d) against the same wells calibrated with
// finite differences: two-year and ten-year wells with 5 mm of level noise, Precip in m and in
// mm (in mm with FACORIG 0.1 on base line 6, the setting such wells need). The wells are noisy
// so that the least-squares optimum has a phi well above the model's 32-bit rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform.h"
#include "study_generator.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// The finite-difference calibrations of the ten-year wells take thousands of model runs: seconds
// in Release, beyond the time limit of a test under the sanitizers.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Rewrites line `number` (1-based) of a CR LF file.
void replace_line(const fs::path& p, int number, const std::string& text) {
  std::istringstream in(slurp(p));
  std::string out, line;
  for (int k = 1; std::getline(in, line); ++k) out += (k == number ? text + "\r" : line) + "\n";
  std::ofstream(p, std::ios::binary) << out;
}

// The total phi of the run record's objective function block (columns 62 to 73).
double rec_phi(const std::string& rec) {
  const auto k = rec.find("Objective function ----->");
  if (k == std::string::npos) return NAN;
  const auto line = rec.find("Sum of squared", k);
  const auto start = rec.rfind('\n', line) + 1;
  return std::atof(rec.substr(start + 61, 12).c_str());
}

int rec_calls(const std::string& rec) {
  const auto k = rec.find("Total model calls:");
  return k == std::string::npos ? -1 : std::atoi(rec.c_str() + k + 18);
}

struct calibration {
  double phi = NAN;
  int calls = -1;
  std::string rec;
};

// Lines of a text.
std::size_t line_count(const std::string& s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

// calsum and calreport on a calibrated study: status 0.
void summarise(const fs::path& work) {
  const std::string bin = WLCAL_BINARY_DIR;
  EXPECT_EQ(
      platform::run_shell("'" + bin + "/calsum/calsum' study.nam > calsum.log 2>&1", work.string()),
      0)
      << slurp(work / "calsum.log");
  EXPECT_EQ(platform::run_shell("'" + bin + "/calreport/calreport' study.nam > calreport.log 2>&1",
                                work.string()),
            0)
      << slurp(work / "calreport.log");
}

calibration calibrate(const study_gen::study& st, const fs::path& work, bool model_derivatives,
                      const char* line6) {
  fs::create_directories(work);
  study_gen::write(st, work.string());
  if (model_derivatives)
    replace_line(work / "base" / "g01.ctl", 4, "    1     1 single point   1   1   0");
  if (line6 != nullptr) replace_line(work / "base" / "g01.ctl", 6, line6);
  const std::string bin = WLCAL_BINARY_DIR;
  const std::string cmd = "PATH='" + bin + "/estimator:" + bin +
                          "/wlmod':\"$PATH\" PEST_SLOTS=4 '" + bin +
                          "/calrun/calrun' study.nam > calrun.log 2>&1";
  EXPECT_EQ(platform::run_shell(cmd, work.string()), 0) << slurp(work / "calrun.log");
  calibration c;
  c.rec = slurp(work / "G01" / "W01" / "case.rec");
  c.phi = rec_phi(c.rec);
  c.calls = rec_calls(c.rec);
  return c;
}

struct variant {
  const char* name;
  int years;
  bool precip_in_m;
  const char* line6;  // nullptr: as generated
};

class ModelDerivativesCalibration : public testing::TestWithParam<variant> {};

TEST_P(ModelDerivativesCalibration, ReachesTheOptimumOfFiniteDifferences) {
  const variant& v = GetParam();
  if (kSanitized && v.years > 2) GTEST_SKIP() << "left to the Release build";
  study_gen::options o;
  o.seed = 11;
  o.gauges = 1;
  o.wells = 1;
  o.years = v.years;
  o.noise = {0.005};
  o.precip_in_m = v.precip_in_m;
  const study_gen::study st = study_gen::generate(o);
  const fs::path work =
      wlcal_test::scratch_dir(std::string("estimator/model_derivatives/") + v.name);
  const calibration fd = calibrate(st, work / "differences", false, v.line6);
  const calibration md = calibrate(st, work / "model", true, v.line6);
  ASSERT_NE(md.rec.find("Jacobian: model derivatives, 1 model run"), std::string::npos);
  EXPECT_EQ(fd.rec.find("Derivatives supplied by the model"), std::string::npos);
  EXPECT_LE(md.phi, fd.phi * 1.0002)
      << "finite differences: phi " << fd.phi << " in " << fd.calls
      << " runs; model derivatives: phi " << md.phi << " in " << md.calls << " runs";
  EXPECT_LT(md.calls, fd.calls / 4);
  // calsum and calreport read the case with model derivatives as any other.
  summarise(work / "differences");
  summarise(work / "model");
  const std::string case_csv = "G01/W01/calsum.csv";
  EXPECT_EQ(line_count(slurp(work / "model" / case_csv)),
            line_count(slurp(work / "differences" / case_csv)));
  EXPECT_EQ(line_count(slurp(work / "model" / "study.csv")),
            line_count(slurp(work / "differences" / "study.csv")));
  EXPECT_EQ(slurp(work / "model" / "calsum.log"), slurp(work / "differences" / "calsum.log"));
  EXPECT_TRUE(fs::exists(work / "model" / "study.html"));
  std::printf("%s: finite differences phi %.7g in %d runs; model derivatives phi %.7g in %d runs\n",
              v.name, fd.phi, fd.calls, md.phi, md.calls);
}

const variant kVariants[] = {
    {"two_years_m", 2, true, nullptr},
    {"two_years_mm", 2, false, "  3.0   3.0 0.1"},
    {"ten_years_m", 10, true, nullptr},
    {"ten_years_mm", 10, false, "  3.0   3.0 0.1"},
};

INSTANTIATE_TEST_SUITE_P(Wells, ModelDerivativesCalibration, testing::ValuesIn(kVariants),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
