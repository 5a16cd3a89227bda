// The driver with the project's own estimator and model: calrun on the small study, pest and
// wlmod.exe found on PATH as a user has them. Every case ends with the estimator's four result
// files and the model's output beside the driver's files, which the estimator leaves as written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "workspace.h"

namespace calrun_test {
namespace {

TEST(Integration, SmallStudyCalibratesEveryCase) {
  const fs::path study = data_dir() / "small_study";
  const fs::path work = fresh_workspace("integration");
  copy_tree(study / "input", work);
  run_options options;
  options.standin_on_path = false;
  options.path_dirs = {PEST_DIR, WLMOD_DIR};
  const outcome o = run_in(work, CALRUN_EXE, {"study.nam"}, options);
  ASSERT_EQ(o.status, 0) << o.console << o.errors;
  // Every well judged (none failed, or the status would be 1), and the summary at the end.
  EXPECT_NE(o.errors.find("\n5 wells: "), std::string::npos) << o.errors;

  for (const char* c : {"G01/W01", "G01/W02", "G02/V1", "G02/V2", "G02/V3"}) {
    for (const char* f : {"case.rec", "case.par", "case.sen", "case.res", "out.dat", "DM.dat"})
      EXPECT_TRUE(fs::exists(work / c / f)) << c << "/" << f << "\n" << o.console;
    for (const char* f : {"case.pst", "out.tpl", "para.tpl", "input.dat", "periods.dat"}) {
      const std::string name = std::string(c) + "/" + f;
      EXPECT_EQ(first_difference(name, read_bytes(study / "expected/work" / name),
                                 read_bytes(work / name)),
                "");
    }
  }
  EXPECT_FALSE(fs::exists(work / "currentw.lst"));
}

// The parameter values of a case's case.par, by name.
std::map<std::string, double> parameters(const fs::path& case_dir) {
  std::istringstream in(read_bytes(case_dir / "case.par"));
  std::string line;
  std::getline(in, line);  // the header
  std::map<std::string, double> values;
  std::string name;
  double value = 0.0;
  while (in >> name >> value) {
    values[name] = value;
    std::getline(in, line);
  }
  return values;
}

// Gauge G01 of the example study (exact levels from a known truth), with W02 and W03 made copies
// of W01 that lack levels: W02 its first 40 and last 20 levels (its case starts in February, so
// its DM parameter k is W01's k + 1), W03 only levels inside its record. Both calibrate to W01's
// estimates: the missing levels have weight 0 and the model steps over their rows as before.
TEST(Integration, WellsWithMissingLevelsCalibrateToTheSameEstimates) {
  const fs::path work = fresh_workspace("integration-missing-levels");
  copy_tree(EXAMPLE_STUDY, work);
  write_bytes(work / "study.nam",
              "Study\r\n1\r\nGauges:\r\nG01\r\ngauge-1\r\ndata\\g01.txt\r\n"
              "data\\g01wells.txt\r\nbase\\g01.ctl\r\n");
  auto rows_of = [](const std::string& bytes) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::vector<std::string> w;
      std::string word;
      while (words >> word) w.push_back(word);
      rows.push_back(w);
    }
    return rows;
  };
  const auto gauge = rows_of(read_bytes(work / "data/g01.txt"));
  const auto wells = rows_of(read_bytes(work / "data/g01wells.txt"));
  std::string g = "365 3 12\r\nDate Month Precip W01 W02 W03\r\n";
  std::string r = "365 3\r\nDate Month W01 W02 W03\r\n";
  for (std::size_t t = 0; t < 365; ++t) {
    const auto& row = gauge.at(t + 2);
    const std::string& level = row.at(3);
    const bool w02 = t >= 40 && t < 345 && !(t >= 100 && t < 110);
    const bool w03 = !(t >= 100 && t < 110) && !(t >= 200 && t < 251);
    g += row[0] + "," + row[1] + "," + row[2] + "," + level + "," + (w02 ? level : "") + "," +
         (w03 ? level : "") + ",\r\n";
    const std::string& rec = wells.at(t + 2).at(2);
    r += row[0] + " " + row[1] + " " + rec + " " + rec + " " + rec + "\r\n";
  }
  write_bytes(work / "data/g01.txt", g);
  write_bytes(work / "data/g01wells.txt", r);

  run_options options;
  options.standin_on_path = false;
  options.path_dirs = {PEST_DIR, WLMOD_DIR};
  const outcome o = run_in(work, CALRUN_EXE, {"study.nam"}, options);
  ASSERT_EQ(o.status, 0) << o.console << o.errors;
  EXPECT_NE(o.errors.find("\n3 wells: 3 calibrated"), std::string::npos) << o.errors;

  const auto w01 = parameters(work / "G01/W01");
  const auto w02 = parameters(work / "G01/W02");
  const auto w03 = parameters(work / "G01/W03");
  ASSERT_EQ(w01.size(), 13u);
  ASSERT_EQ(w02.size(), 12u);  // February to December: 11 DM parameters and beta
  ASSERT_EQ(w03.size(), 13u);
  // Four significant digits, as the levels of the data files carry about seven.
  auto close = [](double a, double b) { return std::abs(a - b) <= 5e-4 * std::abs(b); };
  for (const auto& [name, value] : w03) EXPECT_PRED2(close, value, w01.at(name)) << name;
  EXPECT_PRED2(close, w02.at("beta"), w01.at("beta"));
  for (int k = 1; k <= 11; ++k) {
    char mine[8], theirs[8];
    std::snprintf(mine, sizeof mine, "DM%05d", k);
    std::snprintf(theirs, sizeof theirs, "DM%05d", k + 1);
    EXPECT_PRED2(close, w02.at(mine), w01.at(theirs)) << mine;
  }
  // W02's case rows: 305, from its first measured level; its missing levels have weight 0.
  EXPECT_EQ(read_bytes(work / "G01/W02/input.dat").substr(0, 24), "         305          11");
}

}  // namespace
}  // namespace calrun_test
