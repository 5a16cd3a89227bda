// The progress lines and the summary the driver and the cluster runs write on standard error.
#include "progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using results::case_outcome;
using results::verdict;

case_outcome outcome(verdict kind, std::string reason, double phi = results::kUnknown,
                     double rmse = results::kUnknown, std::int64_t runs = -1) {
  case_outcome o;
  o.kind = kind;
  o.reason = std::move(reason);
  o.phi = phi;
  o.rmse = rmse;
  o.model_runs = runs;
  return o;
}

TEST(Progress, Durations) {
  const std::pair<double, const char*> rows[] = {
      {0.0, "0.0 s"},      {0.42, "0.4 s"},    {9.94, "9.9 s"},       {9.97, "10 s"},
      {12.3, "12 s"},      {59.4, "59 s"},     {59.7, "1.0 min"},     {95.0, "1.6 min"},
      {599.0, "10.0 min"}, {1800.0, "30 min"}, {3700.0, "1 h 2 min"}, {-1.0, "0.0 s"}};
  for (const auto& [seconds, text] : rows)
    EXPECT_EQ(results::duration_text(seconds), text) << seconds;
}

TEST(Progress, StartAndEndLines) {
  EXPECT_EQ(results::start_line(4, 30, "G01", "W04", 7186, 121),
            "[4/30] G01/W04: 7186 observations, 121 parameters");
  EXPECT_EQ(results::end_line(4, 30, "G01", "W04",
                              outcome(verdict::poor_fit,
                                      "RMSE of levels 3567 against a measured "
                                      "range of 2.373",
                                      1.3934E+10, 3566.9, 234),
                              0.8, 21.0),
            "[4/30] G01/W04: poor fit (RMSE of levels 3567 against a measured range of 2.373) in "
            "0.8 s, 234 model runs, phi 1.393E+10, RMSE of levels 3567; about 21 s left");
  // Unknown numbers and, at the last well, the time left are left out.
  EXPECT_EQ(results::end_line(30, 30, "G03", "W10", outcome(verdict::failed, "no run record"), 0.01,
                              -1.0),
            "[30/30] G03/W10: failed (no run record) in 0.0 s");
  EXPECT_EQ(
      results::end_line(1, 1, "G", "W", outcome(verdict::calibrated, "", 0.0, 0.0, 190), 2.0, -1.0),
      "[1/1] G/W: calibrated in 2.0 s, 190 model runs, phi 0, RMSE of levels 0");
}

TEST(Progress, SummaryNamesEveryWellNotCalibrated) {
  const std::vector<results::well_outcome> wells = {
      {"G01", "W01", outcome(verdict::calibrated, "")},
      {"G01", "W02", outcome(verdict::poor_fit, "RMSE of levels 9 against a measured range of 2")},
      {"G02", "W01", outcome(verdict::switched_off, "RUN-CTR 0 in G02.ctr")},
      {"G02", "W02", outcome(verdict::failed, "pest not found on PATH")},
      {"G02", "W03", outcome(verdict::calibrated, "")},
      {"G02", "W04",
       outcome(verdict::check, "level constant for 457 days from 2021-02-03 (logger stuck?)")},
  };
  EXPECT_EQ(results::summary_lines(wells),
            (std::vector<std::string>{
                "6 wells: 2 calibrated, 1 check, 1 poor fit, 1 failed, 1 switched off",
                "  G01/W02: poor fit (RMSE of levels 9 against a measured range of 2)",
                "  G02/W01: switched off (RUN-CTR 0 in G02.ctr)",
                "  G02/W02: failed (pest not found on PATH)",
                "  G02/W04: check (level constant for 457 days from 2021-02-03 (logger stuck?))"}));
  EXPECT_TRUE(results::any_failed(wells));
  // A poor fit, or a well to check, is a verdict, not a failure.
  const std::vector<results::well_outcome> fitted = {wells[0], wells[1], wells[2], wells[5]};
  EXPECT_FALSE(results::any_failed(fitted));
  EXPECT_EQ(results::summary_lines({}), std::vector<std::string>{"0 wells"});
  EXPECT_EQ(results::summary_lines({wells[0]}), std::vector<std::string>{"1 well: 1 calibrated"});
}

}  // namespace
