// The study generator: the model recursion it uses, the period count it predicts, the calendar,
// the files it writes (read back, the levels come out of the truth exactly), and the shipped
// example study, which must be what the generator makes with the options recorded beside it.
#include "study_generator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform.h"
#include "test_support.h"

namespace fs = std::filesystem;
using study_gen::count_periods;
using study_gen::model_levels;

namespace {

using wlcal_test::read_bytes;

// The records of a CR LF file, split into blank-separated words.
std::vector<std::vector<std::string>> words(const fs::path& p) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(read_bytes(p));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream ls(line);
    std::vector<std::string> row;
    std::string w;
    while (ls >> w) row.push_back(w);
    rows.push_back(row);
  }
  return rows;
}

fs::path scratch(const std::string& name) { return wlcal_test::scratch_dir("e2e/" + name); }

}  // namespace

TEST(ModelLevels, FollowTheModelsRecursion) {
  // level 10, beta 2, Precip 0 1.5 0, Rec 0.25, DM 0.5: 10, 12.25, 11.5.
  const auto level =
      model_levels(10.0f, 2.0f, {0.5f}, {1, 1, 1}, {0.0f, 1.5f, 0.0f}, {0.25f, 0.25f, 0.25f});
  EXPECT_EQ(level, (std::vector<float>{10.0f, 12.25f, 11.5f}));
  // Each step rounds once to a 32-bit real from double operations: 0.1f + 0.2f computed in
  // double and stored differs from the float sum.
  const auto step = model_levels(0.1f, 1.0f, {0.0f}, {1, 1}, {0.0f, 0.2f}, {0.0f, 0.0f});
  EXPECT_EQ(step[1], static_cast<float>(static_cast<double>(0.1f) + static_cast<double>(0.2f)));
}

TEST(CountPeriods, CountsAsTheDriverDetects) {
  struct row {
    const char* what;
    std::vector<float> level;
    double min_gap, tol_wl;
    int nper;
  };
  const std::vector<float> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1};
  const row rows[] = {
      {"nrow not above min_gap + 1", {1, 1, 1}, 2.0, 0.1, 0},
      {"min_gap 0: every candidate ends its own period", {1, 5, 9, 13}, 0.0, 0.1, 3},
      {"tolerance 0 finds nothing", {1, 1, 1, 1}, 0.0, 0.0, 0},
      {"a difference equal to the tolerance is no return", {1.0f, 1.5f, 1.0f}, 1.0, 0.5, 1},
      {"fractional min_gap: candidates 1..6 (10-2.5-1), last rows from i+2", ten, 2.5, 0.5, 1},
      {"no return at all", {1, 2, 3, 4, 5}, 1.0, 0.5, 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(count_periods(r.level, r.min_gap, r.tol_wl), r.nper) << r.what;
}

TEST(Generate, CalendarGivesDatesMonthsAndDmCount) {
  struct row {
    int y, m, d, years, days;
    std::int32_t first_date;
    std::size_t nrow;
    int ndm;
    bool dm1_determined;
  };
  const row rows[] = {
      {2023, 1, 1, 1, 0, 44927, 365, 12, true},
      {2024, 1, 1, 1, 0, 45292, 366, 12, true},    // leap year
      {2023, 1, 31, 1, 0, 44957, 365, 13, false},  // a one-row January run, then Feb .. Jan
      {2023, 3, 15, 2, 0, 45000, 731, 25, true},
      {2023, 1, 1, 1, 120, 44927, 120, 4, true},  // --days: January to April
  };
  for (const auto& r : rows) {
    study_gen::options o;
    o.gauges = 1;
    o.wells = 1;
    o.years = r.years;
    o.days = r.days;
    o.days = r.days;
    o.start_year = r.y;
    o.start_month = r.m;
    o.start_day = r.d;
    const auto s = study_gen::generate(o);
    const auto& g = s.gauges.at(0);
    SCOPED_TRACE(r.y * 10000 + r.m * 100 + r.d);
    ASSERT_EQ(g.date.size(), r.nrow);
    EXPECT_EQ(g.date.front(), r.first_date);
    for (std::size_t t = 1; t < g.date.size(); ++t) ASSERT_EQ(g.date[t], g.date[t - 1] + 1);
    int runs = 0;
    for (std::size_t t = 0; t < g.month.size(); ++t)
      if (t == 0 || g.month[t] != g.month[t - 1]) ++runs;
    EXPECT_EQ(runs, r.ndm);
    EXPECT_EQ(s.ndm, r.ndm);
    EXPECT_EQ(s.truth.at(0).dm.size(), static_cast<std::size_t>(r.ndm));
    EXPECT_EQ(s.truth.at(0).dm_determined.at(0), r.dm1_determined);
  }
}

TEST(Generate, RefusesBadOptions) {
  const auto bad = [](auto change) {
    study_gen::options o;
    change(o);
    return o;
  };
  EXPECT_THROW(study_gen::generate(bad([](auto& o) { o.gauges = 0; })), std::invalid_argument);
  EXPECT_THROW(study_gen::generate(bad([](auto& o) { o.start_month = 2, o.start_day = 30; })),
               std::invalid_argument);
  EXPECT_THROW(study_gen::generate(bad([](auto& o) { o.noise = {-1.0}; })), std::invalid_argument);
  EXPECT_THROW(study_gen::generate(bad([](auto& o) { o.tol_wl = 0.0; })), std::invalid_argument);
}

// Read back as the programs read them, the written levels are the recursion of the written truth
// from the first level, bit for bit, and every well has periods.
TEST(Write, FilesCarryTheTruthsLevelsExactly) {
  study_gen::options o;
  o.seed = 5;
  o.gauges = 2;
  o.wells = 2;
  o.years = 2;
  o.noise = {0.0, 0.01};
  const auto s = study_gen::generate(o);
  const fs::path dir = scratch("generator_roundtrip");
  study_gen::write(s, dir.string());

  const std::string nam = read_bytes(dir / "study.nam");
  EXPECT_NE(nam.find("\r\ndata\\g02.txt\r\ndata\\g02wells.txt\r\nbase\\g02.ctl\r\n"),
            std::string::npos);
  const auto truth = words(dir / "truth.csv");
  for (std::size_t gi = 0; gi < 2; ++gi) {
    const std::string stem = gi == 0 ? "g01" : "g02";
    const auto gauge = words(dir / "data" / (stem + ".txt"));
    const auto wells = words(dir / "data" / (stem + "wells.txt"));
    const std::size_t nrow = std::stoul(gauge[0][0]);
    ASSERT_EQ(gauge[0][2], std::to_string(s.ndm));
    std::vector<float> precip;
    std::vector<int> group;
    int runs = 0;
    for (std::size_t t = 0; t < nrow; ++t) {
      precip.push_back(std::stof(gauge[t + 2][2]));
      if (t == 0 || gauge[t + 2][1] != gauge[t + 1][1]) ++runs;
      group.push_back(runs);
    }
    for (std::size_t w = 0; w < 2; ++w) {
      const auto& wt = s.truth[gi * 2 + w];
      std::vector<float> level, rec;
      for (std::size_t t = 0; t < nrow; ++t) {
        level.push_back(std::stof(gauge[t + 2][3 + w]));
        rec.push_back(std::stof(wells[t + 2][2 + w]));
      }
      SCOPED_TRACE(wt.gauge + " " + wt.well);
      EXPECT_GT(count_periods(level, o.min_gap, o.tol_wl), 0);
      EXPECT_EQ(count_periods(level, o.min_gap, o.tol_wl), wt.nper);
      if (wt.noise == 0.0)
        EXPECT_EQ(model_levels(level[0], wt.beta, wt.dm, group, precip, rec), level);
      else
        EXPECT_NE(model_levels(level[0], wt.beta, wt.dm, group, precip, rec), level);
    }
  }
}

// Precip in metres: the same draw with rain 1000 times smaller, beta 1000 times larger (both to
// 4 significant digits), rain written in fixed notation, and the written levels still the
// recursion of the written truth, bit for bit.
TEST(Write, PrecipInMetresKeepsTheDrawAndScalesBeta) {
  study_gen::options o;
  o.seed = 3;
  o.gauges = 1;
  o.wells = 2;
  o.years = 1;
  const auto mm = study_gen::generate(o);
  o.precip_in_m = true;
  const auto m = study_gen::generate(o);
  const auto& pm = m.gauges.at(0).precip;
  const auto& pmm = mm.gauges.at(0).precip;
  ASSERT_EQ(pm.size(), pmm.size());
  for (std::size_t t = 0; t < pm.size(); ++t)
    ASSERT_FLOAT_EQ(pm[t] * 1000.0f, pmm[t]) << "row " << t + 1;
  for (std::size_t w = 0; w < 2; ++w) {
    EXPECT_EQ(m.truth[w].dm, mm.truth[w].dm);
    EXPECT_NEAR(m.truth[w].beta, 1000.0f * mm.truth[w].beta, 1e-3 * m.truth[w].beta);
  }

  const fs::path dir = scratch("generator_precip_m");
  study_gen::write(m, dir.string());
  const auto gauge = words(dir / "data" / "g01.txt");
  const auto wells = words(dir / "data" / "g01wells.txt");
  std::vector<float> precip, level, rec;
  std::vector<int> group;
  for (std::size_t t = 0; t < pm.size(); ++t) {
    const std::string& text = gauge[t + 2][2];
    ASSERT_EQ(text.find('e'), std::string::npos) << text;
    precip.push_back(std::stof(text));
    level.push_back(std::stof(gauge[t + 2][4]));
    rec.push_back(std::stof(wells[t + 2][3]));
    group.push_back(m.gauges[0].month[t]);
  }
  EXPECT_EQ(precip, pm);
  EXPECT_EQ(model_levels(level[0], m.truth[1].beta, m.truth[1].dm, group, precip, rec), level);
}

// The committed example study is exactly what the generator writes with the options recorded in
// examples/study/make_study.args; a change of the generator shows here and is regenerated on
// purpose (examples/regenerate-study.sh).
TEST(ShippedStudy, IsWhatTheGeneratorMakes) {
  const fs::path shipped = fs::path(WLCAL_SOURCE_DIR) / "examples" / "study";
  const auto recorded = words(shipped / "make_study.args");
  ASSERT_FALSE(recorded.empty());
  std::vector<std::string> args = recorded[0];
  const fs::path dir = scratch("shipped_study");
  args.push_back(dir.string());
  ASSERT_EQ(platform::run_program(MAKE_STUDY, args), 0);
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const fs::path rel = fs::relative(e.path(), dir);
    EXPECT_EQ(read_bytes(e.path()), read_bytes(shipped / rel)) << rel;
  }
}
