// The run record, parameter, residual and sensitivity files of a real estimator run
// (tests/fixtures/pest14: six parameters, 122 observations, one observation group), read
// exactly as the estimator wrote them, LF line ends and its own column positions included.
#include <gtest/gtest.h>

#include <cstdio>

#include "calsum.h"
#include "case_files.h"
#include "text_records.h"
#include "workspace.h"

namespace calsum_test {
namespace {

const fs::path kFixtures = fs::path(WLCAL_FIXTURES) / "pest14";

// A gauge of 120 rows whose one well has two periods, so that nrow + nper is the fixture's 122
// observations; the DM and period files are its own.
void write_pest14_case(workspace& ws) {
  ws.write("pest14.nam", crlf({"Real-estimator-files", "1", "Gauges:", "G01", "gauge-1", "g01.txt",
                               "g01wells.txt", "g01.ctl"}));
  std::vector<std::string> gauge = {"120 1 5", "Date Month Precip W01"};
  std::vector<std::string> wells = {"120 1", "Date Month W01"};
  std::vector<std::string> dm;
  char line[96];
  for (int t = 1; t <= 120; ++t) {
    const int month = (t - 1) / 24 + 1;
    std::snprintf(line, sizeof line, "%d %d %.1f %.2f", 1000 + t, month, (t % 7) * 0.5,
                  20.0 + t * 0.01);
    gauge.push_back(line);
    std::snprintf(line, sizeof line, "%d %d %.2f", 1000 + t, month, (t % 3) * 0.01);
    wells.push_back(line);
    std::snprintf(line, sizeof line, "  0.%d000000    ", month);
    dm.push_back(line);
  }
  ws.write("g01.txt", crlf_lines(gauge));
  ws.write("g01wells.txt", crlf_lines(wells));
  ws.write("G01.ctr",
           crlf({" ID   WELLNAME     RUN-CTR", "       1                           W01       1"}));
  ws.write("G01/W01/periods.dat",
           crlf({"           2", "        1001        1060", "        1061        1120"}));
  ws.write("G01/W01/DM.dat", crlf_lines(dm));
  ws.copy(kFixtures / "pestest.rec", "G01/W01/case.rec");
  ws.copy(kFixtures / "pestest.par", "G01/W01/case.par");
  ws.copy(kFixtures / "pestest.res", "G01/W01/case.res");
}

// The sensitivity file is left out: the case goes on without Parameters lines.
TEST(CalsumRealFiles, ReadsCountPhiParametersAndResidualsAsWritten) {
  workspace ws("pest14");
  write_pest14_case(ws);
  calsum::run("pest14.nam");

  // nadj 6 from columns 52 to 57, Phi 5.15E-08 (read with its exponent), Phi_wl and Phi_p from
  // the blank lines that follow, and the six parameter values.
  EXPECT_EQ(read_bytes("pest14.csv"),
            "Gauge,Well,ObsNum,Duration,PeriodNum,Phi,Phi_wl,Phi_p,Parameters \r\n"
            "G01                 ,W01                 ,  122,  120,    2,     0.000,     0.000,"
            "     0.000,   0.12000,   0.06000,   0.10000,   0.10000, 100.00000,  40.00000 \r\n");
  const std::string sum = read_bytes("G01/W01/calsum.csv");
  EXPECT_NE(sum.find("\r\n         122 ,         120 ,           2 ," +
                     records::free_real_field(5.15E-08f) + "\r\n"),
            std::string::npos);
  // The first and the last WL line and both period lines, from the 122 residual records.
  EXPECT_NE(sum.find("\r\n 1001, 1,0.50000,0.01000,0.10000,  20.010,  50.000,   0.000,     "
                     "1.00000,    50.00000,    50.00000,     0.00000 \r\n"),
            std::string::npos);
  EXPECT_NE(sum.find("\r\n 1120, 5,0.50000,0.00000,0.50000,  21.200,   7.054,   0.000,     "
                     "1.00000,     7.05372,     7.05372,     0.00000 \r\n"),
            std::string::npos);
  EXPECT_NE(sum.find("\r\npobs61,  34.935,  34.935,   0.000,     1.00000,    34.93460,    "
                     "34.93456,     0.00004 \r\nnobs61,   6.054,   6.054,   0.000,     1.00000,"
                     "     6.05397,     6.05397,     0.00000 \r\n"),
            std::string::npos);
  expect_golden(ws, "pest14");
}

// The real sensitivity file lists current value and sensitivity only (one observation group):
// its records hold four values, not five, and the program refuses them by name.
TEST(CalsumRealFiles, SensitivityRecordsOfFourValuesStopNamingTheFile) {
  workspace ws("pest14_sen");
  write_pest14_case(ws);
  ws.copy(kFixtures / "pestest.sen", "G01/W01/case.sen");
  std::string message;
  try {
    calsum::run("pest14.nam");
  } catch (const records::stop_error& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("G01\\W01\\case.sen"), std::string::npos) << message;
  EXPECT_NE(message.find("with 4 values where 5 are expected"), std::string::npos) << message;
  // No Parameters line was written.
  const std::string sum = read_bytes("G01/W01/calsum.csv");
  EXPECT_TRUE(sum.ends_with("\r\n Parameter, Current Value, Sensitivity, Rel. Sens\r\n")) << sum;
}

}  // namespace
}  // namespace calsum_test
