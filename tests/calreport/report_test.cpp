// The report over a small hand-made study (small_study.h): the status and values of every case,
// the chart data of a calibrated case against its golden file, and that the report writes its
// page and nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "calreport.h"
#include "calsum.h"
#include "case_charts.h"
#include "case_report.h"
#include "lock_file.h"
#include "platform.h"
#include "run_record_limits.h"
#include "small_study.h"
#include "study_charts.h"
#include "text_records.h"
#include "well_measures.h"
#include "wells_csv.h"
#include "workspace.h"

namespace calreport {
namespace {

using calsum_test::workspace;
namespace fs = std::filesystem;

std::vector<case_report> read_small_study() {
  return read_study(calrun::read_name_file("study.nam"));
}

TEST(CalreportStudy, EveryCaseHasItsStatus) {
  workspace ws("calreport_status");
  calreport_test::write_small_study(ws);
  const std::vector<case_report> cases = read_small_study();
  using results::verdict;
  struct row {
    const char* gauge;
    const char* well;
    case_status status;
    const char* note_holds;
    verdict kind;
  };
  const row rows[] = {
      {"G01", "W1", case_status::calibrated, "", verdict::calibrated},
      {"G01", "W2", case_status::not_run, "no case files in G01\\W2", verdict::switched_off},
      {"G01", "W3", case_status::failed, "no run record G01\\W3\\case.rec", verdict::failed},
      {"G01", "W4", case_status::failed,
       "no objective function in the run record G01\\W4\\case.rec", verdict::failed},
      // The verdict's own look passes the files of W5 and W6 (they do not say how many records
      // there are to be); the report, which cannot read them whole, calls them failed.
      {"G01", "W5", case_status::unreadable, "end-of-file during read, file G01\\W5\\case.res",
       verdict::failed},
      {"G01", "W6", case_status::unreadable, "missing file G01\\W6\\periods.dat", verdict::failed},
      {"G02", "", case_status::unreadable, "missing file g02.txt", verdict::failed},
  };
  ASSERT_EQ(cases.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const row& r = rows[i];
    const case_report& c = cases[i];
    SCOPED_TRACE(std::string(r.gauge) + "/" + r.well + ": " + c.note);
    EXPECT_EQ(c.gauge, r.gauge);
    EXPECT_EQ(c.well, r.well);
    EXPECT_EQ(status_text(c.status), status_text(r.status));
    EXPECT_NE(c.note.find(r.note_holds), std::string::npos);
    EXPECT_EQ(results::verdict_text(c.outcome.kind), results::verdict_text(r.kind));
    EXPECT_EQ(c.outcome.reason.empty(), r.kind == verdict::calibrated) << c.outcome.reason;
  }
  // A case that is not calibrated still shows its measured levels.
  EXPECT_EQ(cases[1].measured.size(), 4u);
  EXPECT_EQ(case_charts(cases[1]).size(), 1u);
  // The count of adjustable parameters of an unfinished estimation is shown.
  EXPECT_EQ(cases[3].nadj, 3);
  EXPECT_FALSE(cases[3].has_phi);
}

TEST(CalreportStudy, CalibratedCaseValues) {
  workspace ws("calreport_values");
  calreport_test::write_small_study(ws);
  const case_report c = read_small_study().at(0);
  ASSERT_EQ(c.status, case_status::calibrated) << c.note;
  EXPECT_EQ(c.nrow, 4);
  EXPECT_EQ(c.nper, 1);
  EXPECT_EQ(nobs(c), 5);
  EXPECT_EQ(c.nadj, 3);
  EXPECT_TRUE(c.has_phi);
  EXPECT_EQ(c.Phi, 0.125f);
  EXPECT_EQ(c.Phi_wl, 0.1f);
  EXPECT_EQ(c.Phi_p, 0.025f);
  EXPECT_EQ(c.measured, (std::vector<float>{10.0f, 12.5f, 11.25f, 11.0f}));
  EXPECT_EQ(c.modelled, (std::vector<float>{10.0f, 12.25f, 11.5f, 11.0f}));
  EXPECT_EQ(c.residual, (std::vector<float>{0.0f, 0.25f, -0.25f, 0.0f}));
  ASSERT_EQ(c.periods.size(), 1u);
  EXPECT_EQ(c.periods[0].name, "o00005");
  EXPECT_EQ(c.periods[0].measured, 1.5f);
  EXPECT_EQ(c.periods[0].modelled, 1.125f);
  ASSERT_EQ(c.parameters.size(), 3u);
  struct row {
    const char* name;
    float value;
    bool limits;
    float lower, upper, rel;
  };
  const row rows[] = {{"DM00001", 0.5f, true, 0.4f, 0.6f, 0.25f},
                      {"DM00002", 0.25f, false, 0.0f, 0.0f, 0.125f},
                      {"beta", 2.0f, true, 1.5f, 2.5f, 1.5f}};
  const bound_side bounds[] = {bound_side::none, bound_side::lower, bound_side::none};
  for (std::size_t p = 0; p < 3; ++p) {
    const parameter_result& r = c.parameters[p];
    EXPECT_TRUE(r.has_bounds);
    EXPECT_EQ(r.bound, bounds[p]);
    SCOPED_TRACE(rows[p].name);
    EXPECT_EQ(r.name, rows[p].name);
    EXPECT_EQ(r.value, rows[p].value);
    EXPECT_EQ(r.has_limits, rows[p].limits);
    EXPECT_EQ(r.lower, rows[p].lower);
    EXPECT_EQ(r.upper, rows[p].upper);
    EXPECT_TRUE(r.has_sensitivity);
    EXPECT_EQ(r.relative_sensitivity, rows[p].rel);
  }
  EXPECT_EQ(c.parameters[1].lower_bound, 0.25);
  EXPECT_EQ(c.parameters[2].upper_bound, 1000.0);
  EXPECT_EQ(c.correlation.names, (std::vector<std::string>{"DM00001", "DM00002", "beta"}));
  EXPECT_EQ(c.correlation.at(2, 1), -0.6);
  EXPECT_EQ(c.eigenvalues, (std::vector<double>{1e-4, 2.5e-2, 3.0}));
  // The measures of the overview: residuals 0, 0.25, -0.25, 0.
  const level_fit fit = fit_of(c);
  EXPECT_TRUE(fit.known);
  EXPECT_DOUBLE_EQ(fit.rmse, std::sqrt(0.125 / 4));
  EXPECT_EQ(fit.bias, 0.0);
  EXPECT_EQ(fit.max_abs, 0.25);
  EXPECT_EQ(at_bound_count(c), 1);
  const strongest_correlation sc = strongest_of(c);
  EXPECT_EQ(sc.value, 0.95);
  EXPECT_EQ(sc.first + "/" + sc.second, "DM00001/beta");
}

void compare_with_golden(const std::string& found, const char* name) {
  const fs::path golden = fs::path(WLCAL_TEST_DATA) / "golden" / name;
  if (wlcal_test::regenerating()) wlcal_test::write_bytes(golden, found);
  EXPECT_EQ(found, wlcal_test::read_bytes(golden)) << "golden file " << golden;
}

// The chart data of the calibrated case, compared with tests/calreport/golden/small_case.txt:
// units on every axis, the residual histogram's bins, DM00002 marked on its bound, the
// sensitivities on a log axis, the correlation cells and the eigenvalues' note.
// WLCAL_REGENERATE=1 rewrites the golden files instead (read their diff before committing them).
TEST(CalreportStudy, ChartDataOfACalibratedCase) {
  workspace ws("calreport_charts");
  calreport_test::write_small_study(ws);
  const case_report c = read_small_study().at(0);
  std::string found;
  for (const chart& ch : case_charts(c)) found += chart_text(ch) + "\n";
  compare_with_golden(found, "small_case.txt");
}

// The study-wide charts of the small study (golden/small_study_charts.txt): the one beta with
// limits far wider than the axis, cut there with edge marks, and the RMSE bar of W1; and the
// same case's charts in feet, whose residual axis spans at least 1 mm.
TEST(CalreportStudy, StudyChartsAndUnits) {
  workspace ws("calreport_study_charts");
  calreport_test::write_small_study(ws);
  const std::vector<case_report> cases = read_small_study();
  std::string found;
  for (const chart& ch : study_charts(cases)) found += chart_text(ch) + "\n";
  case_report exact = cases.at(0);
  for (float& r : exact.residual) r *= 1e-5f;
  for (const chart& ch : case_charts(exact, units_named("ft")))
    if (ch.id == "residuals" || ch.id == "histogram" || ch.id == "dm")
      found += chart_text(ch) + "\n";
  compare_with_golden(found, "small_study_charts.txt");
}

// The table of the wells, byte for byte (golden/small_study-wells.csv).
TEST(CalreportStudy, TableOfTheWells) {
  workspace ws("calreport_wells_csv");
  calreport_test::write_small_study(ws);
  compare_with_golden(wells_csv(read_small_study()), "small_study-wells.csv");
  const std::pair<const char*, const char*> fields[] = {{"W1", "W1"},
                                                        {"a,b", "\"a,b\""},
                                                        {"say \"x\"", "\"say \"\"x\"\"\""},
                                                        {"two\nlines", "\"two\nlines\""},
                                                        {"", ""}};
  for (const auto& [in, out] : fields) EXPECT_EQ(csv_field(in), out) << in;
  EXPECT_EQ(wells_csv_path(records::fit(".\\study.nam", records::kName58)), ".\\study-wells.csv");
}

// The table read back by Python's csv module, its numbers checked against each calibrated case's
// case.par and case.res (tests/calreport/wells_csv_check.py).
TEST(CalreportStudy, TableOfTheWellsReadsBackWithPythonsCsvModule) {
  if (platform::run_shell("python3 -c \"import csv\" > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 is not installed: the CSV read-back is skipped";
  workspace ws("calreport_wells_csv_python");
  calreport_test::write_small_study(ws);
  ASSERT_EQ(run("study.nam"), "study.html");
  const int status = platform::run_shell(std::string("python3 '") + WELLS_CSV_CHECK +
                                         "' study-wells.csv . > check.log 2>&1");
  EXPECT_EQ(status, 0) << wlcal_test::read_bytes("check.log");
  EXPECT_EQ(wlcal_test::read_bytes("check.log"), "1 wells checked\n");
}

TEST(CalreportStudy, WritesThePageAndNothingElse) {
  workspace ws("calreport_writes");
  calreport_test::write_small_study(ws);
  const auto before = wlcal_test::tree(ws.root());
  EXPECT_EQ(run("study.nam"), "study.html");
  auto after = wlcal_test::tree(ws.root());
  ASSERT_EQ(after.count("study.html"), 1u);
  const std::string page = after["study.html"];
  for (const char* written :
       {"study.html", "study-wells.csv", "study-levels.csv", "study-periods.csv",
        "study-parameters.csv", "study-iterations.csv"}) {
    ASSERT_EQ(after.count(written), 1u) << written;
    after.erase(written);
  }
  EXPECT_EQ(after, before) << "a file was created, changed or removed";
  // One overview row and one section per case; nothing the page would fetch.
  auto count = [&page](const std::string& s) {
    std::size_t n = 0;
    for (std::size_t at = page.find(s); at != std::string::npos; at = page.find(s, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<tr class=\"case\""), 7u);
  EXPECT_EQ(count("<section class=\"case\""), 7u);
  EXPECT_EQ(count("src="), 0u);
  EXPECT_EQ(count("href=\"http"), 0u);
  // Worst first: the failed wells, then the calibrated W1, then the switched-off W2.
  std::vector<std::string> order;
  const std::string row_start = "<tr class=\"case\" data-case=\"";
  for (std::size_t at = page.find(row_start); at != std::string::npos;
       at = page.find(row_start, at + 1)) {
    const std::size_t b = at + row_start.size();
    order.push_back(page.substr(b, page.find('"', b) - b));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"G01/W5", "G01/W6", "G01/W3", "G01/W4", "G02",
                                             "G01/W1", "G01/W2"}));
  EXPECT_NE(page.find("<span class=\"badge v-switched-off\" title=\"RUN-CTR 0\">switched "
                      "off</span><span class=\"reason\">RUN-CTR 0</span>"),
            std::string::npos);
  EXPECT_EQ(count("<svg class=\"chart\" data-chart=\"study-"), 2u);
  EXPECT_NE(page.find("<nav id=\"contents\">"), std::string::npos);
}

// While a calrun holds the study folder's lock, calsum and calreport refuse in one line naming it
// (the result files of the well it calibrates are half written); calreport --while-running draws
// the report all the same, the well that currentw.lst names shown as running, not failed.
TEST(CalreportStudy, WhileACalrunHoldsTheLock) {
  workspace ws("calreport_locked");
  calreport_test::write_small_study(ws);
  ws.write("currentw.lst", " G01\r\n\r\n W1\r\n\r\n");
  platform::lock_file held = platform::lock_file::take("calrun.lock", "process 4711, started 9:00");
  ASSERT_TRUE(held.holding());
  const std::string held_by =
      "calrun.lock: a calrun (process 4711, started 9:00) is at work in "
      "this folder - ";
  auto stop_of = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const records::stop_error& e) {
      return std::string(e.what());
    }
    return std::string("no stop");
  };
  EXPECT_EQ(stop_of([] { calsum::run("study.nam"); }),
            held_by + "calsum not started; run it once that calrun has ended");
  EXPECT_EQ(stop_of([] { run("study.nam"); }),
            held_by +
                "calreport not started; calreport --while-running draws the report now, "
                "its wells being calibrated shown as running");
  EXPECT_FALSE(fs::exists("study.csv"));
  EXPECT_FALSE(fs::exists("study.html"));

  EXPECT_EQ(run("study.nam", {}, true), "study.html");
  const std::string page = wlcal_test::read_bytes("study.html");
  EXPECT_NE(page.find("<span class=\"badge v-running\" title=\"a calrun is calibrating it\">"
                      "running</span>"),
            std::string::npos);
  EXPECT_NE(page.find(".v-running{background:"), std::string::npos);
  EXPECT_NE(page.find(" wells, 5 failed, 1 switched off, 1 running."), std::string::npos);
  EXPECT_NE(wlcal_test::read_bytes("study-wells.csv").find("G01,W1,running,"), std::string::npos)
      << wlcal_test::read_bytes("study-wells.csv");

  // Once the calrun has ended, the lock names nobody: no well is running.
  held.release();
  EXPECT_EQ(run("study.nam", {}, true), "study.html");
  EXPECT_EQ(wlcal_test::read_bytes("study.html").find("running"), std::string::npos);
}

TEST(CalreportStudy, CommandLine) {
  struct row {
    std::vector<const char*> args;
    const char* name_file;
    const char* units;
    const char* stop;  // part of the message, "" for none
  };
  const row rows[] = {
      {{"calreport"}, "", "m", ""},
      {{"calreport", "study.nam"}, "study.nam", "m", ""},
      {{"calreport", "--units", "ft", "study.nam"}, "study.nam", "ft", ""},
      {{"calreport", "study.nam", "--units=cm"}, "study.nam", "cm", ""},
      {{"calreport", "--while-running", "study.nam"}, "study.nam", "m", ""},
      {{"calreport", "study.nam", "--units"}, "", "", "--units needs a unit name"},
      {{"calreport", "--colour", "study.nam"}, "", "", "unknown option --colour"},
      {{"calreport", "a.nam", "b.nam"}, "", "", "a second name file b.nam"},
  };
  for (const row& r : rows) {
    try {
      const command_line cl = parse_command_line(static_cast<int>(r.args.size()), r.args.data());
      EXPECT_STREQ(r.stop, "") << "no stop";
      EXPECT_EQ(cl.name_file, r.name_file);
      EXPECT_EQ(cl.units, r.units);
    } catch (const records::stop_error& e) {
      EXPECT_NE(std::string(e.what()).find(r.stop), std::string::npos) << e.what();
      EXPECT_STRNE(r.stop, "") << e.what();
    }
  }
}

TEST(CalreportStudy, UnitsOfTheAxes) {
  struct row {
    const char* name;
    double least_span;
    const char* least_text;
  };
  const row rows[] = {{"m", 1e-3, "1 mm"},
                      {"cm", 0.1, "1 mm"},
                      {"mm", 1.0, "1 mm"},
                      {"ft", 1.0 / 304.8, "1 mm"},
                      {"m_asl", 1e-3, "0.001 m_asl"}};
  for (const row& r : rows) {
    const units u = units_named(r.name);
    EXPECT_EQ(u.level, r.name);
    EXPECT_DOUBLE_EQ(u.least_span, r.least_span) << r.name;
    EXPECT_EQ(u.least_span_text, r.least_text);
    EXPECT_EQ(u.dm(), std::string(r.name) + " per day");
    EXPECT_EQ(u.beta(), std::string(r.name) + " per Precip unit");
  }
  for (const char* bad : {"", "m<script>", "metres above sea level", "m\"x"})
    EXPECT_THROW(units_named(bad), records::stop_error) << bad;
}

TEST(CalreportStudy, ReportNameFollowsTheStudySummarysStem) {
  const std::pair<const char*, const char*> rows[] = {
      {"study.nam", "study.html"},
      {"study", "study.html"},
      {".\\study.nam", ".\\study.html"},
      {"data.v2\\study.nam", "data.v2\\study.html"}};
  for (const auto& [name, html] : rows)
    EXPECT_EQ(report_path(records::fit(name, records::kName58)), html) << name;
  EXPECT_EQ(written_line(".\\study.html"),
            "calreport: wrote .\\study.html, .\\study-wells.csv, .\\study-levels.csv, "
            ".\\study-periods.csv, .\\study-parameters.csv and .\\study-iterations.csv");
}

TEST(CalreportStudy, MissingNameFileStopsAndIsNotCreated) {
  workspace ws("calreport_no_name_file");
  try {
    run("none.nam");
    FAIL() << "no stop";
  } catch (const records::stop_error& e) {
    EXPECT_NE(std::string(e.what()).find("none.nam"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists("none.nam"));
  EXPECT_FALSE(fs::exists("none.html"));
}

// A long series is thinned to the plot's pixel columns: 4500 rows of Date 1 to 4500 over the
// 900 columns of a wide chart put Dates 5c+1 .. 5c+5 into column c; with levels 0, 3, 1, 4, 2
// repeating, each column keeps its first row (0) and its fourth (4).
TEST(CalreportCharts, LevelsAreThinnedToPixelColumns) {
  case_report c;
  c.gauge = "G";
  c.well = "W";
  c.nrow = 5 * kWidePlotWidth;
  const float pattern[] = {0, 3, 1, 4, 2};
  for (int t = 0; t < c.nrow; ++t) {
    c.Date.push_back(t + 1);
    c.Month.push_back(1);
    c.measured.push_back(pattern[t % 5]);
  }
  const std::vector<chart> charts = case_charts(c);
  ASSERT_EQ(charts.size(), 1u);
  const chart& levels = charts[0];
  EXPECT_EQ(levels.x.label, "Date");
  EXPECT_TRUE(levels.wide);
  ASSERT_EQ(levels.series.size(), 1u);
  std::vector<point> expected;
  for (int col = 0; col < kWidePlotWidth; ++col) {
    expected.push_back({5.0 * col + 1, 0});
    expected.push_back({5.0 * col + 4, 4});
  }
  EXPECT_EQ(levels.series[0].points, expected);
  EXPECT_EQ(levels.y.min, -0.2);
  EXPECT_EQ(levels.y.max, 4.2);
}

}  // namespace
}  // namespace calreport

namespace calreport {
namespace {

// The confidence limits of a real estimator's run record (tests/fixtures/pest14).
TEST(CalreportRunRecord, ConfidenceLimitsOfARealRunRecord) {
  const std::vector<confidence_limits> rows =
      read_confidence_limits(std::string(WLCAL_FIXTURES) + "/pest14/pestest.rec");
  ASSERT_EQ(rows.size(), 6u);
  const char* const names[] = {"a", "c", "r", "s", "k", "v"};
  const float lower[] = {0.12f, 6.0e-2f, 0.1f, 0.1f, 100.0f, 40.0f};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, names[i]);
    EXPECT_TRUE(rows[i].known) << names[i];
    EXPECT_EQ(rows[i].lower, lower[i]) << names[i];
    EXPECT_EQ(rows[i].upper, lower[i]) << names[i];
  }
}

}  // namespace
}  // namespace calreport
