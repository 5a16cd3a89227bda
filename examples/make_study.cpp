// make_study: writes a synthetic study with a known truth (see study_generator.h).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "study_generator.h"

namespace {

const char* const kUsage =
    "usage: make_study [options] DIR\n"
    "Writes a synthetic study into DIR: study.nam, data\\gNN.txt (gauge data), data\\gNNwells.txt\n"
    "(well data), base\\gNN.ctl (base control files) and truth.csv (the DM values and beta every\n"
    "well's levels were computed from, and the periods the driver will find).\n"
    "options:\n"
    "  --seed N              random seed (default 1)\n"
    "  --gauges N            number of gauges (default 2)\n"
    "  --wells N             wells per gauge (default 3)\n"
    "  --years N             calendar years of daily rows (default 1)\n"
    "  --days N              N daily rows instead of whole years\n"
    "  --start YYYY-MM-DD    date of the first row (default 2023-01-01)\n"
    "  --noise SD[,SD...]    noise (m) of the levels; well w takes entry w, cycling (default 0)\n"
    "  --period-weight W[,W...]  weight of the period observations; gauge g takes entry g,\n"
    "                        cycling (default 0: periods weighted zero)\n"
    "  --level-weight W      weight of the water-level observations (default 1)\n"
    "  --min-gap N           least rows from a period's first to its last row (default 5)\n"
    "  --tolerance M         level tolerance (m) of the period detection (default 0.02)\n"
    "  --precip-unit mm|m    unit of Precip (default mm); with m, Precip is in the unit of the\n"
    "                        levels and beta of order 1, near the driver's start value 5\n"
    "  --noise-ar1 PHI       lag-one correlation of the noise, 0 to below 1 (default 0: white)\n"
    "  --fault F[,F...]      spoil the level records; well w takes entry w, cycling. F is one\n"
    "                        of none, datum-shift:M (levels M higher from the middle row on),\n"
    "                        spikes:M:N (N single rows M higher), stuck:N (N rows repeat one\n"
    "                        level), reversed (levels in reverse time order), wrong-gauge\n"
    "                        (levels made from other rain than the gauge's)\n"
    "  --help, --version\n";

[[noreturn]] void usage_error(const std::string& what) {
  std::fprintf(stderr, "make_study: %s\n%s", what.c_str(), kUsage);
  std::exit(2);
}

double to_double(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') usage_error(option + ": not a number: " + text);
  return v;
}

long to_long(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') usage_error(option + ": not an integer: " + text);
  return v;
}

std::vector<double> to_list(const std::string& option, const std::string& text) {
  std::vector<double> list;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) list.push_back(to_double(option, item));
  if (list.empty()) usage_error(option + ": empty list");
  return list;
}

// "datum-shift:2", "spikes:2.5:8", "stuck:457", "reversed", "wrong-gauge", "none".
study_gen::fault to_fault(const std::string& text) {
  std::vector<std::string> part;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ':')) part.push_back(item);
  if (part.empty()) usage_error("--fault: empty entry");
  const std::string& kind = part[0];
  study_gen::fault f;
  const auto want = [&](std::size_t n) {
    if (part.size() != n) usage_error("--fault: " + text + ": wrong number of values");
  };
  if (kind == "none") {
    want(1);
  } else if (kind == "datum-shift") {
    want(2);
    f = {study_gen::fault_kind::datum_shift, to_double("--fault", part[1]), 0};
  } else if (kind == "spikes") {
    want(3);
    f = {study_gen::fault_kind::spikes, to_double("--fault", part[1]),
         static_cast<int>(to_long("--fault", part[2]))};
  } else if (kind == "stuck") {
    want(2);
    f = {study_gen::fault_kind::stuck, 0.0, static_cast<int>(to_long("--fault", part[1]))};
  } else if (kind == "reversed") {
    want(1);
    f.kind = study_gen::fault_kind::reversed;
  } else if (kind == "wrong-gauge") {
    want(1);
    f.kind = study_gen::fault_kind::wrong_gauge;
  } else {
    usage_error("--fault: unknown fault " + kind);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  study_gen::options o;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("make_study (wlcal) %s\n", WLCAL_VERSION);
      return 0;
    }
    if (a.rfind("--", 0) != 0) {
      if (!dir.empty()) usage_error("more than one directory given");
      dir = a;
      continue;
    }
    if (i + 1 >= argc) usage_error(a + " needs a value");
    const std::string v = argv[++i];
    if (a == "--seed") {
      o.seed = static_cast<std::uint64_t>(to_long(a, v));
    } else if (a == "--gauges") {
      o.gauges = static_cast<int>(to_long(a, v));
    } else if (a == "--wells") {
      o.wells = static_cast<int>(to_long(a, v));
    } else if (a == "--years") {
      o.years = static_cast<int>(to_long(a, v));
    } else if (a == "--days") {
      o.days = static_cast<int>(to_long(a, v));
    } else if (a == "--start") {
      if (std::sscanf(v.c_str(), "%d-%d-%d", &o.start_year, &o.start_month, &o.start_day) != 3)
        usage_error("--start: not a date YYYY-MM-DD: " + v);
    } else if (a == "--noise") {
      o.noise = to_list(a, v);
    } else if (a == "--period-weight") {
      o.period_weight = to_list(a, v);
    } else if (a == "--level-weight") {
      o.level_weight = to_double(a, v);
    } else if (a == "--min-gap") {
      o.min_gap = to_double(a, v);
    } else if (a == "--tolerance") {
      o.tol_wl = to_double(a, v);
    } else if (a == "--noise-ar1") {
      o.noise_ar1 = to_double(a, v);
    } else if (a == "--fault") {
      std::stringstream in(v);
      std::string item;
      o.faults.clear();
      while (std::getline(in, item, ',')) o.faults.push_back(to_fault(item));
      if (o.faults.empty()) usage_error("--fault: empty list");
    } else if (a == "--precip-unit") {
      if (v != "mm" && v != "m") usage_error("--precip-unit: mm or m, not " + v);
      o.precip_in_m = v == "m";
    } else {
      usage_error("unknown option " + a);
    }
  }
  if (dir.empty()) usage_error("no directory given");
  try {
    const study_gen::study s = study_gen::generate(o);
    study_gen::write(s, dir);
    std::printf("make_study: wrote %s/study.nam: %zu gauges, %d wells each, %zu rows, ndm %d\n",
                dir.c_str(), s.gauges.size(), o.wells, s.gauges.front().date.size(), s.ndm);
    for (const auto& wt : s.truth)
      std::printf("  %s %s: beta %s, noise %g, period weight %g, %d periods\n", wt.gauge.c_str(),
                  wt.well.c_str(), study_gen::shortest(wt.beta).c_str(), wt.noise, wt.period_weight,
                  wt.nper);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_study: %s\n", e.what());
    return 1;
  }
  return 0;
}
