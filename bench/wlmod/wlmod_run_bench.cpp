// wlmod as the estimator sees it: one whole process per trial run. Generates a large, realistic
// case (ten years of daily rows, 120 month runs, the periods of a small min_gap), then starts
// wlmod and a do-nothing process built and linked the same way, alternately, and reports the
// median wall time of each and their ratio. It also times the phases of a run in process, to show
// where the time goes.
//
//   wlmod_run_bench [runs] [directory]     (runs of each program, default 400)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "text_records.h"
#include "wlmod.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr std::int32_t kRows = 3650;   // ten years of days
constexpr std::int32_t kMonths = 120;  // one DM value per month run
constexpr std::int32_t kPeriods = 3300;
constexpr std::int32_t kMaxLength = 460;  // period lengths spread evenly up to this many days

// Writes the case G01\W01 under the working directory, as the driver and the estimator would.
std::int64_t write_case() {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::exponential_distribution<float> rain(0.125f);
  fs::create_directories("G01/W01");
  {
    records::text_file f = records::open_text("currentw.lst", records::open_mode::replace);
    const std::string g = records::fit("G01", records::kName100);
    const std::string w = records::fit("W01", records::kName100);
    records::write_free(f, {std::string_view(g), std::string_view(w)});
  }
  {
    records::text_file f =
        records::open_text("G01\\W01\\case.pst", records::open_mode::keep_or_create);
    const records::layout plain("(A)");
    records::write_fixed(f, plain, {std::string_view("pcf")});
    records::write_fixed(f, plain, {std::string_view("* control data")});
    records::write_free(f, {std::string_view("restart  estimation")});
    records::write_free(f, {kMonths + 1, kRows + kPeriods, kMonths + 1,
                            std::string_view("           0           2")});
    // The rest of a driver's control file, of its real size, which the model does not read:
    // one line per parameter group, parameter and observation.
    const std::string group_line = " DM00001    relative 0.01  0.0  switch  2.0 parabolic";
    const std::string param_line = " DM00001  none relative 0.02 0 1  DM00001   1.\t0.\t1";
    for (std::int32_t m = 0; m <= kMonths; ++m) records::write_fixed(f, plain, {group_line});
    for (std::int32_t m = 0; m <= kMonths; ++m) records::write_fixed(f, plain, {param_line});
    for (std::int32_t n = 0; n < kRows + kPeriods; ++n)
      records::write_free(
          f, {std::string_view("o00001    "), 45.23f, 1.0f, std::string_view(" obs_wl")});
  }
  {
    // As the estimator writes para.dat from para.tpl: 11-character DM fields, an 8-character beta.
    std::FILE* f = std::fopen("G01/W01/para.dat", "wb");
    for (std::int32_t m = 0; m < kMonths; ++m)
      std::fprintf(f, "%11.4E\r\n", static_cast<double>(0.02f + 0.05f * unit(gen)));
    std::fprintf(f, "%8.5f\r\n", 4.73125);
    std::fclose(f);
  }
  std::vector<float> level(kRows);
  {
    records::text_file f =
        records::open_text("G01\\W01\\input.dat", records::open_mode::keep_or_create);
    records::write_free(f, {kRows, kMonths});
    float lev = 45.23f;
    for (std::int32_t t = 0; t < kRows; ++t) {
      const std::int32_t month = (t * kMonths / kRows) % 12 + 1;
      const float precip = unit(gen) < 0.7f ? 0.0f : rain(gen);
      const float rec = 0.01f + 0.04f * unit(gen);
      lev += 0.01f * precip - 0.02f + 0.01f * (unit(gen) - 0.5f);
      level[static_cast<std::size_t>(t)] = lev;
      records::write_free(f, {40000 + t, month, precip, rec, lev});
    }
  }
  struct period {
    std::int32_t start, end;
  };
  std::vector<period> periods;
  std::int64_t terms = 0;
  for (std::int32_t i = 0; i < kPeriods; ++i) {
    const std::int32_t last =
        std::min(kRows - 1, i + static_cast<std::int32_t>(gen() % (kMaxLength + 1)));
    periods.push_back({40000 + i, 40000 + last});
    terms += last - i + 1;
  }
  std::stable_sort(periods.begin(), periods.end(), [](const period& a, const period& b) {
    return a.end - a.start < b.end - b.start;
  });
  {
    records::text_file f =
        records::open_text("G01\\W01\\periods.dat", records::open_mode::keep_or_create);
    records::write_free(f, {kPeriods});
    for (const period& p : periods) records::write_free(f, {p.start, p.end});
  }
  return terms;
}

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Wall time of one start-to-end run of `exe` in the working directory.
double run_process(const char* exe) {
  char* argv[] = {const_cast<char*>(exe), nullptr};
  const auto t0 = clock_type::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, exe, nullptr, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", exe);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = seconds_since(t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", exe);
    std::exit(1);
  }
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double median_of(int runs, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = clock_type::now();
    f();
    t.push_back(seconds_since(t0));
  }
  return median(t);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 400;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "wlmod_run_bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::current_path(dir);
  const std::int64_t terms = write_case();
  std::printf("case: nrow %d, ndm %d, nper %d, %lld period terms (%.0f rows per period)\n", kRows,
              kMonths, kPeriods, static_cast<long long>(terms),
              static_cast<double>(terms) / kPeriods);

  // Warm the file cache and the executables, then alternate so both see the same machine state.
  for (int i = 0; i < 20; ++i) {
    run_process(WLMOD_EXE);
    run_process(NOOP_EXE);
  }
  std::vector<double> model, noop;
  for (int i = 0; i < runs; ++i) {
    model.push_back(run_process(WLMOD_EXE));
    noop.push_back(run_process(NOOP_EXE));
  }
  const double m = median(model);
  const double n = median(noop);
  std::printf("median wall time of %d runs: wlmod %.3f ms, do-nothing %.3f ms, ratio %.2f\n", runs,
              m * 1e3, n * 1e3, m / n);

  // In process: where a run's time goes.
  const int inner = 50;
  wlmod::case_data c;
  const double read = median_of(inner, [&] { c = wlmod::read_inputs(); });
  const double compute = median_of(inner, [&] { (void)wlmod::compute(c); });
  std::vector<float> dm_step;
  for (const std::int32_t g : c.group) dm_step.push_back(c.dm[static_cast<std::size_t>(g - 1)]);
  const std::vector<double> t = wlmod::period_terms(dm_step, c.Rec, c.beta);
  const wlmod::period_lookup rows = wlmod::locate_periods(c, "periods.dat");
  const double sums = median_of(inner, [&] { (void)wlmod::period_sums(t, rows.rows); });
  const double portable = median_of(
      inner, [&] { (void)wlmod::period_sums(t, rows.rows, wlmod::sum_kernel::portable); });
  const double whole = median_of(inner, [&] { wlmod::run(); });
  std::printf(
      "in process, warm (median of %d): read inputs %.3f ms, compute %.3f ms (period sums %.3f ms; "
      "%.3f ms without vector instructions), whole run %.3f ms, so writing the outputs about "
      "%.3f ms\n",
      inner, read * 1e3, compute * 1e3, sums * 1e3, portable * 1e3, whole * 1e3,
      (whole - read - compute) * 1e3);
  return 0;
}
