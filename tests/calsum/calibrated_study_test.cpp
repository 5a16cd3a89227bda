// calsum over a study that calrun calibrated with the project's estimator (the example study,
// found with wlmod on PATH as a user has them). Every summary row is checked against the case's
// own files, each value read from them here by simple means and laid out with printf:
// nrow from input.dat, nper from periods.dat, nadj and the three phi values from case.rec, the
// parameter values from case.par; and calsum.csv holds one Parameters line per adjustable
// parameter, nrow WL lines and nper period lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calsum.h"
#include "platform.h"
#include "workspace.h"

namespace calsum_test {
namespace {

std::vector<std::string> lines_of(const fs::path& p) { return wlcal_test::lines_of(read_bytes(p)); }

int first_integer(const fs::path& p) {
  std::istringstream in(read_bytes(p));
  int v = 0;
  in >> v;
  return v;
}

struct case_files {
  int nrow = 0, nper = 0, nadj = -1;
  float phi[3] = {0.0f, 0.0f, 0.0f};
  std::vector<float> values;
};

case_files read_case(const fs::path& dir) {
  case_files c;
  c.nrow = first_integer(dir / "input.dat");
  c.nper = first_integer(dir / "periods.dat");
  const std::vector<std::string> rec = lines_of(dir / "case.rec");
  for (std::size_t i = 0; i < rec.size(); ++i) {
    if (rec[i].find("Number of adjustable parameters") != std::string::npos)
      c.nadj = std::atoi(rec[i].substr(rec[i].find(':') + 1).c_str());
    if (rec[i].rfind("Objective function ----->", 0) == 0) {
      for (int k = 0; k < 3; ++k) {
        const std::string& l = rec.at(i + 2 + static_cast<std::size_t>(k));
        c.phi[k] = std::strtof(l.substr(l.find('=') + 1).c_str(), nullptr);
      }
      break;
    }
  }
  const std::vector<std::string> par = lines_of(dir / "case.par");
  for (std::size_t i = 1; i < par.size() && c.values.size() < static_cast<std::size_t>(c.nadj);
       ++i) {
    std::istringstream in(par[i]);
    std::string name;
    float v = 0.0f;
    if (in >> name >> v) c.values.push_back(v);
  }
  return c;
}

std::string expected_row(const std::string& gauge, const std::string& well, const case_files& c) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%-20.20s,%-20.20s,%5d,%5d,%5d", gauge.c_str(), well.c_str(),
                c.nrow + c.nper, c.nrow, c.nper);
  std::string row = buf;
  const char* form = c.phi[0] < 1.0E6f ? ",%10.3f" : ",%10.3E";
  for (float p : c.phi) {
    std::snprintf(buf, sizeof buf, form, static_cast<double>(p));
    row += buf;
  }
  for (float v : c.values) {
    std::snprintf(buf, sizeof buf, ",%10.5f", static_cast<double>(v));
    row += buf;
  }
  return row + " ";
}

std::size_t count_after(const std::vector<std::string>& lines, const std::string& heading,
                        const std::string& next) {
  std::size_t n = 0;
  bool in = false;
  for (const std::string& l : lines) {
    if (l == heading) {
      in = true;
      continue;
    }
    if (in && l == next) break;
    if (in) ++n;
  }
  return n;
}

// Calibrates the study in the workspace with calrun; its exit status.
int calibrate() {
  const std::string path = std::string(PEST_DIR) + ":" + WLMOD_DIR + ":" +
                           (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  EXPECT_EQ(setenv("PATH", path.c_str(), 1), 0);
  return platform::run_shell(std::string("'") + CALRUN + "' study.nam > calrun.log 2>&1");
}

// Each summary row of study.csv (after its header, in order) against its case's files.
void expect_rows_of(const std::vector<std::pair<std::string, std::string>>& cases) {
  const std::vector<std::string> rows = lines_of("study.csv");
  ASSERT_EQ(rows.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [gauge, well] = cases[i];
    SCOPED_TRACE(gauge + "/" + well);
    const fs::path dir = fs::path(gauge) / well;
    const case_files c = read_case(dir);
    ASSERT_GT(c.nadj, 0);
    ASSERT_EQ(c.values.size(), static_cast<std::size_t>(c.nadj));
    EXPECT_EQ(rows[i + 1], expected_row(gauge, well, c));

    const std::vector<std::string> sum = lines_of(dir / "calsum.csv");
    EXPECT_EQ(count_after(sum, " Parameter, Current Value, Sensitivity, Rel. Sens", " **WL Values"),
              static_cast<std::size_t>(c.nadj));
    EXPECT_EQ(count_after(sum, " **WL Values", " **Period P Values"),
              static_cast<std::size_t>(c.nrow) + 1);
    EXPECT_EQ(count_after(sum, " **Period P Values", ""), static_cast<std::size_t>(c.nper) + 1);
  }
}

TEST(CalsumCalibratedStudy, RowsAgreeWithEachCasesFiles) {
  workspace ws("calibrated_study");
  fs::copy(EXAMPLE_STUDY, ws.root(), fs::copy_options::recursive);
  ASSERT_EQ(calibrate(), 0) << read_bytes("calrun.log");
  calsum::run("study.nam");
  expect_rows_of({{"G01", "W01"},
                  {"G01", "W02"},
                  {"G01", "W03"},
                  {"G02", "W01"},
                  {"G02", "W02"},
                  {"G02", "W03"}});
}

// The example study with missing levels in G01: W02 lacks its first 30 levels, five inside its
// record (rows 101 to 105) and its last 10; W03 has one measured level and is refused. calsum
// takes each case's own rows: W02's WL lines run from its first measured level to its last, its
// missing levels with the measured level and the residual blank; W03 has no row.
TEST(CalsumCalibratedStudy, CasesWithMissingLevelsTakeTheirOwnRows) {
  workspace ws("calibrated_study_missing_levels");
  fs::copy(EXAMPLE_STUDY, ws.root(), fs::copy_options::recursive);
  const std::vector<std::string> gauge = lines_of("data/g01.txt");
  ASSERT_EQ(gauge.size(), 367u);
  std::string g = gauge[0] + "\r\n" + gauge[1] + "\r\n";
  for (std::size_t t = 0; t < 365; ++t) {
    std::istringstream in(gauge[t + 2]);
    std::string date, month, precip, w01, w02, w03;
    in >> date >> month >> precip >> w01 >> w02 >> w03;
    if (t < 30 || (t >= 100 && t < 105) || t >= 355) w02.clear();
    if (t != 200) w03.clear();
    g += date + "," + month + "," + precip + "," + w01 + "," + w02 + "," + w03 + ",\r\n";
  }
  wlcal_test::write_bytes("data/g01.txt", g);
  ASSERT_NE(calibrate(), 0) << "G01/W03 is refused";
  ASSERT_NE(read_bytes("calrun.log").find("G01/W02: 45 missing levels"), std::string::npos)
      << read_bytes("calrun.log");
  EXPECT_FALSE(fs::exists("G01/W03/case.pst"));

  calsum::run("study.nam");
  expect_rows_of({{"G01", "W01"}, {"G01", "W02"}, {"G02", "W01"}, {"G02", "W02"}, {"G02", "W03"}});
  EXPECT_EQ(read_case("G01/W02").nrow, 325);
  EXPECT_FALSE(fs::exists("G01/W03/calsum.csv"));

  const std::vector<std::string> sum = lines_of("G01/W02/calsum.csv");
  std::size_t wl = 0;
  while (wl < sum.size() && sum[wl] != " **WL Values") ++wl;
  ASSERT_LT(wl + 327, sum.size());
  std::istringstream first(gauge[32]);
  std::string date;
  first >> date;
  EXPECT_EQ(sum[wl + 2].substr(0, 5), date);  // the Date of row 31, its first measured level
  for (std::size_t t = 0; t < 325; ++t) {
    const std::string& line = sum[wl + 2 + t];
    const bool missing = t >= 70 && t < 75;
    // Measured level (columns 34 to 41) and residual (columns 52 to 59), blank for a missing one.
    EXPECT_EQ(line.substr(33, 8) == "        ", missing) << line;
    EXPECT_EQ(line.substr(51, 8) == "        ", missing) << line;
    if (missing) {
      EXPECT_EQ(line.substr(60, 12), "     0.00000") << line;
    }
  }
}

}  // namespace
}  // namespace calsum_test
