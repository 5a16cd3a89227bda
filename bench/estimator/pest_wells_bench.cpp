// How close the estimator comes to the least-squares optimum, and at what cost, on generated
// noisy wells of the kinds that are hard for it: ten-year wells (121 parameters) with Precip in
// the unit of the levels, three-year wells with Precip in mm (beta about 0.005 against the
// driver's start 5), and two-year wells. Each study is calibrated by the driver, which runs pest,
// which runs wlmod; the optimum of every well is found independently (tests/estimator/
// well_optimum.h). With a reference estimator (a `pest` built from an earlier version) every
// study is calibrated by both, side by side, with the same driver and model.
//
//   pest_wells_bench [--reference DIR] [--estimator DIR] [--slots N] [--only SET] [--seed N]
//                    [--derivatives] [--rule NAME] [--numlam N] [WORKDIR]
//   --reference DIR: the directory holding the reference `pest`; --estimator DIR: the one
//   holding this estimator's (default: this build's); SET: ten_m, ten_m20, three_mm,
//   three_mm_usual or two_m; --derivatives: JACFILE 1 (wlmod -d) in the base control file;
//   --rule NAME: PEST_LAMBDA_RULE for this estimator only; --numlam N: NUMLAM of the usual
//   lines; WORKDIR default ./pest-wells-bench.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform.h"
#include "study_generator.h"
#include "well_optimum.h"

namespace fs = std::filesystem;

namespace {

struct study_set {
  const char* name;
  const char* words;
  std::vector<std::uint64_t> seeds;
  int wells;
  int years;
  int days;
  double noise;
  double period_weight;
  bool precip_in_m;
  bool usual_lines;  // the usual lambda lines; otherwise the generated base control file
};

const study_set kSets[] = {
    {"ten_m",
     "ten-year wells, Precip in m, noise 0.01 m, weights 1 0.1, usual lines",
     {5},
     5,
     10,
     0,
     0.01,
     0.1,
     true,
     true},
    {"ten_m20",
     "ten-year wells, Precip in m, noise 0.01 m, weights 1 0.1, usual lines, four seeds",
     {5, 7, 11, 13},
     5,
     10,
     0,
     0.01,
     0.1,
     true,
     true},
    {"three_mm",
     "three-year wells, Precip in mm, noise 0.005 m, generated base control file",
     {5, 7, 11},
     4,
     0,
     1095,
     0.005,
     0.0,
     false,
     false},
    {"three_mm_usual",
     "three-year wells, Precip in mm, noise 0.005 m, usual lines",
     {5},
     4,
     0,
     1095,
     0.005,
     0.0,
     false,
     true},
    {"two_m",
     "two-year wells, Precip in m, noise 0.01 m, weights 1 0.1, usual lines",
     {5},
     4,
     2,
     0,
     0.01,
     0.1,
     true,
     true},
};

struct outcome {
  double phi = NAN;
  int runs = -1;
  double seconds = 0.0;
};

// Calibrates the study in `dir` with the pest found in `estimator_dir`; one outcome per well.
std::vector<outcome> calibrate(const fs::path& dir, const study_gen::study& st,
                               const std::string& estimator_dir, const std::string& slots,
                               const std::string& rule) {
  const std::string bin = WLCAL_BINARY_DIR;
  std::string cmd = "PATH='" + estimator_dir + ":" + bin + "/wlmod':\"$PATH\" ";
  if (!slots.empty()) cmd += "PEST_SLOTS=" + slots + " ";
  if (!rule.empty()) cmd += "PEST_LAMBDA_RULE=" + rule + " ";
  cmd += "'" + bin + "/calrun/calrun' study.nam > calrun.log 2>&1";
  const auto t0 = std::chrono::steady_clock::now();
  const int status = platform::run_shell(cmd, dir.string());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (status != 0) std::printf("  (driver status %d in %s)\n", status, dir.c_str());
  std::vector<outcome> out;
  for (const study_gen::well_truth& w : st.truth) {
    const std::string rec = well_optimum::slurp((dir / w.gauge / w.well / "case.rec").string());
    outcome o;
    o.phi = well_optimum::rec_phi(rec);
    o.runs = well_optimum::rec_calls(rec);
    if (o.runs >= 0) ++o.runs;  // and the final run
    o.seconds = seconds / static_cast<double>(st.truth.size());
    out.push_back(o);
  }
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

}  // namespace

int main(int argc, char** argv) {
  std::string reference, slots = "4", only, rule, numlam;
  std::string ours = std::string(WLCAL_BINARY_DIR) + "/estimator";
  bool derivatives = false;
  std::vector<std::uint64_t> seeds;  // in place of each set's own
  fs::path work = "pest-wells-bench";
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--reference" && a + 1 < argc) {
      reference = fs::absolute(argv[++a]).string();
    } else if (arg == "--estimator" && a + 1 < argc) {
      ours = fs::absolute(argv[++a]).string();
    } else if (arg == "--derivatives") {
      derivatives = true;
    } else if (arg == "--rule" && a + 1 < argc) {
      rule = argv[++a];
    } else if (arg == "--numlam" && a + 1 < argc) {
      numlam = argv[++a];
    } else if (arg == "--slots" && a + 1 < argc) {
      slots = argv[++a];
    } else if (arg == "--seed" && a + 1 < argc) {
      seeds = {std::strtoull(argv[++a], nullptr, 10)};
    } else if (arg == "--only" && a + 1 < argc) {
      only = argv[++a];
    } else {
      work = arg;
    }
  }
  work = fs::absolute(work);
  std::printf("final phi over the optimum and model runs per well; PEST_SLOTS %s\n", slots.c_str());
  std::printf("this estimator: %s%s%s\nreference:      %s\n", ours.c_str(),
              rule.empty() ? "" : ", PEST_LAMBDA_RULE ", rule.c_str(),
              reference.empty() ? "(none)" : reference.c_str());
  if (derivatives) std::printf("model derivatives (JACFILE 1, wlmod -d)\n");
  if (!numlam.empty()) std::printf("NUMLAM %s\n", numlam.c_str());
  for (const study_set& set : kSets) {
    if (!only.empty() && only != set.name) continue;
    std::printf("\n%s: %s\n", set.name, set.words);
    std::printf("  %-12s %12s | %10s %7s | %10s %7s\n", "well", "optimum", "phi/opt", "runs",
                "ref phi/opt", "runs");
    std::vector<double> runs_new, runs_ref, worst_new, worst_ref;
    for (std::uint64_t seed : seeds.empty() ? set.seeds : seeds) {
      study_gen::options o;
      o.seed = seed;
      o.gauges = 1;
      o.wells = set.wells;
      o.years = set.years > 0 ? set.years : 1;  // unused when days is set
      o.days = set.days;
      o.noise = {set.noise};
      o.period_weight = {set.period_weight};
      o.precip_in_m = set.precip_in_m;
      const study_gen::study st = study_gen::generate(o);
      std::vector<std::vector<outcome>> results;
      std::vector<fs::path> dirs;
      for (int k = 0; k < (reference.empty() ? 1 : 2); ++k) {
        const fs::path dir =
            work / set.name / ("seed" + std::to_string(seed)) / (k ? "ref" : "new");
        fs::remove_all(dir);
        fs::create_directories(dir);
        study_gen::write(st, dir.string());
        std::vector<std::pair<int, std::string>> lines;
        if (set.usual_lines) lines = well_optimum::kUsualLines;
        if (set.usual_lines && !numlam.empty() && k == 0)
          lines[0].second = "10.0 2.0 0.3 0.03 " + numlam;
        if (derivatives) lines.push_back({4, "    1     1 single point   1   1   0"});
        if (!lines.empty()) well_optimum::replace_lines((dir / "base" / "g01.ctl").string(), lines);
        results.push_back(calibrate(dir, st, k ? reference : ours, slots, k ? "" : rule));
        dirs.push_back(dir);
      }
      for (std::size_t w = 0; w < st.truth.size(); ++w) {
        const study_gen::well_truth& wt = st.truth[w];
        well_optimum::case_problem p;
        const std::string failure = well_optimum::read_case(dirs[0].string(), wt.gauge, wt.well, p);
        if (!failure.empty()) {
          std::printf("  %s/%s: %s\n", wt.gauge.c_str(), wt.well.c_str(), failure.c_str());
          continue;
        }
        const double best = well_optimum::optimum(p, well_optimum::starts_near(wt.dm, wt.beta));
        const outcome& n = results[0][w];
        char label[64];
        std::snprintf(label, sizeof label, "s%llu %s", static_cast<unsigned long long>(seed),
                      wt.well.c_str());
        std::printf("  %-12s %12.6g | %10.6f %7d", label, best, n.phi / best, n.runs);
        runs_new.push_back(n.runs);
        worst_new.push_back(n.phi / best);
        if (results.size() > 1) {
          const outcome& r = results[1][w];
          std::printf(" | %10.6g %7d", r.phi / best, r.runs);
          runs_ref.push_back(r.runs);
          worst_ref.push_back(r.phi / best);
        }
        std::printf("\n");
      }
    }
    std::printf("  median runs %.0f", median(runs_new));
    if (!runs_ref.empty()) std::printf(" (reference %.0f)", median(runs_ref));
    std::printf(", largest phi/opt %.6g",
                worst_new.empty() ? NAN : *std::max_element(worst_new.begin(), worst_new.end()));
    if (!worst_ref.empty())
      std::printf(" (reference %.6g)", *std::max_element(worst_ref.begin(), worst_ref.end()));
    std::printf("\n");
  }
  return 0;
}
