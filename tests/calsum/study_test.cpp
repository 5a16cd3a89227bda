// Whole-program golden tests: hand-made studies run through calsum in a scratch workspace and
// every file it writes compared byte for byte with tests/calsum/<study>/expected/.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "calsum.h"
#include "case_files.h"
#include "gauge_data.h"
#include "run_control.h"
#include "single_study.h"
#include "text_records.h"
#include "workspace.h"

namespace calsum_test {
namespace {

// Residual record helpers: nine values, the last two (sd, natural weight) not used.
std::string wl_res(std::string_view n, std::initializer_list<std::string_view> v) {
  return residual_record(n, "obs_wl", v);
}
std::string p_res(std::string_view n, std::initializer_list<std::string_view> v) {
  return residual_record(n, "obs_p", v);
}

// The main study. Gauge G01: three wells, each showing a form of the summary row:
//   W01  Phi 12.345 (F10.3), three parameters, WL values that overflow their fields (Precip
//        12.5, Rec -1.0, DM -1.5, level 12345.0, weighted 1234500) and the -.01230 form,
//        period names shorter and longer than six characters;
//   W02  switched off in G01.ctr (processed all the same), Phi just below 1.0E6, no count on
//        the adjustable-parameters line (nadj 0), nper 0;
//   Well_name_longer_than_20  Phi exactly 1.0E6 (ES10.3), the count in columns 52 to 56, a
//        sensitivity file without the completion marker.
// Gauge two: names of 40 characters (cut to 20 in the row, whole in calsum.csv, the Names line
// continuing on a second record), neither run record nor sensitivity file (left behind empty,
// defaults: nadj = ndm + 1, objective function 0).
// Gauge G03: no wells.
void write_main_study(workspace& ws) {
  const std::string g2 = "Gauge_name_longer_than_twenty_chars_xx40";
  const std::string w2 = "Observation_well_with_a_long_name_of_40c";
  ws.write("study.nam",
           crlf({"Study-name-file", "3", "Gauges:", "G01 " + g2 + " G03", "gauge-1 rain gauge one",
                 "data\\g01.txt", "data\\g01wells.txt", "base\\g01.ctl", "gauge-2", "data\\g02.txt",
                 "data\\g02wells.txt", "base\\g02.ctl", "gauge-3", "data\\g03.txt",
                 "data\\g03wells.txt", "base\\g03.ctl"}));

  // ---- G01
  ws.write("data/g01.txt",
           crlf({"4 3 2", "Date Month Precip W01 W02 W03", "1001 1 0.0 10.52 12.10 20.0",
                 "1002 1 12.5 10.61 12.04 20.1", "1003 2 3.2 10.47 11.93 20.2",
                 "1004 2 9.99999 12345.0 11.90 20.3"}));
  ws.write("data/g01wells.txt",
           crlf({"4 3", "Date Month W01 W02 W03", "1001 1 0.00 0.00 0.0", "1002 1 0.10 0.00 0.0",
                 "1003 2 -0.0123 0.20 0.0", "1004 2 -1.0 0.00 0.0"}));
  ws.write("G01.ctr",
           crlf({" ID   WELLNAME     RUN-CTR", "       1                           W01       1",
                 "       2                           W02       0",
                 "       3      Well_name_longer_than_20       1"}));

  ws.write("G01/W01/periods.dat", crlf({"           3", "        1001        1003",
                                        "        1002        1004", "        1001        1004"}));
  ws.write("G01/W01/case.rec",
           run_record(count_line("3", 57), "1.234500E+01", "1.000000E+01", "2.345000E+00"));
  ws.write("G01/W01/case.par", parameter_file({{"dm00001", "0.5000000000000000"},
                                               {"dm00002", "1.500000000000000"},
                                               {"beta", "5.000000000000000"}}));
  ws.write("G01/W01/case.sen",
           sensitivity_file({{"dm00001", "dm00001", "0.500000", "0.250000", "0.125000"},
                             {"dm00002", "dm00002", "1.50000", "2.00000", "3.00000"},
                             {"beta", "beta", "5.00000", "1.234567E-02", "6.172835E-02"}}));
  ws.write(
      "G01/W01/case.res",
      crlf({residual_heading(),
            wl_res("o00001", {"10.52000", "10.48700", "3.3000000E-02", "1.000000", "10.52000",
                              "10.48700", "3.3000000E-02", "1.000000", "1.000000"}),
            wl_res("o00002", {"10.61000", "10.60000", "1.0000000E-02", "2.000000", "21.22000",
                              "21.20000", "2.0000000E-02", "0.5000000", "2.000000"}),
            wl_res("o00003", {"10.47000", "10.50000", "-3.0000000E-02", "1.000000", "10.47000",
                              "10.50000", "-3.0000000E-02", "1.000000", "1.000000"}),
            wl_res("o00004", {"12345.00", "12345.50", "-0.5000000", "100.0000", "1234500.",
                              "1234550.", "-50.00000", "1.0000000E-02", "100.0000"}),
            p_res("o00005", {"3.200000", "2.900000", "0.3000000", "0.5000000", "1.600000",
                             "1.450000", "0.1500000", "2.000000", "0.5000000"}),
            p_res("p7", {"1.000000", "1.250000", "-0.2500000", "0.5000000", "0.5000000",
                         "0.6250000", "-0.1250000", "2.000000", "0.5000000"}),
            p_res("o00007long", {"-1.000000", "-0.5000000", "-0.5000000", "2.000000", "-2.000000",
                                 "-1.000000", "-1.000000", "0.5000000", "2.000000"})}));
  ws.write("G01/W01/DM.dat",
           crlf({"  5.0000001E-02", "  5.0000001E-02", "  -1.500000    ", " -1.2300000E-02"}));

  ws.write("G01/W02/periods.dat", crlf({"           0"}));
  ws.write("G01/W02/case.rec",
           run_record(count_line("", 57), "9.999999E+05", "9.999990E+05", "1.000000E-01"));
  ws.write("G01/W02/case.par", parameter_file({{"dm00001", "0.2500000000000000"}}));
  ws.write("G01/W02/case.sen", sensitivity_file({}));
  ws.write("G01/W02/case.res",
           crlf({residual_heading(),
                 wl_res("o00001", {"12.10000", "12.00000", "0.1000000", "1.000000", "12.10000",
                                   "12.00000", "0.1000000", "1.000000", "1.000000"}),
                 wl_res("o00002", {"12.04000", "12.00000", "4.0000000E-02", "1.000000", "12.04000",
                                   "12.00000", "4.0000000E-02", "1.000000", "1.000000"}),
                 wl_res("o00003", {"11.93000", "12.00000", "-7.0000000E-02", "1.000000", "11.93000",
                                   "12.00000", "-7.0000000E-02", "1.000000", "1.000000"}),
                 wl_res("o00004", {"11.90000", "12.00000", "-0.1000000", "1.000000", "11.90000",
                                   "12.00000", "-0.1000000", "1.000000", "1.000000"})}));
  ws.write("G01/W02/DM.dat",
           crlf({"  0.2500000    ", "  0.2500000    ", "  0.7500000    ", "  0.7500000    "}));

  const std::string w3 = "G01/Well_name_longer_than_20/";
  ws.write(w3 + "periods.dat", crlf({"           1", "        1001        1004"}));
  ws.write(w3 + "case.rec",
           run_record(count_line("3", 56), "1.000000E+06", "9.500000E+05", "5.000000E+04"));
  ws.write(w3 + "case.par", parameter_file({{"dm00001", "0.2500000000000000"},
                                            {"dm00002", "0.7500000000000000"},
                                            {"beta", "2.000000000000000"}}));
  ws.write(w3 + "case.sen", unfinished_sensitivity_file());
  ws.write(w3 + "case.res",
           crlf({residual_heading(),
                 wl_res("o00001", {"20.00000", "20.00000", "0.000000", "1.000000", "20.00000",
                                   "20.00000", "0.000000", "1.000000", "1.000000"}),
                 wl_res("o00002", {"20.10000", "19.00000", "1.100000", "1.000000", "20.10000",
                                   "19.00000", "1.100000", "1.000000", "1.000000"}),
                 wl_res("o00003", {"20.20000", "18.00000", "2.200000", "1.000000", "20.20000",
                                   "18.00000", "2.200000", "1.000000", "1.000000"}),
                 wl_res("o00004", {"20.30000", "17.00000", "3.300000", "1.000000", "20.30000",
                                   "17.00000", "3.300000", "1.000000", "1.000000"}),
                 p_res("o00005", {"0.0000000", "1000.000", "-1000.000", "1.000000", "0.000000",
                                  "1000.000", "-1000.000", "1.000000", "1.000000"})}));
  ws.write(w3 + "DM.dat",
           crlf({"  0.2500000    ", "  0.2500000    ", "  0.7500000    ", "  0.7500000    "}));

  // ---- Gauge two: long names, no run record, no sensitivity file.
  ws.write("data/g02.txt",
           crlf({"2 1 1", "Date Month Precip " + w2, "2001 7 1.0 5.5", "2002 7 0.5 5.25"}));
  ws.write("data/g02wells.txt", crlf({"2 1", "Date Month " + w2, "2001 7 0.01", "2002 7 0.02"}));
  ws.write(g2 + ".ctr", crlf({" ID   WELLNAME     RUN-CTR", "       1 " + w2 + "       1"}));
  const std::string c2 = g2 + "/" + w2 + "/";
  ws.write(c2 + "periods.dat", crlf({"           1", "        2001        2002"}));
  ws.write(c2 + "case.par",
           parameter_file({{"dm00001", "0.1000000000000000"}, {"beta", "5.000000000000000"}}));
  ws.write(c2 + "case.res",
           crlf({residual_heading(),
                 wl_res("o00001", {"5.500000", "5.500000", "0.000000", "1.000000", "5.500000",
                                   "5.500000", "0.000000", "1.000000", "1.000000"}),
                 wl_res("o00002", {"5.250000", "5.300000", "-5.0000000E-02", "1.000000", "5.250000",
                                   "5.300000", "-5.0000000E-02", "1.000000", "1.000000"}),
                 p_res("o00003", {"1.000000", "0.9000000", "0.1000000", "1.000000", "1.000000",
                                  "0.9000000", "0.1000000", "1.000000", "1.000000"})}));
  ws.write(c2 + "DM.dat", crlf({"  0.1000000    ", "  0.1000000    "}));

  // ---- G03: no wells; record 2 still holds the headings, the rows only Date, Month, Precip.
  ws.write("data/g03.txt", crlf({"2 0 1", "Date Month Precip", "3001 1 0.0", "3002 1 0.0"}));
  ws.write("data/g03wells.txt", crlf({"2 0", "Date Month", "3001 1", "3002 1"}));
  ws.write("G03.ctr", crlf({" ID   WELLNAME     RUN-CTR"}));
}

TEST(CalsumStudy, MainStudyMatchesGoldenFiles) {
  workspace ws("main_study");
  write_main_study(ws);
  testing::internal::CaptureStdout();
  calsum::run("study.nam");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  expect_golden(ws, "main_study");
}

// The main study with a well switched off before its first run (G01/W02: no case directory) and
// a failed well in the middle (Well_name_longer_than_20: its estimation stopped, its residuals
// file empty): calsum passes over both, one line each on standard error, writes every other
// well's case summary and row exactly as the golden files of the whole study hold them, and
// exits with status 1.
TEST(CalsumStudy, WellsWithoutResultsArePassedOverTheOthersWrittenWhole) {
  workspace ws("main_study_passed_over");
  write_main_study(ws);
  fs::remove_all("G01/W02");
  ws.write(
      "G01/Well_name_longer_than_20/case.rec",
      crlf({"OPTIMISATION RECORD", "", "pest: error: model run 3 (initial run): interrupted"}));
  ws.write("G01/Well_name_longer_than_20/case.res", "");
  const std::string program = std::string(WLCAL_BINARY_DIR) + "/calsum/calsum";
  const int status = std::system((program + " study.nam > console.txt 2> errors.txt").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(read_bytes("console.txt"), "");
  EXPECT_EQ(
      read_bytes("errors.txt"),
      calrun::rename_warning("G01.ctr", 2, "W03", "Well_name_longer_than_20") +
          "\ncalsum: well G01\\W02 passed over, no results: not run (no case files), switched "
          "off (RUN-CTR 0 in G01.ctr)\n"
          "calsum: well G01\\Well_name_longer_than_20 passed over, no results: failed (the "
          "estimator stopped: model run 3 (initial run): interrupted)\n"
          "calsum: wrote study.csv and 2 case summaries (calsum.csv in each case directory); 2 "
          "wells without results passed over\n");
  const fs::path golden = fs::path(WLCAL_TEST_DATA) / "main_study" / "expected";
  const std::string whole = read_bytes(golden / "study.csv");
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < whole.size();) {
    const std::size_t end = whole.find('\n', at) + 1;
    rows.push_back(whole.substr(at, end - at));
    at = end;
  }
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(first_difference(rows[0] + rows[1] + rows[4], read_bytes("study.csv")), "");
  for (const char* kept :
       {"G01/W01/calsum.csv",
        "Gauge_name_longer_than_twenty_chars_xx40/Observation_well_with_a_long_name_of_40c/"
        "calsum.csv"})
    EXPECT_EQ(first_difference(read_bytes(golden / kept), read_bytes(kept)), "") << kept;
  EXPECT_FALSE(fs::exists("G01/Well_name_longer_than_20/calsum.csv"));
}

// A well data file with more rows than its gauge data file: one console line names it, the
// gauge gets no rows (its run-control file is not even read), the next gauge goes on.
TEST(CalsumStudy, GaugeWithLargerWellDataFileIsSkippedWithOneConsoleLine) {
  workspace ws("refused_gauge");
  write_single_study(ws, "study.nam");
  ws.write("study.nam",
           crlf({"title", "2", "heading", "G00 G01", "refused", "g00.txt", "g00wells.txt",
                 "g00.ctl", "gauge-1", "g01.txt", "g01wells.txt", "g01.ctl"}));
  ws.write("g00.txt", crlf({"1 1 1", "Date Month Precip W01", "1 1 0.0 1.5"}));
  ws.write("g00wells.txt", crlf({"2 1", "Date Month W01", "1 1 0.0", "2 1 0.0"}));
  testing::internal::CaptureStdout();
  calsum::run("study.nam");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            calrun::well_data_refusal("g00wells.txt", "g00.txt") + "\n");
  EXPECT_EQ(read_bytes("study.csv"), kSingleStudySummary);
  EXPECT_EQ(ws.outputs(), (std::set<std::string>{"study.csv", "G01/W01/calsum.csv"}));
}

// Two gauges of the same name address the same case directories: the later gauge's case
// summary replaces the earlier one, the study summary keeps a row for each.
TEST(CalsumStudy, SameGaugeTwiceKeepsBothRowsAndTheLaterCaseSummary) {
  workspace ws("same_gauge");
  ws.write("twice.nam", crlf({"title", "2", "heading", "G01 G01", "first", "d1.txt", "w1.txt",
                              "base.ctl", "second", "d2.txt", "w2.txt", "base.ctl"}));
  ws.write("d1.txt", crlf({"2 1 1", "Date Month Precip W01", "1 1 0.0 1.5", "2 1 0.0 1.25"}));
  ws.write("w1.txt", crlf({"2 1", "Date Month W01", "1 1 0.0", "2 1 0.0"}));
  ws.write("d2.txt", crlf({"3 1 1", "Date Month Precip W01", "11 2 0.0 7.5", "12 2 0.0 7.25",
                           "13 2 0.0 7.0"}));
  ws.write("w2.txt", crlf({"3 1", "Date Month W01", "11 2 0.0", "12 2 0.0", "13 2 0.0"}));
  ws.write("G01.ctr",
           crlf({" ID   WELLNAME     RUN-CTR", "       1                           W01       1"}));
  ws.write("G01/W01/periods.dat", crlf({"           1", "          11          13"}));
  ws.write("G01/W01/case.rec",
           run_record(count_line("2", 57), "1.000000E+00", "7.500000E-01", "2.500000E-01"));
  ws.write("G01/W01/case.par",
           parameter_file({{"dm00001", "0.1000000000000000"}, {"beta", "4.000000000000000"}}));
  ws.write("G01/W01/case.sen",
           sensitivity_file({{"dm00001", "dm00001", "0.100000", "1.00000", "0.100000"},
                             {"beta", "beta", "4.00000", "0.500000", "2.00000"}}));
  std::vector<std::string> res = {residual_heading()};
  for (const char* n : {"o00001", "o00002", "o00003"})
    res.push_back(wl_res(n, {"7.000000", "7.100000", "-0.1000000", "1.000000", "7.000000",
                             "7.100000", "-0.1000000", "1.000000", "1.000000"}));
  res.push_back(p_res("o00004", {"0.000000", "0.3000000", "-0.3000000", "1.000000", "0.000000",
                                 "0.3000000", "-0.3000000", "1.000000", "1.000000"}));
  ws.write("G01/W01/case.res", crlf_lines(res));
  ws.write("G01/W01/DM.dat", crlf({"  0.1000000    ", "  0.1000000    ", "  0.1000000    "}));
  calsum::run("twice.nam");
  expect_golden(ws, "same_gauge");
}

TEST(CalsumStudy, NoGaugesGivesTheHeaderAlone) {
  workspace ws("no_gauges");
  ws.write("empty.nam", crlf({"title", "0", "heading", "(no gauges)"}));
  calsum::run("empty.nam");
  expect_golden(ws, "no_gauges");
}

// The study summary lands beside the name file, named by the stem; the stem fills the Name
// file field of the case summaries. Only the extension of the last path component goes.
TEST(CalsumStudy, NameFileStemNamesTheStudySummary) {
  struct row {
    const char* given;       // the command-line argument
    const char* name_file;   // where the name file is (relative to the working directory)
    const char* summary;     // where the study summary must appear
    const char* name_field;  // the Name file field of calsum.csv
  };
  const row rows[] = {
      {"study.nam", "study.nam", "study.csv", "study"},
      {"study", "study", "study.csv", "study"},
      {"./study.nam", "study.nam", "study.csv", "./study"},
      {".\\study.nam", "study.nam", "study.csv", ".\\study"},
      {"data.v2/study.nam", "data.v2/study.nam", "data.v2/study.csv", "data.v2/study"},
      {"data.v2\\study.nam", "data.v2/study.nam", "data.v2/study.csv", "data.v2\\study"},
      {"data.v2\\study", "data.v2/study", "data.v2/study.csv", "data.v2\\study"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.given);
    workspace ws("stem");
    write_single_study(ws, r.name_file);
    calsum::run(r.given);
    const std::set<std::string> written = ws.outputs();
    EXPECT_EQ(written, (std::set<std::string>{r.summary, "G01/W01/calsum.csv"}));
    EXPECT_EQ(read_bytes(r.summary), kSingleStudySummary);
    const std::string sum = read_bytes("G01/W01/calsum.csv");
    EXPECT_NE(sum.find("\r\n Name file, Gauge Name, Well Name\r\n " + std::string(r.name_field) +
                       ",G01,W01\r\n"),
              std::string::npos)
        << sum;
  }
}

}  // namespace
}  // namespace calsum_test
