#include "single_study.h"

#include <iterator>

#include "case_files.h"

namespace calsum_test {

void write_single_study(workspace& ws, const std::string& name_file) {
  ws.write(name_file, crlf({"Single-well study", "1", "Gauges:", "G01", "gauge-1", "g01.txt",
                            "g01wells.txt", "g01.ctl"}));
  ws.write("g01.txt", crlf({"2 1 1", "Date Month Precip W01", "1 1 0.0 1.5", "2 1 1.0 1.25"}));
  ws.write("g01wells.txt", crlf({"2 1", "Date Month W01", "1 1 0.0", "2 1 0.05"}));
  ws.write("G01.ctr",
           crlf({" ID   WELLNAME     RUN-CTR", "       1                           W01       1"}));
  ws.write("G01/W01/periods.dat", crlf({"           1", "           1           2"}));
  ws.write("G01/W01/case.rec",
           run_record(count_line("2", 57), "1.500000E+00", "1.000000E+00", "5.000000E-01"));
  ws.write("G01/W01/case.par",
           parameter_file({{"dm00001", "0.5000000000000000"}, {"beta", "2.000000000000000"}}));
  ws.write("G01/W01/case.sen",
           sensitivity_file({{"dm00001", "dm00001", "0.500000", "1.00000", "0.500000"},
                             {"beta", "beta", "2.00000", "0.250000", "0.500000"}}));
  ws.write("G01/W01/case.res",
           crlf({residual_heading(),
                 residual_record("o00001", "obs_wl",
                                 {"1.500000", "1.400000", "0.1000000", "1.000000", "1.500000",
                                  "1.400000", "0.1000000", "1.000000", "1.000000"}),
                 residual_record("o00002", "obs_wl",
                                 {"1.250000", "1.300000", "-5.0000000E-02", "1.000000", "1.250000",
                                  "1.300000", "-5.0000000E-02", "1.000000", "1.000000"}),
                 residual_record("o00003", "obs_p",
                                 {"1.000000", "0.9000000", "0.1000000", "0.5000000", "0.5000000",
                                  "0.4500000", "5.0000001E-02", "2.000000", "0.5000000"})}));
  ws.write("G01/W01/DM.dat", crlf({"  0.1000000    ", "  0.1000000    "}));
}

std::string single_case_summary(std::size_t records) {
  std::string out;
  for (std::size_t i = 0; i < records && i < std::size(kSingleCaseSummary); ++i)
    out += kSingleCaseSummary[i];
  return out;
}

}  // namespace calsum_test
