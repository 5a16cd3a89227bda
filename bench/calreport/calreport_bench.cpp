// calreport on a study of the size the report is made for: 100 wells (10 gauges of 10 wells)
// with ten years of daily rows (3650), and per case the result files of an estimation: 3300
// periods, 120 DM parameters and beta (so 6950 residual records), a control file with the
// parameters' bounds (a tenth of the DM values on their lower bound), the model input file, a
// run record that echoes every observation as the estimator's does, with twelve iterations, the
// confidence limits, the objective function, the 121 x 121 correlation matrix in blocks of six
// columns and the eigenvalues. Writes the study once, then times whole calreport runs (page,
// table of the wells and the long tables) and reports the median wall time, the bytes read and
// the sizes of the page and the tables.
//
//   calreport_bench [runs] [directory]     (default 5 runs in ./calreport-bench)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "calreport.h"
#include "tidy_tables.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGauges = 10;
constexpr int kWells = 10;
constexpr int kRows = 3650;
constexpr int kPeriods = 3300;
constexpr int kFirstDate = 44927;  // 2023-01-01
constexpr int kIterations = 12;

std::uintmax_t bytes_written = 0;

void write(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
  bytes_written += s.size();
}

std::string numbered(const char* prefix, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%02d", prefix, n);
  return buf;
}

// Calendar months of the rows (Date a day serial from 1899-12-30), and so the month runs.
std::vector<int> months() {
  std::vector<int> m;
  int y = 2023, mon = 1, d = 1;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int t = 0; t < kRows; ++t) {
    m.push_back(mon);
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (++d > kDays[mon - 1] + (mon == 2 && leap ? 1 : 0)) {
      d = 1;
      if (++mon > 12) {
        mon = 1;
        ++y;
      }
    }
  }
  return m;
}

void write_study(const fs::path& dir) {
  std::mt19937 gen(3);
  std::normal_distribution<float> step(0.0f, 0.02f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const std::vector<int> month = months();
  int ndm = 1;
  for (int t = 1; t < kRows; ++t) ndm += month[t] != month[t - 1] ? 1 : 0;
  const int npar = ndm + 1;
  const int nobs = kRows + kPeriods;

  // Built by appending: a literal followed by a temporary string trips GCC 12's restrict warning.
  std::string nam = "bench\r\n";
  nam += std::to_string(kGauges);
  nam += "\r\nGauges:\r\n";
  for (int g = 1; g <= kGauges; ++g) nam += numbered("G", g) + " ";
  nam += "\r\n";
  char buf[512];
  for (int g = 1; g <= kGauges; ++g) {
    const std::string gn = numbered("G", g);
    nam += gn + "\r\n" + gn + ".txt\r\n" + gn + "w.txt\r\n" + gn + ".ctl\r\n";
    std::snprintf(buf, sizeof buf, "%d %d %d\r\nDate Month Precip", kRows, kWells, ndm);
    std::string data = buf;
    std::snprintf(buf, sizeof buf, "%d %d\r\nDate Month", kRows, kWells);
    std::string wells = buf;
    std::string ctr = " ID   WELLNAME     RUN-CTR\r\n";
    for (int w = 1; w <= kWells; ++w) {
      data += ' ';
      data += numbered("W", w);
      wells += ' ';
      wells += numbered("W", w);
      std::snprintf(buf, sizeof buf, "%8d%30s%8d\r\n", w, numbered("W", w).c_str(), 1);
      ctr += buf;
    }
    data += "\r\n";
    wells += "\r\n";
    std::vector<std::vector<float>> level(kWells, std::vector<float>(kRows));
    for (int w = 0; w < kWells; ++w) {
      float l = 5.0f;
      for (int t = 0; t < kRows; ++t)
        level[static_cast<std::size_t>(w)][static_cast<std::size_t>(t)] = l += step(gen);
    }
    std::vector<double> precip(kRows);
    for (int t = 0; t < kRows; ++t) {
      precip[static_cast<std::size_t>(t)] = static_cast<double>(unit(gen) * 10.0f);
      std::snprintf(buf, sizeof buf, "%d %d %.1f", kFirstDate + t,
                    month[static_cast<std::size_t>(t)], precip[static_cast<std::size_t>(t)]);
      data += buf;
      std::snprintf(buf, sizeof buf, "%d %d", kFirstDate + t, month[static_cast<std::size_t>(t)]);
      wells += buf;
      for (int w = 0; w < kWells; ++w) {
        std::snprintf(
            buf, sizeof buf, " %.4f",
            static_cast<double>(level[static_cast<std::size_t>(w)][static_cast<std::size_t>(t)]));
        data += buf;
        wells += " 0.0";
      }
      data += "\r\n";
      wells += "\r\n";
    }
    write(dir / (gn + ".txt"), data);
    write(dir / (gn + "w.txt"), wells);
    write(dir / (gn + ".ctr"), ctr);

    for (int w = 1; w <= kWells; ++w) {
      const fs::path cd = dir / gn / numbered("W", w);
      const std::vector<float>& lv = level[static_cast<std::size_t>(w - 1)];
      std::vector<float> value(static_cast<std::size_t>(npar));
      for (int p = 0; p < npar; ++p)
        value[static_cast<std::size_t>(p)] = p % 10 == 3 ? 0.0f : 0.005f + 0.01f * unit(gen);
      std::string pst = "pcf\r\n* parameter data\r\n";
      for (int p = 0; p < npar; ++p) {
        if (p < ndm)
          std::snprintf(buf, sizeof buf, "%s none relative 0.01 0.0 1.0 %s 1.0 0.0 1\r\n",
                        numbered("DM000", p + 1).c_str(), numbered("DM000", p + 1).c_str());
        else
          std::snprintf(buf, sizeof buf, "beta log factor 5 1.E-10 1.E+3 beta 1. 0. 1\r\n");
        pst += buf;
      }
      pst += "* observation groups\r\nobs_wl\r\nobs_p\r\n";
      write(cd / "case.pst", pst);
      // The model input file as the driver writes it: Date, Month, Precip, Rec, start level.
      std::string input = std::to_string(kRows) + " " + std::to_string(ndm) + "\r\n";
      for (int t = 0; t < kRows; ++t) {
        std::snprintf(buf, sizeof buf, "%12d%12d%15.7E%15.7E%12.6f\r\n", kFirstDate + t,
                      month[static_cast<std::size_t>(t)], precip[static_cast<std::size_t>(t)], 0.0,
                      static_cast<double>(lv[0]));
        input += buf;
      }
      write(cd / "input.dat", input);
      std::string periods = std::to_string(kPeriods);
      periods += "\r\n";
      for (int q = 0; q < kPeriods; ++q) {
        std::snprintf(buf, sizeof buf, "%12d%12d\r\n", kFirstDate + q % 300,
                      kFirstDate + q % 300 + 5 + q / 300);
        periods += buf;
      }
      write(cd / "periods.dat", periods);

      std::string rec = "                 PEST RUN RECORD: CASE case\r\n\r\nCase dimensions:-\r\n";
      std::snprintf(buf, sizeof buf, "%-50s:%5d\r\n", "   Number of adjustable parameters", npar);
      rec += buf;
      rec +=
          "\r\nObservations:-\r\n\r\n   Observation name        Observation       Weight       "
          "Group\r\n";
      for (int o = 1; o <= nobs; ++o) {
        std::snprintf(buf, sizeof buf, "   o%05d               %12.6f     1.000        %s\r\n", o,
                      5.0, o <= kRows ? "obs_wl" : "obs_p");
        rec += buf;
      }
      // The optimisation record: kIterations iterations of two lambda trials each.
      rec += "\r\n                            OPTIMISATION RECORD\r\n\r\n";
      for (int k = 1; k <= kIterations; ++k) {
        const double start = 100.0 / k;
        std::snprintf(buf, sizeof buf,
                      "OPTIMISATION ITERATION NO.        : %d\r\n"
                      "   Model calls so far             : %d\r\n"
                      "   Starting phi for this iteration:  %11.5E\r\n"
                      "   Contribution to phi from observation group \"obs_wl\" =  %11.5E\r\n"
                      "   Contribution to phi from observation group \"obs_p\" =  %11.5E\r\n"
                      "   Jacobian: forward differences, %d model runs\r\n\r\n",
                      k, 1 + (k - 1) * (npar + 2), start, 0.75 * start, 0.25 * start, npar);
        rec += buf;
        for (int l = 0; l < 2; ++l) {
          std::snprintf(buf, sizeof buf,
                        "       Lambda = %10.5G ----->\r\n"
                        "          Phi =  %11.5E  (  %5.3f times starting phi)\r\n\r\n",
                        10.0 / (1 << l), start * (0.6 - 0.1 * l), 0.6 - 0.1 * l);
          rec += buf;
        }
        std::snprintf(buf, sizeof buf, "   Lowest phi this iteration:  %11.5E\r\n\r\n",
                      start * 0.5);
        rec += buf;
      }
      rec +=
          "\r\n                            OPTIMISATION RESULTS\r\n\r\n\r\nParameters "
          "----->\r\n\r\n"
          "Parameter        Estimated         95% percent confidence limits\r\n"
          "                 value             lower limit       upper limit\r\n";
      for (int p = 0; p < npar; ++p) {
        const double v = value[static_cast<std::size_t>(p)];
        std::snprintf(buf, sizeof buf, " %-14s  %-16.6E  %-16.6E  %-16.6E\r\n",
                      p < ndm ? numbered("DM000", p + 1).c_str() : "beta", v, v * 0.9, v * 1.1);
        rec += buf;
      }
      rec += "\r\nObservations ----->\r\n\r\n";
      for (int o = 1; o <= nobs; ++o) {
        std::snprintf(buf, sizeof buf,
                      "o%05d                  %12.6f   %12.6f   %12.6f   1.000      obs\r\n", o,
                      5.0, 5.0, 0.0);
        rec += buf;
      }
      rec += "\r\nObjective function ----->\r\n\r\n";
      std::snprintf(buf, sizeof buf, "%-60s=%12.6E\r\n%-60s=%12.6E\r\n%-60s=%12.6E\r\n",
                    "  Sum of squared weighted residuals (ie phi)", 1.5,
                    "  Contribution to phi from observation group \"obs_wl\"", 1.0,
                    "  Contribution to phi from observation group \"obs_p\"", 0.5);
      rec += buf;
      rec += "\r\nParameter correlation coefficient matrix ----->\r\n\r\n";
      auto pname = [&](int p) { return p < ndm ? numbered("DM000", p + 1) : std::string("beta"); };
      for (int c0 = 0; c0 < npar; c0 += 6) {
        rec += "              ";
        for (int c = c0; c < std::min(npar, c0 + 6); ++c) {
          std::snprintf(buf, sizeof buf, "%12s ", pname(c).c_str());
          rec += buf;
        }
        rec += "\r\n";
        for (int r = 0; r < npar; ++r) {
          std::snprintf(buf, sizeof buf, "%-13s", pname(r).c_str());
          rec += buf;
          for (int c = c0; c < std::min(npar, c0 + 6); ++c) {
            const double v = r == c ? 1.0 : std::sin(0.37 * (r + 1) * (c + 1)) * 0.9;
            std::snprintf(buf, sizeof buf, " %12.4E", v);
            rec += buf;
          }
          rec += "\r\n";
        }
        rec += "\r\n";
      }
      rec += "Eigenvalues ----->\r\n\r\n";
      for (int c0 = 0; c0 < npar; c0 += 6) {
        rec += "             ";
        for (int c = c0; c < std::min(npar, c0 + 6); ++c) {
          std::snprintf(buf, sizeof buf, " %12.4E", 1e-12 * std::pow(1.3, c));
          rec += buf;
        }
        rec += "\r\n";
      }
      rec += "\r\n";
      write(cd / "case.rec", rec);

      std::string par = "  single point\r\n";
      std::string sen =
          " PARAMETER SENSITIVITIES: CASE case\r\n\r\n\r\n"
          "                        COMPLETION OF OPTIMISATION PROCESS\r\n\r\n"
          " Composite sensitivities for all observations ----->\r\n\r\n"
          " Number of observations with non-zero weight =  6950\r\n"
          " Parameter name    Group          Current value    Sensitivity    Rel. Sensitivity\r\n";
      for (int p = 0; p < npar; ++p) {
        const std::string name = p < ndm ? numbered("DM000", p + 1) : "beta";
        const double v = value[static_cast<std::size_t>(p)];
        std::snprintf(buf, sizeof buf, "%14s    %22.16E %16.6f %16.6f\r\n", name.c_str(), v, 1.0,
                      0.0);
        par += buf;
        std::snprintf(buf, sizeof buf, "   %-16s%-14s%14.6E   %14.6E   %14.6E\r\n", name.c_str(),
                      name.c_str(), v, 1.0, v * 2.0);
        sen += buf;
      }
      write(cd / "case.par", par);
      write(cd / "case.sen", sen);

      std::string res =
          " Name                 Group              Measured         Modelled         Residual"
          "           Weight  Weight*Measured  Weight*Modelled  Weight*Residual   Measurement_sd"
          "   Natural_weight\r\n";
      for (int o = 1; o <= nobs; ++o) {
        const double m = o <= kRows ? lv[static_cast<std::size_t>(o - 1)] : 20.0 * unit(gen);
        const double s = m + (o <= kRows ? 0.01 : 1.0) * step(gen) * 5.0;
        std::snprintf(buf, sizeof buf,
                      " o%05d               %-12s %15.7G  %15.7G  %15.7G  %15.7G  %15.7G  %15.7G  "
                      "%15.7G  %15.7G  %15.7G\r\n",
                      o, o <= kRows ? "obs_wl" : "obs_p", m, s, m - s, 1.0, m, s, m - s, 1.0, 1.0);
        res += buf;
      }
      write(cd / "case.res", res);
    }
  }
  write(dir / "bench.nam", nam);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const fs::path dir = fs::absolute(argc > 2 ? argv[2] : "calreport-bench");
  fs::remove_all(dir);
  write_study(dir);
  fs::current_path(dir);
  std::vector<double> seconds;
  std::string page;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    page = calreport::run("bench.nam");
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  const auto size = fs::file_size(page);
  const auto table = fs::file_size("bench-wells.csv");
  std::string tables;
  for (const char* t : calreport::kTidyTables) {
    const std::string name = std::string("bench-") + t + ".csv";
    char line[120];
    std::snprintf(line, sizeof line, "%s %s %.2f MB", tables.empty() ? "" : ";", name.c_str(),
                  static_cast<double>(fs::file_size(name)) / 1e6);
    tables += line;
  }
  std::printf("calreport: %d gauges x %d wells, %d rows, %d periods per case\n", kGauges, kWells,
              kRows, kPeriods);
  std::printf("  study files %.1f MB; page %s %.2f MB; table bench-wells.csv %.1f kB\n",
              static_cast<double>(bytes_written) / 1e6, page.c_str(),
              static_cast<double>(size) / 1e6, static_cast<double>(table) / 1e3);
  std::printf("  long tables:%s\n", tables.c_str());
  std::printf("  median of %d runs: %.3f s (%.1f ms per case); fastest %.3f s, slowest %.3f s\n",
              runs, median, 1000.0 * median / (kGauges * kWells), seconds.front(), seconds.back());
  return median < 5.0 && size < 20u * 1000u * 1000u ? 0 : 1;
}
