// The verdict on generated studies that the driver calibrated with the project's estimator and
// model (found on PATH as a user has them): an exact well that reaches its truth is calibrated,
// and so are three years of daily rows with Precip in mm, whose start value of beta lifts the
// first modelled levels thousands of metres above the measured ones; the same study stopped after
// one iteration (NOPTMAX 1), with the levels still far above, is a poor fit; a study stopped at
// NOPTMAX with a close fit and phi still falling is to be checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "platform.h"
#include "study_generator.h"
#include "test_support.h"
#include "verdict.h"

namespace {

namespace fs = std::filesystem;
using results::verdict;

struct study_row {
  const char* name;
  study_gen::options options;
  verdict expected;
  const char* reason;                // words every well's reason holds
  const char* base_line8 = nullptr;  // in place of line 8 of the base control file (the stops)
};
void PrintTo(const study_row& row, std::ostream* os) { *os << row.name; }

study_gen::options exact_half_year() {
  study_gen::options o;
  o.seed = 3;
  o.gauges = 1;
  o.wells = 2;
  o.days = 180;
  return o;
}

study_gen::options three_years_in_mm() {
  study_gen::options o;
  o.gauges = 1;
  o.wells = 2;
  o.days = 1095;
  return o;
}

// Five years with Precip in m, noise-free: stopped at NOPTMAX 8, its phi still falls by most of
// itself per iteration while the levels are already within a hundredth of their range.
study_gen::options five_years_in_m() {
  study_gen::options o;
  o.seed = 5;
  o.gauges = 1;
  o.wells = 1;
  o.years = 5;
  o.precip_in_m = true;
  return o;
}

const study_row kStudies[] = {
    {"ExactWellsReachTheirTruth", exact_half_year(), verdict::calibrated, ""},
    {"ThreeYearsInMillimetres", three_years_in_mm(), verdict::calibrated, ""},
    {"ThreeYearsInMillimetresStoppedEarly", three_years_in_mm(), verdict::poor_fit,
     "RMSE of levels", "    1  0.005    4     4  0.001    4"},
    {"FiveYearsInMetresStoppedAtNoptmax8", five_years_in_m(), verdict::check,
     "stopped at NOPTMAX with phi still falling", "    8  0.005    4     4  0.001    4"},
};

class StudyVerdict : public testing::TestWithParam<study_row> {};

TEST_P(StudyVerdict, EveryWell) {
  const study_row& row = GetParam();
  const fs::path dir = wlcal_test::scratch_dir(std::string("results/") + row.name);
  const study_gen::study s = study_gen::generate(row.options);
  study_gen::write(s, dir.string());
  if (row.base_line8 != nullptr) {
    const fs::path base = dir / "base" / "g01.ctl";
    std::ifstream in(base, std::ios::binary);
    std::string text, line;
    for (int k = 1; std::getline(in, line); ++k)
      text += (k == 8 ? row.base_line8 + std::string("\r") : line) + "\n";
    in.close();
    std::ofstream(base, std::ios::binary) << text;
  }
  const std::string path = std::string("PATH='") + PEST_DIR + ":" + WLMOD_DIR + "' ";
  ASSERT_EQ(
      platform::run_shell(path + "'" + CALRUN + "' study.nam > calrun.log 2>&1", dir.string()), 0);

  const wlcal_test::working_dir here(dir);
  for (const study_gen::well_truth& w : s.truth) {
    const results::case_outcome o = results::judge_case(w.gauge + "\\" + w.well);
    EXPECT_EQ(results::verdict_text(o.kind), results::verdict_text(row.expected))
        << w.gauge << "/" << w.well << ": " << o.reason;
    EXPECT_NE(o.reason.find(row.reason), std::string::npos) << o.reason;
    EXPECT_GT(o.model_runs, 0);
    EXPECT_EQ(o.observations, w.nrow + w.nper);
  }
}

INSTANTIATE_TEST_SUITE_P(Studies, StudyVerdict, testing::ValuesIn(kStudies),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
