// A multi-year well calibrated through the driver, pest and wlmod from the driver's start (beta 5,
// every DM at the base control file's 0.01) reaches its truth. The well is noise-free and its
// period observations weigh nothing, so the truth is the exact optimum; Precip is in metres like
// the levels, which puts beta (about 5.8 here) near the driver's start value. With Precip in
// millimetres the same well's beta is 1000 times smaller, the first model run raises the levels
// to about 10^4 m, and the default change limits hold the DM values near 0 (see the README).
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

TEST(LongWell, ThreeYearWellReachesItsTruthFromTheDriversStart) {
  study_gen::options o;
  o.seed = 11;
  o.gauges = 1;
  o.wells = 1;
  o.years = 3;
  o.precip_in_m = true;
  const study_gen::study study = study_gen::generate(o);
  ASSERT_EQ(study.ndm, 36);
  const fs::path work = fs::path(WLCAL_BINARY_DIR) / "tests" / "estimator" / "work" / "long_well";
  fs::remove_all(work);
  fs::create_directories(work);
  study_gen::write(study, work.string());
  const std::string bin = WLCAL_BINARY_DIR;
  const std::string cmd = "PATH='" + bin + "/estimator:" + bin + "/wlmod':\"$PATH\" '" + bin +
                          "/calrun/calrun' study.nam > calrun.log 2>&1";
  ASSERT_EQ(platform::run_shell(cmd, work.string()), 0) << slurp(work / "calrun.log");

  for (const study_gen::well_truth& wt : study.truth) {
    SCOPED_TRACE(wt.gauge + "/" + wt.well);
    const fs::path dir = work / wt.gauge / wt.well;
    const std::string rec = slurp(dir / "case.rec");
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
