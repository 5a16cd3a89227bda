// The report over a study that calrun calibrated with the project's estimator, with missing levels
// in its records: the example study, whose G01/W02 lacks its first 30 levels, five inside its
// record (rows 101 to 105) and its last 10, and whose G01/W03 has one measured level. Each case is
// read over its own rows; a missing level has no measured value and no residual, so the fit of
// W02's exact levels stays that of a calibrated well (the weight-0 stand-ins of its missing levels
// would give an RMSE of metres); W03 is refused as the driver refuses it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "calreport.h"
#include "case_report.h"
#include "name_file.h"
#include "platform.h"
#include "well_measures.h"
#include "workspace.h"

namespace calreport_test {
namespace {

namespace fs = std::filesystem;
using calsum_test::read_bytes;

TEST(CalreportMissingLevels, CasesAreReadOverTheirOwnRows) {
  calsum_test::workspace ws("calreport_missing_levels");
  fs::copy(EXAMPLE_STUDY, ws.root(), fs::copy_options::recursive);
  const std::vector<std::string> gauge = wlcal_test::lines_of(read_bytes("data/g01.txt"));
  ASSERT_EQ(gauge.size(), 367u);
  std::string g = gauge[0] + "\r\n" + gauge[1] + "\r\n";
  std::vector<std::string> dates;
  for (std::size_t t = 0; t < 365; ++t) {
    std::istringstream in(gauge[t + 2]);
    std::string date, month, precip, w01, w02, w03;
    in >> date >> month >> precip >> w01 >> w02 >> w03;
    dates.push_back(date);
    if (t < 30 || (t >= 100 && t < 105) || t >= 355) w02.clear();
    if (t != 200) w03.clear();
    g += date + "," + month + "," + precip + "," + w01 + "," + w02 + "," + w03 + ",\r\n";
  }
  ws.write("data/g01.txt", g);
  const std::string path = std::string(PEST_DIR) + ":" + WLMOD_DIR + ":" +
                           (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ASSERT_EQ(setenv("PATH", path.c_str(), 1), 0);
  ASSERT_NE(platform::run_shell(std::string("'") + CALRUN + "' study.nam > calrun.log 2>&1"), 0)
      << "G01/W03 is refused";

  const std::vector<calreport::case_report> cases =
      calreport::read_study(calrun::read_name_file("study.nam"));
  ASSERT_EQ(cases.size(), 6u);
  const calreport::case_report& w02 = cases[1];
  ASSERT_EQ(w02.well, "W02");
  EXPECT_EQ(w02.status, calreport::case_status::calibrated) << w02.note;
  EXPECT_EQ(w02.nrow, 325);
  EXPECT_EQ(w02.ndm, 12);  // its rows start on 31 January
  ASSERT_EQ(w02.Date.size(), 325u);
  EXPECT_EQ(std::to_string(w02.Date.front()), dates[30]);
  EXPECT_EQ(std::to_string(w02.Date.back()), dates[354]);
  ASSERT_EQ(w02.residual.size(), 325u);
  for (std::size_t t = 0; t < 325; ++t) {
    const bool missing = t >= 70 && t < 75;
    EXPECT_EQ(std::isnan(w02.measured[t]), missing) << t;
    EXPECT_EQ(std::isnan(w02.residual[t]), missing) << t;
    EXPECT_TRUE(std::isfinite(w02.modelled[t])) << t;
    EXPECT_EQ(w02.weight[t] == 0.0f, missing) << t;
  }
  const calreport::level_fit fit = calreport::fit_of(w02);
  EXPECT_TRUE(fit.known);
  EXPECT_LT(fit.rmse, 1e-3);
  EXPECT_LT(fit.max_abs, 1e-3);
  EXPECT_EQ(w02.outcome.kind, results::verdict::calibrated) << w02.outcome.reason;
  EXPECT_LT(w02.outcome.rmse, 1e-3);

  const calreport::case_report& w03 = cases[2];
  ASSERT_EQ(w03.well, "W03");
  EXPECT_EQ(w03.outcome.kind, results::verdict::failed);
  EXPECT_EQ(w03.outcome.reason,
            "refused: only 1 measured level (Date " + dates[200] + "); a case needs at least 2");

  // The page and the table of the wells are written over the same cases.
  calreport::run("study.nam");
  const std::string table = read_bytes("study-wells.csv");
  EXPECT_NE(table.find("\nG01,W02,calibrated,,325,"), std::string::npos) << table;
  EXPECT_NE(table.find("\nG01,W03,failed,refused: only 1 measured level"), std::string::npos)
      << table;

  // The long table of the levels: the case's own rows, a missing level with an empty measured
  // value and residual; every long table read back against the case files.
  std::size_t w02_rows = 0, w02_missing = 0;
  for (const std::string& line : wlcal_test::lines_of(read_bytes("study-levels.csv"))) {
    if (line.rfind("G01,W02,", 0) != 0) continue;
    ++w02_rows;
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string x; std::getline(in, x, ',');) f.push_back(x);
    f.resize(8);
    if (f[4].empty()) {
      ++w02_missing;
      EXPECT_EQ(f[6], "") << line;
      EXPECT_EQ(f[7], "0") << line;
    }
  }
  EXPECT_EQ(w02_rows, 325u);
  EXPECT_EQ(w02_missing, 5u);
  if (platform::run_shell("python3 -c 'import csv' > /dev/null 2>&1") == 0) {
    EXPECT_EQ(platform::run_shell(std::string("python3 '") + TIDY_TABLES_CHECK +
                                  "' study . > tidy-check.log 2>&1"),
              0)
        << read_bytes("tidy-check.log");
    EXPECT_EQ(read_bytes("tidy-check.log"), "5 wells checked\n");
  }
}

}  // namespace
}  // namespace calreport_test
