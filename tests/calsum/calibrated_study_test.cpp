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

TEST(CalsumCalibratedStudy, RowsAgreeWithEachCasesFiles) {
  workspace ws("calibrated_study");
  fs::copy(EXAMPLE_STUDY, ws.root(), fs::copy_options::recursive);
  const std::string path = std::string(PEST_DIR) + ":" + WLMOD_DIR + ":" +
                           (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ASSERT_EQ(setenv("PATH", path.c_str(), 1), 0);
  ASSERT_EQ(platform::run_shell(std::string("'") + CALRUN + "' study.nam > calrun.log 2>&1"), 0)
      << read_bytes("calrun.log");

  calsum::run("study.nam");

  const std::vector<std::string> rows = lines_of("study.csv");
  const std::pair<const char*, const char*> cases[] = {{"G01", "W01"}, {"G01", "W02"},
                                                       {"G01", "W03"}, {"G02", "W01"},
                                                       {"G02", "W02"}, {"G02", "W03"}};
  ASSERT_EQ(rows.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto [gauge, well] = cases[i];
    SCOPED_TRACE(std::string(gauge) + "/" + well);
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

}  // namespace
}  // namespace calsum_test
