// What one model run costs inside the estimator, against what the model costs started alone, on
// the ten-year case the driver writes (nrow 3650, ndm 120: 121 parameters, about 7100
// observations).
//
//   run_cost_bench [--against BUILD] [--runs N] [--rounds R]
//
// Measured, side by side in one session, for this build and (with --against) the programs of
// another build directory (BUILD/estimator/pest, BUILD/wlmod/wlmod), alternating run by run, as
// wall time and as processor time (user and system, a process's own and its children's):
//   - wlmod started alone on the case, its periods in the driver's order and the same periods
//     shuffled, against a do-nothing process built and linked like wlmod: medians of N starts;
//   - pest with 1 slot: one Jacobian and the statistics (NOPTMAX -1) with forward differences
//     (122 runs) and with central ones (243 runs), medians of R calibrations each; the cost of a
//     run is the difference of the two over the difference of the runs, so the loading and the
//     statistics, the same in both, drop out;
//   - in process, this build only: the steps of a run apart from the model (writing the model
//     input file from the template, deleting the output files, reading out.dat through the
//     instruction file), medians of N.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "control_file.h"
#include "model_run.h"
#include "platform.h"
#include "study_generator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void spill(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "run_cost_bench: %s\n", what.c_str());
  std::exit(1);
}

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Wall time and processor time (user and system, of the process and the children it waited
// for) of one run.
struct run_time {
  double wall = 0, cpu = 0;
};

// `argv` started in `dir` with `env`: wall time from posix_spawn to the end of wait4.
run_time timed_run(const std::vector<std::string>& args, const fs::path& dir, char** env,
                   const char* log = nullptr) {
  std::vector<std::string> owned = args;
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  if (log) posix_spawn_file_actions_addopen(&fa, 1, log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto t0 = clock_type::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), env) != 0)
    fail("cannot start " + args[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  run_time t;
  t.wall = seconds_since(t0);
  t.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(args[0] + " failed in " + dir.string());
  return t;
}

// The driver's ten-year case, written by calrun with a stand-in estimator.
fs::path make_study(const fs::path& root) {
  const fs::path dir = root / "study";
  study_gen::options o;
  o.seed = 3;
  o.gauges = 1;
  o.wells = 1;
  o.days = 3650;
  o.noise = {0.005};
  study_gen::write(study_gen::generate(o), dir.string());
  // The driver checks that the model is on PATH before it writes a case.
  const std::string cmd = "PATH='" + std::string(STANDIN_DIR) + "':'" + WLMOD_DIR +
                          "':\"$PATH\" '" + CALRUN_EXE + "' study.nam > calrun.log 2>&1";
  // The stand-in leaves no result files, so calrun reports the well as failed: the case files are
  // what is wanted.
  platform::run_shell(cmd, dir.string());
  if (!fs::exists(dir / "G01/W01/para.tpl")) fail("calrun wrote no case in " + dir.string());
  // calrun removes currentw.lst when it ends; the model needs it, and para.dat, which the
  // estimator writes from para.tpl.
  spill(dir / "currentw.lst", " G01\r\n W01\r\n");
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  pest::problem cf = pest::read_control_file("G01/W01/case.pst");
  auto files = pest::load_model_files(cf);
  std::vector<double> values;
  for (const auto& p : cf.parameters) values.push_back(p.model_value(p.initial));
  std::string error;
  if (!files->write_inputs(files->write_values(values), "", error)) fail("cannot write " + error);
  fs::current_path(here);
  return dir;
}

fs::path copy_of(const fs::path& study, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(study, to, fs::copy_options::recursive);
  return to;
}

// The same periods in another order (the model values of periods.dat follow it).
void shuffle_periods(const fs::path& dir) {
  std::istringstream in(slurp(dir / "G01/W01/periods.dat"));
  std::string first, line;
  std::getline(in, first);
  std::vector<std::string> records;
  while (std::getline(in, line)) records.push_back(line);
  std::mt19937 gen(11);
  std::shuffle(records.begin(), records.end(), gen);
  std::string out = first + "\n";
  for (const auto& r : records) out += r + "\n";
  spill(dir / "G01/W01/periods.dat", out);
}

// case.pst for one Jacobian and the statistics (NOPTMAX -1) with the given derivatives.
void set_derivatives(const fs::path& dir, const std::string& forcen) {
  std::istringstream in(slurp(dir / "G01/W01/case.pst"));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  std::size_t control = 0;
  while (control < lines.size() && lines[control].rfind("* control data", 0) != 0) ++control;
  std::string& noptmax = lines.at(control + 7);
  const std::size_t b = noptmax.find_first_not_of(' ');
  const std::size_t e = noptmax.find_first_of(" \t\r", b);
  noptmax = noptmax.substr(0, b) + "-1" + (e == std::string::npos ? "" : noptmax.substr(e));
  std::string out;
  for (std::string& l : lines) {
    const auto at = l.find(" switch ");
    if (at != std::string::npos) l.replace(at, 8, " " + forcen + " ");
    out += l + "\n";
  }
  spill(dir / "G01/W01/case.pst", out);
}

struct programs {
  std::string label, pest, wlmod;
  fs::path bin;  // pest and wlmod.exe for PATH
  std::vector<std::string> env_owned;
  std::vector<char*> env;
};

void make_env(programs& p) {
  fs::create_directories(p.bin);
  fs::remove(p.bin / "wlmod.exe");
  fs::create_symlink(p.wlmod, p.bin / "wlmod.exe");
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("PATH=", 0) == 0)
      s = "PATH=" + p.bin.string() + ":" + s.substr(5);
    else if (s.rfind("PEST_SLOTS=", 0) == 0)
      continue;
    p.env_owned.push_back(s);
  }
  p.env_owned.push_back("PEST_SLOTS=1");
  for (auto& s : p.env_owned) p.env.push_back(s.data());
  p.env.push_back(nullptr);
}

int model_calls(const fs::path& log) {
  const std::string s = slurp(log);
  const auto at = s.rfind("total model calls: ");
  return at == std::string::npos ? 0 : std::atoi(s.c_str() + at + 19);
}

double median_of(int n, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) {
    const auto t0 = clock_type::now();
    f();
    t.push_back(seconds_since(t0));
  }
  return median(t);
}

}  // namespace

int main(int argc, char** argv) {
  std::string against;
  int runs = 300, rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--against")
      against = argv[i + 1];
    else if (a == "--runs")
      runs = std::atoi(argv[i + 1]);
    else if (a == "--rounds")
      rounds = std::atoi(argv[i + 1]);
    else
      fail("unknown option " + a);
  }
  const fs::path root = BENCH_DIR;
  fs::remove_all(root);
  fs::create_directories(root);
  const fs::path study = make_study(root);
  const fs::path driver = copy_of(study, root / "driver_order");
  const fs::path shuffled = copy_of(study, root / "shuffled");
  shuffle_periods(shuffled);

  std::vector<programs> versions;
  versions.push_back({"this build", PEST_EXE, WLMOD_EXE, root / "bin_this", {}, {}});
  if (!against.empty())
    versions.push_back({"against",
                        fs::absolute(against + "/estimator/pest").string(),
                        fs::absolute(against + "/wlmod/wlmod").string(),
                        root / "bin_against",
                        {},
                        {}});
  for (auto& v : versions) {
    make_env(v);
    if (!fs::exists(v.pest) || !fs::exists(v.wlmod)) fail("no pest or wlmod for " + v.label);
  }

  // wlmod alone and the do-nothing process, alternately.
  const std::size_t nv = versions.size();
  std::vector<std::vector<run_time>> t_driver(nv), t_shuffled(nv);
  std::vector<run_time> t_noop;
  for (int i = -20; i < runs; ++i) {
    for (std::size_t k = 0; k < nv; ++k) {
      const run_time a = timed_run({versions[k].wlmod}, driver, versions[k].env.data());
      const run_time b = timed_run({versions[k].wlmod}, shuffled, versions[k].env.data());
      if (i >= 0) t_driver[k].push_back(a), t_shuffled[k].push_back(b);
    }
    const run_time n = timed_run({NOOP_EXE}, driver, environ);
    if (i >= 0) t_noop.push_back(n);
  }
  // The outputs of every version agree byte for byte.
  for (std::size_t k = 0; k < nv; ++k) {
    for (const fs::path& d : {driver, shuffled}) {
      const fs::path out = root / ("out_" + std::to_string(k) + "_" + d.filename().string());
      timed_run({versions[k].wlmod}, d, versions[k].env.data());
      fs::copy_file(d / "G01/W01/out.dat", out, fs::copy_options::overwrite_existing);
      if (k > 0 && slurp(out) != slurp(root / ("out_0_" + d.filename().string())))
        fail("out.dat differs between the builds in " + d.string());
    }
  }

  // pest with 1 slot: forward and central Jacobian.
  std::vector<fs::path> fwd(nv), cen(nv);
  for (std::size_t k = 0; k < nv; ++k) {
    fwd[k] = copy_of(study, root / ("forward_" + std::to_string(k)));
    cen[k] = copy_of(study, root / ("central_" + std::to_string(k)));
    set_derivatives(fwd[k], "always_2");
    set_derivatives(cen[k], "always_3");
  }
  std::vector<std::vector<run_time>> t_fwd(nv), t_cen(nv);
  std::vector<int> runs_fwd(nv), runs_cen(nv);
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t k = 0; k < nv; ++k) {
      const std::string& pest = versions[k].pest;
      t_fwd[k].push_back(timed_run({pest, "G01\\W01\\case"}, fwd[k], versions[k].env.data(),
                                   (fwd[k] / "pest.log").c_str()));
      t_cen[k].push_back(timed_run({pest, "G01\\W01\\case"}, cen[k], versions[k].env.data(),
                                   (cen[k] / "pest.log").c_str()));
      runs_fwd[k] = model_calls(fwd[k] / "pest.log");
      runs_cen[k] = model_calls(cen[k] / "pest.log");
    }
  }
  for (std::size_t k = 1; k < nv; ++k)
    for (const char* f : {"case.rec", "case.par", "case.sen", "case.res"})
      if (slurp(cen[k] / "G01/W01" / f) != slurp(cen[0] / "G01/W01" / f))
        std::printf("note: %s differs between the builds\n", f);

  std::printf(
      "case: nrow 3650, ndm 120 (121 parameters), written by calrun; medians of %d starts "
      "and %d calibrations\n",
      runs, rounds);
  // The wall times, then the processor times (which the machine's other load moves less).
  for (const bool cpu : {false, true}) {
    auto med = [cpu](const std::vector<run_time>& v) {
      std::vector<double> x;
      for (const run_time& t : v) x.push_back(cpu ? t.cpu : t.wall);
      return median(x);
    };
    const double noop = med(t_noop);
    std::printf("%s: do-nothing process %.3f ms\n", cpu ? "processor time" : "wall time",
                noop * 1e3);
    std::printf("%-12s %12s %7s %12s %7s %13s %14s %9s\n", "", "wlmod driver", "ratio",
                "wlmod shuff.", "ratio", "run in pest", "pest / wlmod", "runs");
    for (std::size_t k = 0; k < nv; ++k) {
      const double d = med(t_driver[k]), s = med(t_shuffled[k]);
      const double per_run =
          (med(t_cen[k]) - med(t_fwd[k])) / static_cast<double>(runs_cen[k] - runs_fwd[k]);
      std::printf("%-12s %9.3f ms %7.2f %9.3f ms %7.2f %10.3f ms %14.2f %4d/%d\n",
                  versions[k].label.c_str(), d * 1e3, d / noop, s * 1e3, s / noop, per_run * 1e3,
                  per_run / d, runs_fwd[k], runs_cen[k]);
    }
  }

  // In process (this build): the file steps of a run apart from the model.
  {
    const fs::path dir = driver;
    fs::current_path(dir);
    pest::problem cf = pest::read_control_file("G01/W01/case.pst");
    auto files = pest::load_model_files(cf);
    std::vector<double> values;
    for (const auto& p : cf.parameters) values.push_back(p.model_value(p.initial));
    timed_run({WLMOD_EXE}, dir, environ);
    const std::string out = slurp("G01/W01/out.dat");
    std::vector<double> obs(cf.observations.size());
    std::string error;
    const int inner = std::max(50, runs / 2);
    pest::written_parameters w;
    const double texts = median_of(inner, [&] { w = files->write_values(values); });
    const double write = median_of(inner, [&] {
      if (!files->write_inputs(w, "", error)) fail("cannot write " + error);
    });
    std::vector<double> dels;
    for (int i = 0; i < inner; ++i) {
      spill("G01/W01/out.dat", out);
      const auto t0 = clock_type::now();
      files->delete_outputs("");
      dels.push_back(seconds_since(t0));
    }
    const double del = median(dels);
    spill("G01/W01/out.dat", out);
    std::string output_memory;
    const double read = median_of(inner, [&] {
      if (files->read_outputs("", obs, error, output_memory) !=
          pest::model_files::read_outcome::read)
        fail("cannot read out.dat: " + error);
    });
    // Whole model runs as the estimator makes them (files, process, output), one at a time in
    // the working directory, without the estimation around them.
    ::setenv("PEST_SLOTS", "1", 1);
    ::setenv("PATH", (versions[0].bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
    auto runner = pest::make_model_runner(cf, files);
    const double whole = median_of(inner, [&] {
      const auto r = runner->run_batch({{values, 1, "bench"}});
      if (!r[0].ok) fail(r[0].error);
    });
    std::printf("in process, this build: one model run through the runner %.3f ms\n", whole * 1e3);
    std::printf(
        "in process, this build (median of %d): parameter texts %.3f ms, model input file "
        "written %.3f ms, output files deleted %.3f ms, out.dat read through the instructions "
        "%.3f ms (%zu observations)\n",
        inner, texts * 1e3, write * 1e3, del * 1e3, read * 1e3, cf.observations.size());
  }
  return 0;
}
