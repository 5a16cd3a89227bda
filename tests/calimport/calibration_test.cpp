// Studies made by calimport, calibrated by the suite as a user runs it: calimport, then calrun
// (with our pest and wlmod found on PATH), calsum and calreport in the study folder.
//
// The walkthrough's files (examples/own-data) beside whole copies of the same two wells: each
// well with a logger gap or a late start reaches the estimates of its whole copy, its missing
// levels weighted 0. Then the real records of examples/real-records, one study each: every well
// calibrates, its missing levels have weight 0, and its report is written. The long real records
// are left to the Release build (minutes under the sanitizers).
//
// Workspaces: test-scratch/calimport/own-data and calimport/real-*, kept when a test fails; the
// programs' console output is in their *.log files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "calendar.h"
#include "platform.h"
#include "study_generator.h"
#include "test_support.h"

namespace fs = std::filesystem;
using wlcal_test::read_bytes;
using wlcal_test::write_bytes;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The driver starts `pest`, and pest starts `wlmod.exe`, both from PATH.
void put_programs_on_path() {
  static const bool done = [] {
    const std::string path = std::string(PEST_DIR) + ":" + WLMOD_DIR + ":" +
                             (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    return setenv("PATH", path.c_str(), 1) == 0;
  }();
  ASSERT_TRUE(done);
}

int run(const fs::path& dir, const std::string& program, const std::string& args,
        const std::string& log) {
  return platform::run_shell("'" + program + "' " + args + " > " + log + " 2>&1", dir.string());
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Parameter values of a parameter value file: name (lower case) -> value.
std::map<std::string, double> parameter_values(const fs::path& par) {
  std::map<std::string, double> values;
  const auto all = wlcal_test::lines_of(read_bytes(par));
  for (std::size_t i = 1; i < all.size(); ++i) {
    std::istringstream in(all[i]);
    std::string name;
    double value = 0.0;
    if (in >> name >> value) values[lower(name)] = value;
  }
  return values;
}

// The weights of a control file's level observations, in row order.
std::vector<double> level_weights(const fs::path& pst) {
  std::vector<double> weights;
  for (const auto& line : wlcal_test::lines_of(read_bytes(pst))) {
    std::istringstream in(line);
    std::string name, group;
    double value = 0.0, weight = 0.0;
    if (in >> name >> value >> weight >> group && group == "obs_wl") weights.push_back(weight);
  }
  return weights;
}

std::size_t zeros(const std::vector<double>& v) {
  std::size_t n = 0;
  for (double x : v) n += x == 0.0 ? 1 : 0;
  return n;
}

std::string iso(std::int32_t serial) {
  const auto c = calendar::civil_of_serial(serial);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(c.y), c.m, c.d);
  return buf;
}

// "  G01/W01: 49 of 731 rows without a level (...)" in calimport's console -> 49.
std::size_t rows_without_level(const std::string& console, const std::string& well) {
  const std::string key = "  " + well + ": ";
  const auto at = console.find(key);
  if (at == std::string::npos) return 0;
  return std::stoul(console.substr(at + key.size()));
}

}  // namespace

// W01 has a logger gap and empty cells, W02 starts a year after the gauge and is pumped; beside
// them the same wells whole (W01WHOLE, W02WHOLE, from the study the files were made from). The
// wells are exact, so each reaches its whole copy's estimates: W01 every one of its 24 DM values
// and beta, W02 the DM values of the year it has (its case has that year's 12) and beta.
TEST(ImportedStudy, WellsWithAGapOrALateStartReachTheEstimatesOfTheirWholeCopies) {
  put_programs_on_path();
  const fs::path dir = wlcal_test::scratch_dir("calimport/own-data");
  wlcal_test::copy_tree(fs::path(WLCAL_SOURCE_DIR) / "examples" / "own-data", dir / "csv");

  // The study the walkthrough's files were made from (examples/README.md).
  study_gen::options o;
  o.seed = 5;
  o.gauges = 1;
  o.wells = 2;
  o.years = 2;
  const study_gen::study s = study_gen::generate(o);
  const study_gen::gauge_series& g = s.gauges.front();
  std::string whole[2] = {"date,level\n", "date,level\n"};
  for (std::size_t t = 0; t < g.date.size(); ++t)
    for (int w = 0; w < 2; ++w)
      whole[w] += iso(g.date[t]) + "," + study_gen::shortest(g.level[w][t]) + "\n";
  // The walkthrough's W01 is that well without its gap.
  for (const auto& line : wlcal_test::lines_of(read_bytes(dir / "csv" / "w01.csv"))) {
    if (line.empty() || line.back() == ',' || !std::isdigit(static_cast<unsigned char>(line[0])))
      continue;
    EXPECT_NE(whole[0].find(line + "\n"), std::string::npos) << line;
  }
  write_bytes(dir / "csv" / "w01-whole.csv", whole[0]);
  write_bytes(dir / "csv" / "w02-whole.csv", whole[1]);
  write_bytes(dir / "csv" / "study.ini",
              read_bytes(dir / "csv" / "study.ini") +
                  "\n[well W01WHOLE]\ngauge = G01\nlevel = w01-whole.csv\n"
                  "\n[well W02WHOLE]\ngauge = G01\nlevel = w02-whole.csv\n"
                  "pumping = w02-pumping.csv\n");

  ASSERT_EQ(run(dir, CALIMPORT, "csv/study.ini study", "calimport.log"), 0)
      << read_bytes(dir / "calimport.log");
  const std::string import_console = read_bytes(dir / "calimport.log");
  EXPECT_EQ(rows_without_level(import_console, "G01/W01"), 49u) << import_console;
  EXPECT_EQ(rows_without_level(import_console, "G01/W02"), 365u) << import_console;
  const fs::path study = dir / "study";
  ASSERT_EQ(run(study, CALRUN, "study.nam", "calrun.log"), 0) << read_bytes(study / "calrun.log");
  EXPECT_NE(read_bytes(study / "calrun.log").find("4 wells: 4 calibrated"), std::string::npos);
  ASSERT_EQ(run(study, CALSUM, "study.nam", "calsum.log"), 0) << read_bytes(study / "calsum.log");
  ASSERT_EQ(run(study, CALREPORT, "study.nam", "calreport.log"), 0)
      << read_bytes(study / "calreport.log");
  EXPECT_TRUE(fs::exists(study / "study.html"));

  // The gap's 46 days and the 3 empty cells are weight 0 in W01's case; W02's case is its year.
  const auto w01 = level_weights(study / "G01" / "W01" / "case.pst");
  EXPECT_EQ(w01.size(), 731u);
  EXPECT_EQ(zeros(w01), 49u);
  EXPECT_EQ(zeros(level_weights(study / "G01" / "W01WHOLE" / "case.pst")), 0u);
  const auto w02 = level_weights(study / "G01" / "W02" / "case.pst");
  EXPECT_EQ(w02.size(), 366u);
  EXPECT_EQ(zeros(w02), 0u);

  const auto near = [](double found, double expected) {
    return std::fabs(found - expected) <= 1e-3 * std::fabs(expected) + 1e-7;
  };
  const auto gap = parameter_values(study / "G01" / "W01" / "case.par");
  const auto gap_whole = parameter_values(study / "G01" / "W01WHOLE" / "case.par");
  ASSERT_EQ(gap.size(), 25u);
  for (const auto& [name, value] : gap_whole)
    EXPECT_TRUE(gap.count(name) && near(gap.at(name), value))
        << "W01 " << name << ": " << (gap.count(name) ? gap.at(name) : NAN) << ", whole " << value;
  const auto late = parameter_values(study / "G01" / "W02" / "case.par");
  const auto late_whole = parameter_values(study / "G01" / "W02WHOLE" / "case.par");
  ASSERT_EQ(late.size(), 13u);
  for (int m = 1; m <= 12; ++m) {
    char name[32], whole_name[32];
    std::snprintf(name, sizeof name, "dm%05d", m);
    std::snprintf(whole_name, sizeof whole_name, "dm%05d", m + 12);
    EXPECT_TRUE(near(late.at(name), late_whole.at(whole_name)))
        << "W02 " << name << ": " << late.at(name) << ", whole " << whole_name << " "
        << late_whole.at(whole_name);
  }
  EXPECT_TRUE(near(late.at("beta"), late_whole.at("beta")))
      << late.at("beta") << " " << late_whole.at("beta");
  // And the whole copies are the truth.
  EXPECT_TRUE(near(gap_whole.at("beta"), s.truth[0].beta)) << gap_whole.at("beta");
  EXPECT_TRUE(near(late_whole.at("beta"), s.truth[1].beta)) << late_whole.at("beta");
}

struct real_record {
  const char* name;  // the description examples/real-records/NAME.ini
  const char* case_dir;
  bool heavy;  // left to the Release build
};

void PrintTo(const real_record& r, std::ostream* os) { *os << r.name; }

class RealRecords : public testing::TestWithParam<real_record> {};

// Each real well through calimport, the driver and the report: it calibrates, every row without
// a level inside its record has weight 0, and the report and the table of the wells name it.
TEST_P(RealRecords, EachWellCalibratesWithItsMissingLevelsWeightedZero) {
  const real_record& r = GetParam();
  if (r.heavy && kSanitized) GTEST_SKIP() << "left to the Release build";
  put_programs_on_path();
  const fs::path dir = wlcal_test::scratch_dir(std::string("calimport/real-") + r.name);
  wlcal_test::copy_tree(fs::path(WLCAL_SOURCE_DIR) / "examples" / "real-records", dir / "csv");
  ASSERT_EQ(run(dir, CALIMPORT, std::string("csv/") + r.name + ".ini study", "calimport.log"), 0)
      << read_bytes(dir / "calimport.log");
  const fs::path study = dir / "study";
  ASSERT_EQ(run(study, CALRUN, "study.nam", "calrun.log"), 0) << read_bytes(study / "calrun.log");
  EXPECT_NE(read_bytes(study / "calrun.log").find("1 well: 1 calibrated"), std::string::npos)
      << read_bytes(study / "calrun.log");
  // The rows run from the well's first level to its last, so every row without one is inside.
  const std::size_t missing = rows_without_level(read_bytes(dir / "calimport.log"), r.case_dir);
  EXPECT_GT(missing, 0u);
  EXPECT_EQ(zeros(level_weights(study / r.case_dir / "case.pst")), missing);
  ASSERT_EQ(run(study, CALREPORT, "study.nam", "calreport.log"), 0)
      << read_bytes(study / "calreport.log");
  const std::string well = fs::path(r.case_dir).filename().string();
  EXPECT_NE(read_bytes(study / "study.html").find(well), std::string::npos);
  const std::string table = read_bytes(study / "study-wells.csv");
  EXPECT_NE(table.find(well), std::string::npos);
  EXPECT_NE(table.find("calibrated"), std::string::npos) << table;
}

INSTANTIATE_TEST_SUITE_P(Wells, RealRecords,
                         testing::Values(real_record{"nb18", "NB18/HEAD", true},
                                         real_record{"heby", "HEBY/HEAD", false},
                                         real_record{"b58", "S260/B58C0698", true}),
                         [](const testing::TestParamInfo<real_record>& p) {
                           return std::string(p.param.name);
                         });
