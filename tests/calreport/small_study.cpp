#include "small_study.h"

namespace calreport_test {

using calsum_test::crlf;

namespace {

std::string padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// A run record as the estimator lays it out where the report looks: the count in columns 52 to
// 56, the limits table, and the objective function values in columns 62 to 73.
std::string run_record(bool with_objective) {
  std::string rec =
      crlf({"                 PEST RUN RECORD: CASE case",
            "",
            padded("   Number of adjustable parameters", 50) + ":    3",
            "",
            "                            OPTIMISATION RECORD",
            "",
            "",
            "INITIAL CONDITIONS: ",
            "   Sum of squared weighted residuals (ie phi) =  4.00000E+00",
            "",
            "OPTIMISATION ITERATION NO.        : 1",
            "   Model calls so far             : 1",
            "   Starting phi for this iteration:  4.00000E+00",
            "   Contribution to phi from observation group \"obs_wl\" =  3.00000E+00",
            "   Contribution to phi from observation group \"obs_p\" =  1.00000E+00",
            "   Jacobian: forward differences, 3 model runs",
            "",
            "       Lambda =   1.0000     ----->",
            "          Phi =  5.00000E-01  (  0.125 times starting phi)",
            "",
            "       Lambda =  0.50000     ----->",
            "          Phi =  2.50000E-01  (  0.062 times starting phi)",
            "",
            "   Lowest phi this iteration:  2.50000E-01",
            "",
            "OPTIMISATION ITERATION NO.        : 2",
            "   Model calls so far             : 6",
            "   Starting phi for this iteration:  2.50000E-01",
            "   Contribution to phi from observation group \"obs_wl\" =  2.00000E-01",
            "   Contribution to phi from observation group \"obs_p\" =  5.00000E-02",
            "   Jacobian: forward differences, 3 model runs",
            "",
            "       Lambda =  0.25000     ----->",
            "          Phi: no upgrade (normal matrix not positive definite)",
            "",
            "       Lambda =  0.12500     ----->",
            "          Phi =  1.25000E-01  (  0.500 times starting phi)",
            "",
            "   Lowest phi this iteration:  1.25000E-01",
            "",
            "   Optimisation complete: the 3 lowest phi values are within PHIREDSTP (0.01) of "
            "each other",
            "   Total model calls:     11",
            "",
            "                            OPTIMISATION RESULTS",
            "",
            "Parameters ----->",
            "",
            "Parameter        Estimated         95% percent confidence limits",
            "                 value             lower limit       upper limit",
            " DM00001         0.500000          0.400000          0.600000",
            " DM00002         0.250000                na                  na",
            " beta             2.00000           1.50000           2.50000",
            "",
            "Note: confidence limits provide only an indication of parameter uncertainty.",
            ""});
  if (with_objective)
    rec += crlf(
        {"Objective function ----->", "",
         padded("  Sum of squared weighted residuals (ie phi)", 60) + "=1.250000E-01",
         padded("  Contribution to phi from observation group \"obs_wl\"", 60) + "=1.000000E-01",
         padded("  Contribution to phi from observation group \"obs_p\"", 60) + "=2.500000E-02", "",
         "Parameter correlation coefficient matrix ----->", "",
         "                   DM00001      DM00002         beta ",
         "DM00001         1.000      -0.2500       0.9500    ",
         "DM00002       -0.2500        1.000      -0.6000    ",
         "beta           0.9500      -0.6000        1.000    ", "", "", "Eigenvalues ----->", "",
         "              1.0000E-04   2.5000E-02    3.000    ", ""});
  return rec;
}

}  // namespace

void write_calibrated_case(calsum_test::workspace& ws, const std::string& well) {
  const std::string d = "G01/" + well + "/";
  // DM00002 ends on its lower bound.
  ws.write(d + "case.pst",
           crlf({"pcf", "* parameter groups", "DM00001 relative 0.01 0.0 switch 2.0 parabolic",
                 "* parameter data", "DM00001 none relative 0.5 0.0 1.0 DM00001 1.0 0.0 1",
                 "DM00002 none relative 0.3 0.25 1.0 DM00002 1.0 0.0 1",
                 "beta    log factor    5   1.E-10 1.E+3 beta 1. 0. 1", "* observation groups",
                 "obs_wl"}));
  ws.write(d + "periods.dat", crlf({"           1", "        1001        1003"}));
  ws.write(d + "case.rec", run_record(true));
  ws.write(d + "case.par",
           crlf({"  single point", "       DM00001    0.5    1.0    0.0",
                 "       DM00002    0.25   1.0    0.0", "          beta    2.0    1.0    0.0"}));
  ws.write(
      d + "case.sen",
      crlf({" PARAMETER SENSITIVITIES: CASE case", "", "",
            "                        COMPLETION OF OPTIMISATION PROCESS", "",
            " Composite sensitivities for all observations ----->", "",
            " Number of observations with non-zero weight =     4",
            " Parameter name    Group          Current value    Sensitivity    Rel. Sensitivity",
            "   DM00001         DM00001         0.5      1.0     0.25",
            "   DM00002         DM00002         0.25     2.0     0.125",
            "   beta            beta            2.0      3.0     1.5"}));
  ws.write(
      d + "case.res",
      crlf({" Name Group Measured Modelled Residual Weight W*Measured W*Modelled W*Residual Sd Nw",
            " o00001 obs_wl 10.0 10.0 0.0 1.0 10.0 10.0 0.0 1.0 1.0",
            " o00002 obs_wl 12.5 12.25 0.25 1.0 12.5 12.25 0.25 1.0 1.0",
            " o00003 obs_wl 11.25 11.5 -0.25 1.0 11.25 11.5 -0.25 1.0 1.0",
            " o00004 obs_wl 11.0 11.0 0.0 1.0 11.0 11.0 0.0 1.0 1.0",
            " o00005 obs_p 1.5 1.125 0.375 0.0 0.0 0.0 0.0 1.0E+30 0.0"}));
}

void write_small_study(calsum_test::workspace& ws) {
  ws.write("study.nam", crlf({"Small-study", "2", "Gauges:", "G01 G02", "gauge-1", "g01.txt",
                              "g01w.txt", "g01.ctl", "gauge-2", "g02.txt", "g02w.txt", "g02.ctl"}));
  ws.write("g01.txt", crlf({"4 6 2", "Date Month Precip W1 W2 W3 W4 W5 W6",
                            "1001 1 0.0 10.0 4 4 4 4 4", "1002 1 1.5 12.5 4 4 4 4 4",
                            "1003 2 0.0 11.25 4 4 4 4 4", "1004 2 0.5 11.0 4 4 4 4 4"}));
  ws.write("g01w.txt",
           crlf({"4 6", "Date Month W1 W2 W3 W4 W5 W6", "1001 1 0 0 0 0 0 0",
                 "1002 1 0.25 0 0 0 0 0", "1003 2 0.25 0 0 0 0 0", "1004 2 0.25 0 0 0 0 0"}));
  ws.write("G01.ctr", crlf({" ID   WELLNAME     RUN-CTR", " 1 W1 1", " 2 W2 0", " 3 W3 1",
                            " 4 W4 1", " 5 W5 1", " 6 W6 1"}));
  write_calibrated_case(ws, "W1");
  ws.write("G01/W3/case.pst", crlf({"pcf"}));
  ws.write("G01/W4/case.pst", crlf({"pcf"}));
  {
    std::string rec = run_record(false);
    ws.write("G01/W4/case.rec", rec);
  }
  write_calibrated_case(ws, "W5");
  ws.write(
      "G01/W5/case.res",
      crlf({" Name Group Measured Modelled Residual Weight W*Measured W*Modelled W*Residual Sd Nw",
            " o00001 obs_wl 10.0 10.0 0.0 1.0 10.0 10.0 0.0 1.0 1.0",
            " o00002 obs_wl 12.5 12.25 0.25 1.0 12.5 12.25 0.25 1.0 1.0"}));
  write_calibrated_case(ws, "W6");
  ws.remove("G01/W6/periods.dat");
}

}  // namespace calreport_test
