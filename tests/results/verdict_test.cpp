// The verdict on hand-made case directories: each row writes the few result files a case holds
// (CR LF line ends, as the estimator writes them) and names the verdict, the words its reason
// holds and the numbers read.
#include "verdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using results::verdict;

const std::string kControl = "pcf\r\n";

// A run record: the iteration lines given, then the estimator's closing lines and, unless
// `phi` is empty, the objective function block.
std::string run_record(const std::vector<std::string>& iterations, const std::string& complete,
                       const std::string& phi, int calls = 42, int observations = 10) {
  std::string s = "                      PEST RUN RECORD: CASE case\r\n\r\n";
  s += "   Number of adjustable parameters                :     3\r\n";
  s += "   Number of observations                         :    " + std::to_string(observations) +
       "\r\n\r\n";
  s += "                            OPTIMISATION RECORD\r\n\r\n";
  for (const std::string& l : iterations) s += l + "\r\n";
  if (!complete.empty()) s += "   Optimisation complete: " + complete + "\r\n";
  s += "   Total model calls:     " + std::to_string(calls) + "\r\n\r\n";
  if (!phi.empty()) {
    s += "Objective function ----->\r\n\r\n";
    s += "  Sum of squared weighted residuals (ie phi)                =  " + phi + "\r\n";
    s += "  Contribution to phi from observation group \"obs_wl\"       =  " + phi + "\r\n";
    s += "  Contribution to phi from observation group \"obs_p\"        =  0.0000E+00\r\n";
  }
  return s;
}

struct level {
  double measured;
  double modelled;
  double weight;
};

// A residuals file of water-level observations and one period observation.
std::string residuals(const std::vector<level>& levels) {
  std::string s =
      " Name                 Group              Measured         Modelled         Residual"
      "           Weight  Weight*Measured  Weight*Modelled  Weight*Residual   Measurement_sd"
      "   Natural_weight\r\n";
  int n = 0;
  auto row = [&](const char* group, double m, double c, double w) {
    char buf[300];
    std::snprintf(buf, sizeof buf,
                  " o%05d               %-8s %16.7G %16.7G %16.7G %16.7G %16.7G %16.7G %16.7G "
                  "%16.7G %16.7G\r\n",
                  ++n, group, m, c, m - c, w, w * m, w * c, w * (m - c), 1.0E+30, 1.0E+30);
    s += buf;
  };
  for (const level& l : levels) row("obs_wl", l.measured, l.modelled, l.weight);
  row("obs_p", 1.0, 3.0, 0.0);
  return s;
}

// Levels from 4 m up by 0.25 m a row (9 rows: to 6 m), modelled with the given offset on every
// row.
std::vector<level> levels_off_by(double offset, int rows = 9) {
  std::vector<level> v;
  for (int t = 0; t < rows; ++t) {
    const double m = 4.0 + 0.25 * t;
    v.push_back({m, m + offset, 1.0});
  }
  return v;
}

// `levels` with `l` put in before index `at`.
std::vector<level> with_level(std::vector<level> levels, std::size_t at, level l) {
  levels.insert(levels.begin() + static_cast<std::ptrdiff_t>(at), l);
  return levels;
}

const std::vector<std::string> kStillFalling = {"   Starting phi for this iteration:  4.00000E+00",
                                                "   Lowest phi this iteration:  2.00000E+00",
                                                "   Starting phi for this iteration:  2.00000E+00",
                                                "   Lowest phi this iteration:  1.50000E+00"};
const std::vector<std::string> kLevelledOff = {"   Starting phi for this iteration:  4.00000E+00",
                                               "   Lowest phi this iteration:  2.00000E+00",
                                               "   Starting phi for this iteration:  2.00000E+00",
                                               "   Lowest phi this iteration:  1.99900E+00"};
const std::string kConverged = "the 4 lowest phi values are within PHIREDSTP (0.005) of each other";
const std::string kLimit = "NOPTMAX iterations done (2)";
const std::string kFrozen = "every adjustable parameter is frozen";
const std::string kNoUpgrade =
    "no parameter upgrade could be computed in two successive iterations";

// A control file whose parameter data give `ndm` DM values bounded by 0 and 1 and a
// log-transformed beta bounded by 1e-10 and 1e3.
std::string control_with_bounds(int ndm) {
  std::string s = "pcf\r\n* parameter data\r\n";
  for (int m = 1; m <= ndm; ++m) {
    char buf[120];
    std::snprintf(buf, sizeof buf,
                  " DM%05d  none  relative  0.01  0.0  1.0  DM%05d   1.\t0.\t1\r\n", m, m);
    s += buf;
  }
  return s + " beta    log factor\t5\t1.E-10\t1.E+3\tbeta   1.\t0.\t1\r\n* observation groups\r\n";
}

// A parameter value file of the DM values and beta.
std::string parameter_values(const std::vector<double>& dm, double beta) {
  std::string s = "  single point\r\n";
  char buf[120];
  for (std::size_t m = 0; m < dm.size(); ++m) {
    std::snprintf(buf, sizeof buf, "       DM%05zu    %.16E     1.000000         0.000000\r\n",
                  m + 1, dm[m]);
    s += buf;
  }
  std::snprintf(buf, sizeof buf, "          beta    %.16E     1.000000         0.000000\r\n", beta);
  return s + buf;
}

struct verdict_row {
  const char* name;
  std::map<std::string, std::string> files;  // in the case directory C
  verdict kind;
  std::string reason;  // words the reason holds ("" : the reason is empty)
  double phi;          // NaN: unknown
  double rmse;
  std::int64_t model_runs;
};
void PrintTo(const verdict_row& row, std::ostream* os) { *os << row.name; }

const double kNaN = results::kUnknown;

const verdict_row kRows[] = {
    {"NoCaseFiles", {}, verdict::not_run, "no case files", kNaN, kNaN, -1},
    {"EstimatorNotStarted",
     {{"case.pst", kControl}},
     verdict::failed,
     "no run record: the estimator did not start",
     kNaN,
     kNaN,
     -1},
    {"EstimatorStoppedOnError",
     {{"case.pst", kControl},
      {"case.rec", run_record({"", "pest: error: model run 3: wlmod.exe could not be started", ""},
                              "", "", 3)}},
     verdict::failed,
     "the estimator stopped: model run 3: wlmod.exe could not be started",
     kNaN,
     kNaN,
     3},
    {"RunRecordCutShort",
     {{"case.pst", kControl}, {"case.rec", "                      PEST RUN RECORD\r\n"}},
     verdict::failed,
     "the estimation did not come to its end",
     kNaN,
     kNaN,
     -1},
    {"PhiNotANumber",
     {{"case.rec", run_record({}, kConverged, "NaN")}, {"case.res", residuals(levels_off_by(0))}},
     verdict::failed,
     "phi is not a finite number",
     kNaN,
     kNaN,
     42},
    {"NoResiduals",
     {{"case.rec", run_record({}, kConverged, "0.0000E+00")}},
     verdict::failed,
     "no residuals file",
     0.0,
     kNaN,
     42},
    {"ResidualsUnreadable",
     {{"case.rec", run_record({}, kConverged, "0.0000E+00")},
      {"case.res", residuals(levels_off_by(0)) + " o00099  obs_wl  1.0  x  1.0  1.0\r\n"}},
     verdict::failed,
     "unreadable at line 12",
     0.0,
     kNaN,
     42},
    // A residuals file cut short: fewer records than the run record's observations.
    {"ResidualsShort",
     {{"case.rec", run_record({}, kConverged, "0.0000E+00")},
      {"case.res", residuals({{4, 4, 1}, {5, 5, 1}, {6, 6, 1}})}},
     verdict::failed,
     "residuals file holds 4 of 10 observations",
     0.0,
     kNaN,
     42},
    // One record too many (a damaged file, or another case's): not this estimation's residuals.
    {"ResidualsOneTooMany",
     {{"case.rec", run_record({}, kConverged, "0.0000E+00")}, {"case.res", residuals([] {
                                                                 std::vector<level> v =
                                                                     levels_off_by(0);
                                                                 v.push_back({6.5, 6.5, 1.0});
                                                                 return v;
                                                               }())}},
     verdict::failed,
     "residuals file holds 11 of 10 observations",
     0.0,
     kNaN,
     42},
    // Without the count in the run record, the control file's counts line gives it.
    {"ResidualsShortOfTheControlFile",
     {{"case.pst",
       "pcf\r\n* control data\r\n restart  estimation\r\n"
       "           3           5           3           0           2\r\n"},
      {"case.rec", "Objective function ----->\r\n\r\n  Sum of squared (ie phi) =  0.0\r\n"},
      {"case.res", residuals({{4, 4, 1}, {5, 5, 1}, {6, 6, 1}})}},
     verdict::failed,
     "residuals file holds 4 of 5 observations",
     0.0,
     kNaN,
     -1},
    {"ExactWellReachedItsTruth",
     {{"case.rec", run_record({}, "phi is zero", "0.0000E+00", 190)},
      {"case.res", residuals(levels_off_by(0))}},
     verdict::calibrated,
     "",
     0.0,
     0.0,
     190},
    // The levels of a long well in mm-Precip: modelled thousands of metres above measured.
    {"LevelsThousandsOfMetresOff",
     {{"case.rec", run_record({}, kConverged, "1.1694E+10", 42, 4)},
      {"case.res", residuals({{3.8, 3.8, 1}, {5.0, 900.0, 1}, {6.2, 6000.0, 1}})}},
     verdict::poor_fit,
     "RMSE of levels 3499 against a measured range of 2.4",
     1.1694E+10,
     3498.9,
     42},
    // RMSE 0.55 against a range of 2: more than a quarter of it.
    {"RmseAboveAQuarterOfTheRange",
     {{"case.rec", run_record({}, kConverged, "2.7225E+00")},
      {"case.res", residuals(levels_off_by(0.55))}},
     verdict::poor_fit,
     "RMSE of levels 0.55 against a measured range of 2",
     2.7225,
     0.55,
     42},
    {"RmseJustBelowAQuarterOfTheRange",
     {{"case.rec", run_record({}, kConverged, "2.2050E+00")},
      {"case.res", residuals(levels_off_by(0.49))}},
     verdict::calibrated,
     "",
     2.205,
     0.49,
     42},
    {"IterationLimitWithPhiStillFalling",
     {{"case.rec", run_record(kStillFalling, kLimit, "1.5000E+00")},
      {"case.res", residuals(levels_off_by(0.1))}},
     verdict::poor_fit,
     "iteration limit reached with phi still falling (25% in the last iteration)",
     1.5,
     0.1,
     42},
    {"IterationLimitAfterPhiLevelledOff",
     {{"case.rec", run_record(kLevelledOff, kLimit, "1.9990E+00")},
      {"case.res", residuals(levels_off_by(0.1))}},
     verdict::calibrated,
     "",
     1.999,
     0.1,
     42},
    // Still falling, but already within a hundredth of the range: the fit is good, the
    // parameters are not final.
    {"IterationLimitWithAClosefit",
     {{"case.rec", run_record(kStillFalling, kLimit, "1.5000E-03")},
      {"case.res", residuals(levels_off_by(0.01))}},
     verdict::check,
     "stopped at NOPTMAX with phi still falling 25 %: not converged",
     1.5E-3,
     0.01,
     42},
    // Other rules than the convergence tests count as the iteration limit does.
    {"FrozenWithPhiStillFalling",
     {{"case.rec", run_record(kStillFalling, kFrozen, "1.5000E+00")},
      {"case.res", residuals(levels_off_by(0.1))}},
     verdict::poor_fit,
     "estimation stopped (every adjustable parameter is frozen) with phi still falling (25% in "
     "the last iteration)",
     1.5,
     0.1,
     42},
    {"NoUpgradeWithAClosefit",
     {{"case.rec", run_record(kStillFalling, kNoUpgrade, "1.5000E-03")},
      {"case.res", residuals(levels_off_by(0.01))}},
     verdict::check,
     "stopped (no parameter upgrade could be computed in two successive iterations) with phi "
     "still falling 25 %: not converged",
     1.5E-3,
     0.01,
     42},
    {"ConvergedWhilePhiStillFell",
     {{"case.rec", run_record(kStillFalling, kConverged, "1.5000E-03")},
      {"case.res", residuals(levels_off_by(0.01))}},
     verdict::calibrated,
     "",
     1.5E-3,
     0.01,
     42},
    // Parameters on a bound of case.pst: five of ten is a large share; two of three are too
    // few to tell; a log-transformed beta far below 1 is not on its bound of 1e-10.
    {"HalfTheParametersAtABound",
     {{"case.rec", run_record({}, kConverged, "2.2050E+00")},
      {"case.res", residuals(levels_off_by(0.1))},
      {"case.pst", control_with_bounds(9)},
      {"case.par", parameter_values({0, 0, 0, 0, 1, 0.01, 0.02, 0.03, 0.04}, 0.005)}},
     verdict::check,
     "5 of 10 parameters at a bound",
     2.205,
     0.1,
     42},
    {"TwoOfThreeParametersAtABound",
     {{"case.rec", run_record({}, kConverged, "2.2050E+00")},
      {"case.res", residuals(levels_off_by(0.1))},
      {"case.pst", control_with_bounds(2)},
      {"case.par", parameter_values({0, 0}, 1.392e-5)}},
     verdict::calibrated,
     "",
     2.205,
     0.1,
     42},
    {"FourOfTenParametersAtABound",
     {{"case.rec", run_record({}, kConverged, "2.2050E+00")},
      {"case.res", residuals(levels_off_by(0.1))},
      {"case.pst", control_with_bounds(9)},
      {"case.par", parameter_values({0, 0, 0, 1, 0.5, 0.01, 0.02, 0.03, 0.04}, 1.392e-5)}},
     verdict::calibrated,
     "",
     2.205,
     0.1,
     42},
    // Rows of weight zero are not fitted, so they do not count.
    {"ZeroWeightRowsLeftOut",
     {{"case.rec", run_record({}, kConverged, "0.0000E+00", 42, 5)},
      {"case.res", residuals({{4, 4, 1}, {5, 5, 1}, {6, 600, 0}, {5.5, 5.5, 1}})}},
     verdict::calibrated,
     "",
     0.0,
     0.0,
     42},
    // A level 1 m off its neighbours is a spike; weighted zero (a missing reading), it is no
    // level the signals look at. Without the model input file the reason names its row.
    {"OneSpike",
     {{"case.rec", run_record({}, kConverged, "1.0000E+00", 42, 14)},
      {"case.res", residuals(with_level(levels_off_by(0.0, 12), 6, {6.0, 5.0, 1}))}},
     verdict::check,
     "1 isolated residual beyond 20 robust spreads, largest 1 m on row 7 (spikes?)",
     1.0,
     0.2774,
     42},
    {"OneSpikeWeightedZero",
     {{"case.rec", run_record({}, kConverged, "1.0000E+00", 42, 14)},
      {"case.res", residuals(with_level(levels_off_by(0.0, 12), 6, {6.0, 5.0, 0}))}},
     verdict::calibrated,
     "",
     1.0,
     0.0,
     42},
    // Every level measured alike: no range to judge the RMSE by.
    {"LevelsAllEqual",
     {{"case.rec", run_record({}, kConverged, "1.0000E+00", 42, 3)},
      {"case.res", residuals({{5, 4, 1}, {5, 6, 1}})}},
     verdict::calibrated,
     "",
     1.0,
     1.0,
     42},
};

fs::path scratch(const std::string& name) { return wlcal_test::scratch_dir("results/" + name); }

void expect_number(const char* what, double expected, double found) {
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(found)) << what << " " << found;
  else
    EXPECT_NEAR(found, expected, 1e-4 * std::max(1.0, std::fabs(expected))) << what;
}

class Verdict : public testing::TestWithParam<verdict_row> {};

TEST_P(Verdict, FromTheCaseFiles) {
  const verdict_row& row = GetParam();
  const fs::path dir = scratch(row.name);
  fs::create_directories(dir / "G01" / "C");
  for (const auto& [file, bytes] : row.files)
    wlcal_test::write_bytes(dir / "G01" / "C" / file, bytes);
  const auto before = wlcal_test::tree(dir);
  const wlcal_test::working_dir here(dir);

  const results::case_outcome o = results::judge_case("G01\\C   ");
  EXPECT_EQ(results::verdict_text(o.kind), results::verdict_text(row.kind));
  if (row.reason.empty())
    EXPECT_EQ(o.reason, "");
  else
    EXPECT_NE(o.reason.find(row.reason), std::string::npos) << o.reason;
  expect_number("phi", row.phi, o.phi);
  expect_number("rmse", row.rmse, o.rmse);
  EXPECT_EQ(o.model_runs, row.model_runs);
  // Judging only reads: no file is made or changed.
  EXPECT_EQ(wlcal_test::tree(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, Verdict, testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Verdict, Texts) {
  const std::pair<verdict, const char*> texts[] = {
      {verdict::calibrated, "calibrated"}, {verdict::check, "check"},
      {verdict::poor_fit, "poor fit"},     {verdict::failed, "failed"},
      {verdict::not_run, "not run"},       {verdict::switched_off, "switched off"}};
  for (const auto& [v, text] : texts) EXPECT_EQ(results::verdict_text(v), text);
}

// The estimator's files go, the driver's stay.
TEST(RemoveResultFiles, LeavesTheDriversFiles) {
  const fs::path dir = scratch("remove");
  for (const char* f : {"case.pst", "case.rec", "case.par", "case.sen", "case.res", "input.dat"})
    wlcal_test::write_bytes(dir / "G01" / "W01" / f, "x\r\n");
  const wlcal_test::working_dir here(dir);
  results::remove_result_files("G01\\W01");
  results::remove_result_files("G01\\W02");  // no such case: nothing to do
  EXPECT_EQ(wlcal_test::tree(dir),
            (std::map<std::string, std::string>{{"G01/W01/case.pst", "x\r\n"},
                                                {"G01/W01/input.dat", "x\r\n"}}));
}

}  // namespace
