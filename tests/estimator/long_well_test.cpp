// A multi-year well calibrated through the driver, pest and wlmod from the driver's start (beta 5,
// every DM at the base control file's 0.01) reaches its truth. The well is noise-free and its
// period observations weigh nothing, so the truth is the exact optimum. With Precip in metres like
// the levels, beta (about 5.8 here) lies near the driver's start value. With Precip in
// millimetres the same well's beta is 1000 times smaller and the first model run raises the
// levels by thousands of metres; the DM values' change limits then bind on the first iterations
// (each DM value stops at its own limit while beta moves on), with the generated change limits
// and with FACORIG 0.1 alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform.h"
#include "study_generator.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct named_value {
  std::string name;
  double value = 0.0;
};

// Parameters of case.par in file order.
std::vector<named_value> par_values(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  std::vector<named_value> v;
  named_value nv;
  while (in >> nv.name >> nv.value) {
    v.push_back(nv);
    std::getline(in, line);
  }
  return v;
}

// Rewrites line `number` (1-based) of a CR LF file.
void replace_line(const fs::path& p, int number, const std::string& text) {
  std::istringstream in(slurp(p));
  std::string out, line;
  for (int k = 1; std::getline(in, line); ++k) out += (k == number ? text + "\r" : line) + "\n";
  std::ofstream(p, std::ios::binary) << out;
}

// Three ways to a three-year well's truth from the driver's start: Precip in metres or in
// millimetres with the generated base control file, and in millimetres with FACORIG 0.1.
TEST(LongWell, ThreeYearWellReachesItsTruthFromTheDriversStart) {
  struct variant {
    const char* name;
    bool precip_in_m;
    const char* base_line6;  // nullptr: as generated
  };
  const variant variants[] = {
      {"precip_m", true, nullptr},
      {"precip_mm", false, nullptr},
      {"precip_mm_facorig", false, "  3.0   3.0 0.1"},
  };
  for (const variant& v : variants) {
    SCOPED_TRACE(v.name);
    study_gen::options o;
    o.seed = 11;
    o.gauges = 1;
    o.wells = 1;
    o.years = 3;
    o.precip_in_m = v.precip_in_m;
    const study_gen::study study = study_gen::generate(o);
    ASSERT_EQ(study.ndm, 36);
    const fs::path work = wlcal_test::scratch_dir(std::string("estimator/long_well/") + v.name);
    study_gen::write(study, work.string());
    if (v.base_line6 != nullptr) replace_line(work / "base" / "g01.ctl", 6, v.base_line6);
    const std::string bin = WLCAL_BINARY_DIR;
    const std::string cmd = "PATH='" + bin + "/estimator:" + bin + "/wlmod':\"$PATH\" '" + bin +
                            "/calrun/calrun' study.nam > calrun.log 2>&1";
    ASSERT_EQ(platform::run_shell(cmd, work.string()), 0) << slurp(work / "calrun.log");

    const study_gen::well_truth& wt = study.truth.front();
    const fs::path dir = work / wt.gauge / wt.well;
    const std::string rec = slurp(dir / "case.rec");
    if (v.base_line6 != nullptr) {
      ASSERT_NE(slurp(dir / "case.pst").find(v.base_line6), std::string::npos);
    }
    EXPECT_EQ(rec.find("NOPTMAX iterations"), std::string::npos)
        << "the estimation ends on a convergence criterion, not on the iteration limit";
    const std::vector<named_value> est = par_values(dir / "case.par");
    ASSERT_EQ(est.size(), wt.dm.size() + 1);
    for (std::size_t m = 0; m <= wt.dm.size(); ++m) {
      const bool is_beta = m == wt.dm.size();
      if (!is_beta && !wt.dm_determined[m]) continue;
      const double truth = is_beta ? wt.beta : wt.dm[m];
      EXPECT_NEAR(est[m].value, truth, 1e-3 * std::fabs(truth)) << est[m].name;
    }
  }
}

}  // namespace
