// calsum on a study the size users run: gauges of ten wells with ten years of daily rows, and per
// case the result files of an estimation (3300 periods, 121 parameters, so 6950 residual
// records). Writes the study once, then times whole calsum runs and reports the median wall
// time, per run and per case, with the bytes read and written.
//
//   calsum_bench [runs] [directory]     (default 5 runs in ./calsum-bench)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "calsum.h"
#include "text_records.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGauges = 2;
constexpr int kWells = 10;
constexpr int kRows = 3650;
constexpr int kMonths = 120;
constexpr int kPeriods = 3300;

void write(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

std::string real(float v) { return records::free_real_field(v); }

// prefix followed by n, built by appending (a literal + a temporary string trips GCC 12's
// restrict warning).
std::string numbered(const char* prefix, int n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

void write_study(const fs::path& dir) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::string nam = "bench\r\n" + std::to_string(kGauges) + "\r\nGauges:\r\n";
  for (int g = 1; g <= kGauges; ++g) nam += numbered("G", g) + " ";
  nam += "\r\n";
  char buf[256];
  for (int g = 1; g <= kGauges; ++g) {
    const std::string gn = numbered("G", g);
    nam += gn + "\r\n" + gn + ".txt\r\n" + gn + "w.txt\r\n" + gn + ".ctl\r\n";
    std::string data = std::to_string(kRows) + " " + std::to_string(kWells) + " " +
                       std::to_string(kMonths) + "\r\nDate Month Precip";
    std::string wells = std::to_string(kRows) + " " + std::to_string(kWells) + "\r\nDate Month";
    std::string ctr = " ID   WELLNAME     RUN-CTR\r\n";
    for (int w = 1; w <= kWells; ++w) {
      data += numbered(" W", w);
      wells += numbered(" W", w);
      std::snprintf(buf, sizeof buf, "%8d%30s%8d\r\n", w, numbered("W", w).c_str(), 1);
      ctr += buf;
    }
    data += "\r\n";
    wells += "\r\n";
    for (int t = 0; t < kRows; ++t) {
      const int month = t * kMonths / kRows + 1;
      std::snprintf(buf, sizeof buf, "%d %d %.2f", 40000 + t, month, 10.0f * unit(gen));
      data += buf;
      std::snprintf(buf, sizeof buf, "%d %d", 40000 + t, month);
      wells += buf;
      for (int w = 0; w < kWells; ++w) {
        std::snprintf(buf, sizeof buf, " %.3f", 20.0f + unit(gen));
        data += buf;
        std::snprintf(buf, sizeof buf, " %.3f", 0.1f * unit(gen));
        wells += buf;
      }
      data += "\r\n";
      wells += "\r\n";
    }
    write(dir / (gn + ".txt"), data);
    write(dir / (gn + "w.txt"), wells);
    write(dir / (gn + ".ctr"), ctr);

    for (int w = 1; w <= kWells; ++w) {
      const fs::path c = dir / gn / numbered("W", w);
      std::string periods = records::fit(std::to_string(kPeriods), 12) + "\r\n";
      for (int p = 0; p < kPeriods; ++p) {
        std::snprintf(buf, sizeof buf, "%12d%12d\r\n", 40000 + p, 40000 + p + 100);
        periods += buf;
      }
      write(c / "periods.dat", periods);
      std::string rec = "   Number of adjustable parameters                :   121\r\n";
      rec += "Objective function ----->\r\n\r\n";
      for (const char* v : {"1.234567E+01", "1.000000E+01", "2.345670E+00"}) {
        std::snprintf(buf, sizeof buf, "%-60s=%12s\r\n", "  phi", v);
        rec += buf;
      }
      write(c / "case.rec", rec);
      std::string par = "  single point\r\n";
      std::string sen = "  COMPLETION OF OPTIMISATION PROCESS\r\n\r\n x\r\n\r\n y\r\n z\r\n";
      for (int m = 1; m <= kMonths + 1; ++m) {
        std::snprintf(buf, sizeof buf, "%14s  %-24.16g%17s%17s\r\n", "p", 0.01 * m, "1.0", "0.0");
        par += buf;
        std::snprintf(buf, sizeof buf, "   %-16s%-14s%14.6g   %14.6g   %14.6g\r\n", "p", "p",
                      0.01 * m, 1.5, 0.015 * m);
        sen += buf;
      }
      write(c / "case.par", par);
      write(c / "case.sen", sen);
      std::string res = " Name Group Measured\r\n";
      std::string dm;
      for (int n = 1; n <= kRows + kPeriods; ++n) {
        const float m = 20.0f + unit(gen), mod = 20.0f + unit(gen);
        std::snprintf(buf, sizeof buf, " o%05d               obs_wl      ", n);
        res += buf;
        for (float v : {m, mod, m - mod, 1.0f, m, mod, m - mod, 1.0f, 1.0f}) {
          std::snprintf(buf, sizeof buf, "  %15.7g", static_cast<double>(v));
          res += buf;
        }
        res += "\r\n";
        if (n <= kRows) dm += real(0.01f * static_cast<float>(n % kMonths + 1)) + "\r\n";
      }
      write(c / "case.res", res);
      write(c / "DM.dat", dm);
    }
  }
  write(dir / "bench.nam", nam);
}

std::uintmax_t tree_bytes(const fs::path& dir, bool outputs) {
  std::uintmax_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    const bool is_output = name == "calsum.csv" || name == "bench.csv";
    if (is_output == outputs) n += e.file_size();
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::path("calsum-bench");
  fs::remove_all(dir);
  write_study(dir);
  fs::current_path(dir);
  std::vector<double> seconds;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    calsum::run("bench.nam");
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  const int cases = kGauges * kWells;
  std::printf("calsum: %d cases of %d rows and %d periods, %d runs\n", cases, kRows, kPeriods,
              runs);
  std::printf("median %.3f s per run, %.1f ms per case; read %.1f MB, wrote %.1f MB per run\n",
              median, 1000.0 * median / cases, static_cast<double>(tree_bytes(".", false)) / 1e6,
              static_cast<double>(tree_bytes(".", true)) / 1e6);
  return 0;
}
