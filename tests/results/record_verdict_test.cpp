// The verdict on spoilt and sound wells that the driver calibrated with the project's estimator
// and model: generated wells whose level records were spoilt the way logger records go wrong
// (a datum shift, spikes, a stuck logger, a series reversed in time), each at two sizes, on
// short and long wells, with Precip in m and mm, get check (or poor fit) with the fault's words
// in the reason; sound wells (white and AR(1) noise, periods weighted or not, m and mm, one to
// twenty years) and the real wells of tests/fixtures/real-wells and real-wells-whole stay
// calibrated.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform.h"
#include "study_generator.h"
#include "test_support.h"
#include "verdict.h"

namespace {

namespace fs = std::filesystem;
using results::verdict;

#if defined(__SANITIZE_ADDRESS__)
// A ten-year study takes seconds in Release but close to ten minutes under the sanitizers
// (thousands of instrumented model runs): there the short studies stand for the long.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr int kHeavyYears = 10;  // studies this long are left to the Release build
using study_gen::fault;
using study_gen::fault_kind;

// Calibrates the study in `dir` with the driver; the driver's exit status.
int calibrate(const fs::path& dir) {
  const std::string path = std::string("PATH='") + PEST_DIR + ":" + WLMOD_DIR + "' ";
  return platform::run_shell(path + "'" + CALRUN + "' study.nam > calrun.log 2>&1", dir.string());
}

// A spoilt well and the words its reason holds.
struct spoilt_well {
  fault spoil;
  const char* words;
};

const std::vector<spoilt_well> kSpoilt = {
    {{fault_kind::datum_shift, 0.5, 0}, "(a datum shift?)"},
    {{fault_kind::datum_shift, -2.0, 0}, "(a datum shift?)"},
    {{fault_kind::spikes, 0.5, 8}, "8 isolated residuals"},
    {{fault_kind::spikes, 2.5, 3}, "3 isolated residuals"},
    {{fault_kind::stuck, 0.0, 90}, "level constant for 90 days"},
    {{fault_kind::stuck, 0.0, 457}, "level constant for 457 days"},
    {{fault_kind::reversed, 0.0, 0}, "parameters at a bound"},
};

struct spoilt_study {
  const char* name;
  int years;
  bool precip_in_m;
};
void PrintTo(const spoilt_study& row, std::ostream* os) { *os << row.name; }

const spoilt_study kSpoiltStudies[] = {
    {"ThreeYearsMm", 3, false},
    {"ThreeYearsM", 3, true},
    {"TenYearsMm", 10, false},
    {"TenYearsM", 10, true},
};

class SpoiltWells : public testing::TestWithParam<spoilt_study> {};

TEST_P(SpoiltWells, GetCheckWithTheirFault) {
  const spoilt_study& row = GetParam();
  if (kSanitized && row.years >= kHeavyYears) GTEST_SKIP() << "left to the Release build";
  study_gen::options o;
  o.seed = static_cast<std::uint64_t>(row.years);
  o.gauges = 1;
  o.wells = static_cast<int>(kSpoilt.size());
  o.years = row.years;
  o.noise = {0.01};
  o.precip_in_m = row.precip_in_m;
  for (const spoilt_well& w : kSpoilt) o.faults.push_back(w.spoil);
  const fs::path dir = wlcal_test::scratch_dir(std::string("results/spoilt-") + row.name);
  const study_gen::study s = study_gen::generate(o);
  study_gen::write(s, dir.string());
  // A well to check is no failure: the driver's exit status stays 0.
  ASSERT_EQ(calibrate(dir), 0);

  const wlcal_test::working_dir here(dir);
  for (std::size_t k = 0; k < s.truth.size(); ++k) {
    const study_gen::well_truth& w = s.truth[k];
    const results::case_outcome o2 = results::judge_case(w.gauge + "\\" + w.well);
    EXPECT_TRUE(o2.kind == verdict::check || o2.kind == verdict::poor_fit)
        << w.well << ": " << results::verdict_text(o2.kind);
    EXPECT_NE(o2.reason.find(kSpoilt[k].words), std::string::npos) << w.well << ": " << o2.reason;
  }
}

INSTANTIATE_TEST_SUITE_P(Studies, SpoiltWells, testing::ValuesIn(kSpoiltStudies),
                         [](const auto& row) { return std::string(row.param.name); });

// Sound wells: two gauges, one with its periods weighted zero and one with weight 0.001, and a
// well per noise level.
struct sound_study {
  const char* name;
  int years;
  bool precip_in_m;
  double ar1;
  std::vector<double> noise;
};
void PrintTo(const sound_study& row, std::ostream* os) { *os << row.name; }

const sound_study kSoundStudies[] = {
    {"OneYearWhiteMm", 1, false, 0.0, {0.0, 0.005, 0.02, 0.05}},
    {"OneYearAr1M", 1, true, 0.9, {0.005, 0.02, 0.05}},
    {"ThreeYearsAr1Mm", 3, false, 0.95, {0.01, 0.03}},
    {"TenYearsWhiteM", 10, true, 0.0, {0.005, 0.03}},
    {"TenYearsAr1Mm", 10, false, 0.9, {0.02, 0.05}},
    {"TwentyYearsAr1M", 20, true, 0.9, {0.02}},
};

class SoundWells : public testing::TestWithParam<sound_study> {};

TEST_P(SoundWells, StayCalibrated) {
  const sound_study& row = GetParam();
  if (kSanitized && row.years >= kHeavyYears) GTEST_SKIP() << "left to the Release build";
  study_gen::options o;
  o.seed = static_cast<std::uint64_t>(row.years + 7);
  o.gauges = 2;
  o.wells = static_cast<int>(row.noise.size());
  o.years = row.years;
  o.noise = row.noise;
  o.noise_ar1 = row.ar1;
  o.period_weight = {0.0, 0.001};
  o.precip_in_m = row.precip_in_m;
  const fs::path dir = wlcal_test::scratch_dir(std::string("results/sound-") + row.name);
  const study_gen::study s = study_gen::generate(o);
  study_gen::write(s, dir.string());
  ASSERT_EQ(calibrate(dir), 0);

  const wlcal_test::working_dir here(dir);
  for (const study_gen::well_truth& w : s.truth) {
    const results::case_outcome o2 = results::judge_case(w.gauge + "\\" + w.well);
    EXPECT_EQ(results::verdict_text(o2.kind), "calibrated")
        << w.gauge << "/" << w.well << " (noise " << w.noise << "): " << o2.reason;
  }
}

INSTANTIATE_TEST_SUITE_P(Studies, SoundWells, testing::ValuesIn(kSoundStudies),
                         [](const auto& row) { return std::string(row.param.name); });

// The real wells of a fixture folder, one well W01 per gauge, all calibrated.
void expect_real_wells_calibrated(const char* fixture, int gauges) {
  const fs::path dir = wlcal_test::scratch_dir(std::string("results/") + fixture);
  wlcal_test::copy_tree(fs::path(WLCAL_FIXTURES) / fixture, dir);
  ASSERT_EQ(calibrate(dir), 0);

  const wlcal_test::working_dir here(dir);
  for (int g = 1; g <= gauges; ++g) {
    const std::string gauge = "G0" + std::to_string(g);
    const results::case_outcome o = results::judge_case(gauge + "\\W01");
    EXPECT_EQ(results::verdict_text(o.kind), "calibrated") << gauge << ": " << o.reason;
  }
}

// Their daily stretches.
TEST(RealWells, StayCalibrated) { expect_real_wells_calibrated("real-wells", 9); }

// Whole, with missing levels (weight 0) on the days without a reading: a gap of 792 days, and a
// well read every fortnight, whose readings are no neighbours for a spike.
TEST(RealWells, WholeWithMissingLevelsStayCalibrated) {
  if (kSanitized) GTEST_SKIP() << "left to the Release build";
  expect_real_wells_calibrated("real-wells-whole", 2);
}

}  // namespace
