// The estimator on one large well: ten years of daily rows (nrow 3650, ndm 120, 121 parameters),
// a case written by calrun from a generated study, calibrated by pest through wlmod with 1 slot
// and with more slots, one after another in fresh copies of the same working directory.
//
//   pest_slots_bench            1 slot, 4 slots (when the machine has 4 or more processors) and
//                               as many slots as the machine has processors
//   pest_slots_bench 1 2 8      the slot counts given
//   pest_slots_bench --numlam -4 1 4
//                               NUMLAM -4 in the case's control file (four lambdas side by side)
//
// Per slot count: wall time, model runs, wall time per run and the speed-up over the first
// count; the result files of every count are compared byte for byte with those of the first.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform.h"
#include "study_generator.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The study, and the case calrun writes for it (with a stand-in pest that returns at once).
fs::path make_case() {
  const fs::path dir = fs::path(BENCH_DIR) / "study";
  fs::remove_all(dir);
  study_gen::options o;
  o.seed = 3;
  o.gauges = 1;
  o.wells = 1;
  o.days = 3650;
  o.noise = {0.005};
  study_gen::write(study_gen::generate(o), dir.string());
  // The driver checks that the model is on PATH before it writes a case.
  std::string cmd = "PATH=" + quoted(STANDIN_DIR) + ":" + quoted(WLMOD_DIR) + ":\"$PATH\" " +
                    quoted(CALRUN_EXE) + " study.nam > calrun.log 2>&1";
  // The stand-in leaves no result files, so calrun reports the well as failed: the case files are
  // what is wanted.
  platform::run_shell(cmd, dir.string());
  if (!fs::exists(dir / "G01" / "W01" / "para.tpl")) {
    std::fprintf(stderr, "calrun failed in %s\n", dir.c_str());
    std::exit(1);
  }
  // calrun removes currentw.lst when it ends; the model needs it while pest runs.
  std::ofstream(dir / "currentw.lst", std::ios::binary) << " G01\r\n W01\r\n";
  return dir;
}

struct outcome {
  double seconds = 0;
  int runs = 0;
  std::vector<std::string> files;  // case.rec, case.par, case.sen, case.res, DM.dat
};

// NUMLAM (the last item of the lambda line, line 6 of the control file) set to `numlam`.
void set_numlam(const fs::path& pst, const std::string& numlam) {
  std::istringstream in(slurp(pst));
  std::string out, line;
  for (int k = 1; std::getline(in, line); ++k) {
    if (k == 6) {
      const auto end = line.find_last_not_of(" \r");
      const auto start = line.find_last_of(" ", end);
      line = line.substr(0, start + 1) + numlam + "\r";
    }
    out += line + "\n";
  }
  std::ofstream(pst, std::ios::binary) << out;
}

outcome calibrate(const fs::path& study, int slots, const std::string& numlam) {
  const fs::path dir = fs::path(BENCH_DIR) / ("slots" + std::to_string(slots));
  fs::remove_all(dir);
  fs::copy(study, dir, fs::copy_options::recursive);
  if (!numlam.empty()) set_numlam(dir / "G01" / "W01" / "case.pst", numlam);
  std::string cmd = "PATH=" + quoted(WLMOD_DIR) + ":\"$PATH\" PEST_SLOTS=" + std::to_string(slots) +
                    " " + quoted(PEST_EXE) + " 'G01\\W01\\case' > pest.log";
  auto t0 = std::chrono::steady_clock::now();
  int status = platform::run_shell(cmd, dir.string());
  auto t1 = std::chrono::steady_clock::now();
  if (status != 0) {
    std::fprintf(stderr, "pest ended with status %d in %s\n", status, dir.c_str());
    std::exit(1);
  }
  outcome r;
  r.seconds = std::chrono::duration<double>(t1 - t0).count();
  std::string log = slurp(dir / "pest.log");
  auto at = log.rfind("total model calls: ");
  if (at != std::string::npos) r.runs = std::atoi(log.c_str() + at + 19);
  for (const char* f : {"case.rec", "case.par", "case.sen", "case.res", "DM.dat"})
    r.files.push_back(slurp(dir / "G01" / "W01" / f));
  if (fs::exists(dir / "G01" / "W01" / "pest_slots"))
    std::fprintf(stderr, "slot directory left behind in %s\n", dir.c_str());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int procs = platform::processor_count();
  std::vector<int> counts;
  std::string numlam;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--numlam" && i + 1 < argc)
      numlam = argv[++i];
    else
      counts.push_back(std::atoi(argv[i]));
  }
  if (counts.empty()) {
    counts.push_back(1);
    if (procs >= 4) counts.push_back(4);
    if (procs != 1 && procs != 4) counts.push_back(procs);
  }
  const fs::path study = make_case();
  std::printf("one well, nrow 3650, ndm 120 (121 parameters); %d processors%s%s\n", procs,
              numlam.empty() ? "" : "; NUMLAM ", numlam.c_str());
  std::printf("%6s %10s %8s %12s %9s  %s\n", "slots", "wall (s)", "runs", "ms per run", "speed-up",
              "result files");
  outcome first;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    outcome r = calibrate(study, counts[i], numlam);
    if (i == 0) first = r;
    bool same = r.files == first.files;
    std::printf("%6d %10.2f %8d %12.2f %9.2f  %s\n", counts[i], r.seconds, r.runs,
                r.runs > 0 ? 1000.0 * r.seconds / r.runs : 0.0, first.seconds / r.seconds,
                i == 0 ? "-"
                : same ? "identical"
                       : "DIFFERENT");
    std::fflush(stdout);
  }
  return 0;
}
