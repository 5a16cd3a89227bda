// calrun --check: the dry run on a sound study (the summary alone, exit status 0), on the real
// wells, and on studies with each fault a user's files can hold (its line, exit status 1); no
// file is written in any of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "study_generator.h"
#include "workspace.h"

namespace {

using namespace calrun_test;

// A generated study of two gauges of three wells, a year of daily rows.
study_gen::options sound_options() {
  study_gen::options o;
  o.seed = 4;
  o.gauges = 2;
  o.wells = 3;
  o.noise = {0.0, 0.01, 0.03};
  o.period_weight = {0.0, 0.001};
  return o;
}

fs::path generated(const std::string& name, const study_gen::options& o) {
  const fs::path work = fresh_workspace(name);
  study_gen::write(study_gen::generate(o), work.string());
  return work;
}

// Replaces line `n` (from 1) of the file with `text`; the file's CR LF line ends stay.
void replace_line(const fs::path& file, int n, const std::string& text) {
  std::vector<std::string> lines = wlcal_test::lines_of(read_bytes(file));
  lines.at(static_cast<std::size_t>(n - 1)) = text;
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  write_bytes(file, out);
}

TEST(Check, SoundStudyGivesTheSummaryAlone) {
  const fs::path work = generated("check-sound", sound_options());
  const auto before = tree(work);
  const outcome o = run_in(work, CALRUN_EXE, {"--check", "study.nam"});
  EXPECT_EQ(o.status, 0) << o.console;
  EXPECT_EQ(o.console, "study.nam: 2 gauges, 6 wells checked: no fault found\n");
  EXPECT_EQ(o.errors, "");
  EXPECT_EQ(compare_trees(before, tree(work)), "");
}

TEST(Check, RealWellsGiveTheSummaryAlone) {
  const fs::path work = fresh_workspace("check-real");
  copy_tree(fs::path(WLCAL_FIXTURES) / "real-wells", work);
  const auto before = tree(work);
  const outcome o = run_in(work, CALRUN_EXE, {"--check", "study.nam"});
  EXPECT_EQ(o.status, 0) << o.console;
  EXPECT_EQ(o.console, "study.nam: 9 gauges, 9 wells checked: no fault found\n");
  EXPECT_EQ(compare_trees(before, tree(work)), "");
}

TEST(Check, RealWellsWholeGiveTheSummaryAlone) {
  const fs::path work = fresh_workspace("check-real-whole");
  copy_tree(fs::path(WLCAL_FIXTURES) / "real-wells-whole", work);
  const outcome o = run_in(work, CALRUN_EXE, {"--check", "study.nam"});
  EXPECT_EQ(o.status, 0) << o.console;
  EXPECT_EQ(o.console, "study.nam: 2 gauges, 2 wells checked: no fault found\n");
}

struct fault_row {
  const char* name;
  std::function<study_gen::options()> options;  // the study
  std::function<void(const fs::path&)> spoil;   // then this, on its files
  std::vector<std::string> lines;               // the lines before the summary, in order
  const char* summary;
};
void PrintTo(const fault_row& row, std::ostream* os) { *os << row.name; }

study_gen::options spoilt_records() {
  study_gen::options o = sound_options();
  o.gauges = 1;
  o.wells = 4;
  o.noise = {0.01};
  o.faults = {{study_gen::fault_kind::datum_shift, -2.0, 0},
              {study_gen::fault_kind::spikes, 2.5, 8},
              {study_gen::fault_kind::stuck, 0.0, 90},
              {}};
  return o;
}

const fault_row kFaults[] = {
    {"SpoiltRecords",
     spoilt_records,
     [](const fs::path&) {},
     {"G01/W01: level drops by 1.91 m on 2023-07-02 with no rain to explain it (a datum shift?)",
      "G01/W02: 8 isolated levels beyond 20 robust spreads, largest 2.55 m on 2023-11-15 (spikes?)",
      "G01/W03: level constant for 90 days from 2023-05-27 (logger stuck?)"},
     "study.nam: 1 gauge, 4 wells checked: 3 faults"},
    {"MissingGaugeDataFile",
     sound_options,
     [](const fs::path& w) { fs::remove(w / "data" / "g02.txt"); },
     {"open failure, file data\\g02.txt (does not exist)"},
     "study.nam: 2 gauges, 3 wells checked: 1 fault"},
    {"DecimalComma",
     sound_options,
     [](const fs::path& w) { replace_line(w / "base" / "g01.ctl", 2, "  5  0,02"); },
     {"Base control file base\\g01.ctl, line 2: \"0,02\" is read as the two values 0 and 02; "
      "write a decimal point: 0.02"},
     "study.nam: 2 gauges, 6 wells checked: 1 fault"},
    {"NoptmaxNotAnInteger",
     sound_options,
     [](const fs::path& w) {
       replace_line(w / "base" / "g02.ctl", 8, "   3x  0.005    4     4  0.001    4");
     },
     {"Base control file base\\g02.ctl, line 8: NOPTMAX is \"3x\"; expected an integer"},
     "study.nam: 2 gauges, 6 wells checked: 1 fault"},
    {"NdmNotTheMonthRuns",
     sound_options,
     [](const fs::path& w) { replace_line(w / "data" / "g01.txt", 1, "   365     3    11"); },
     {"Gauge data file data\\g01.txt: ndm is 11 but its rows have 12 Month runs; write 12 as the "
      "third value of its first line"},
     "study.nam: 2 gauges, 6 wells checked: 1 fault"},
    {"WellNameTheInterpreterReads",
     sound_options,
     [](const fs::path& w) {
       write_bytes(w / "G01.ctr",
                   " ID   WELLNAME     RUN-CTR\r\n"
                   "       1                           W&1       1\r\n"
                   "       2                           W02       0\r\n"
                   "       3                           W03       1\r\n");
     },
     {"G01/W&1: refused: the case path holds one of & | < > ^ % \""},
     "study.nam: 2 gauges, 5 wells checked: 1 fault"},
    {"MissingNameFile",
     sound_options,
     [](const fs::path& w) { fs::remove(w / "study.nam"); },
     {"open failure, file study.nam (does not exist)"},
     "study.nam: 0 gauges, 0 wells checked: 1 fault"},
};

class CheckFaults : public testing::TestWithParam<fault_row> {};

TEST_P(CheckFaults, EachHasItsLine) {
  const fault_row& row = GetParam();
  const fs::path work = generated(std::string("check-") + row.name, row.options());
  row.spoil(work);
  const auto before = tree(work);
  const outcome o = run_in(work, CALRUN_EXE, {"--check", "study.nam"});
  EXPECT_EQ(o.status, 1);
  std::string expected;
  for (const std::string& l : row.lines) expected += l + "\n";
  EXPECT_EQ(o.console, expected + row.summary + "\n");
  // A dry run: nothing is written, not even a run-control file or the study's lock.
  EXPECT_EQ(compare_trees(before, tree(work)), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, CheckFaults, testing::ValuesIn(kFaults),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
