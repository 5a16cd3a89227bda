// What the driver says on standard error about the small study's wells, and its exit status:
// the progress and summary lines, the programs a calibration needs said missing once, and the
// checks made once per gauge (base control file, decimal comma, ndm). The stand-in estimator
// leaves no result files, so every well it is started on fails; the transcript on standard
// output is the golden tests' business and stays as it is.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "workspace.h"

namespace calrun_test {
namespace {

const fs::path kStudy = data_dir() / "small_study";

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Replaces the first `from` in a file of the workspace by `to`.
void edit(const fs::path& file, const std::string& from, const std::string& to) {
  std::string bytes = read_bytes(file);
  const std::size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << file;
  bytes.replace(at, from.size(), to);
  write_bytes(file, bytes);
}

enum class programs { standin, none, estimator_only };

struct outcome_row {
  const char* name;
  std::function<void(const fs::path&)> prepare;  // may be empty
  programs on_path;
  int status;
  std::vector<std::string> lines;  // whole lines of standard error, in this order
  std::vector<std::string> once;   // texts standard error holds exactly once
  int estimator_starts;            // runs of the stand-in estimator
};
void PrintTo(const outcome_row& row, std::ostream* os) { *os << row.name; }

const std::string kNoRecord = "failed (no run record: the estimator did not start or left none)";

const outcome_row kRows[] = {
    {"ProgressAndSummary",
     {},
     programs::standin,
     1,
     {"[1/5] G01/W01: 4 observations, 3 parameters", "[2/5] G01/W02: 4 observations, 3 parameters",
      "Warning: G02/V2: no period found with min_gap 1 and tol_wl 0.2 (line 2 of base\\g02.ctl); "
      "only its levels are fitted",
      "[5/5] G02/V3: 4 observations, 2 parameters", "[5/5] G02/V3: " + kNoRecord + " in ",
      "5 wells: 5 failed", "  G01/W01: " + kNoRecord, "  G02/V3: " + kNoRecord},
     {},
     5},
    // Switched off and refused wells: not counted as begun, but in the summary.
    {"SwitchedOffAndRefused",
     [](const fs::path& w) {
       write_bytes(
           w / "G01.ctr",
           " ID   WELLNAME     RUN-CTR\r\n       1                           W01       0\r\n"
           "       2                           W02       1\r\n");
       edit(w / "data/g02.txt", "V3", "'V 3'");
       edit(w / "data/g02wells.txt", "V3", "'V 3'");
     },
     programs::standin,
     1,
     {"[1/4] G01/W02: 4 observations, 3 parameters",
      "[4/4] G02/V 3: failed (refused: well name "
      "holds a blank) in 0.0 s",
      "5 wells: 4 failed, 1 switched off", "  G01/W01: switched off (RUN-CTR 0 in G01.ctr)",
      "  G02/V 3: failed (refused: well name holds a blank)"},
     {},
     3},
    {"NoProgramsOnPath",
     {},
     programs::none,
     1,
     {"5 wells: 5 failed", "  G01/W01: failed (pest not found on PATH)"},
     {"pest not found: no program pest in the folders of PATH",
      "wlmod.exe not found: no program wlmod.exe in the folders of PATH"},
     0},
    {"ModelNotOnPath",
     {},
     programs::estimator_only,
     1,
     {"5 wells: 5 failed", "  G02/V3: failed (wlmod.exe not found on PATH)"},
     {"wlmod.exe not found: no program wlmod.exe in the folders of PATH (the model that the "
      "estimator runs); no well is calibrated. Put the folder that holds it on PATH."},
     0},
    // NOPTMAX (base line 8) that is no integer: said once for the gauge, not per well.
    {"BaseControlFaultOncePerGauge",
     [](const fs::path& w) { edit(w / "base/g01.ctl", "   30  0.01", "   3x  0.01"); },
     programs::standin,
     1,
     {"Base control file base\\g01.ctl, line 8: NOPTMAX is \"3x\"; expected an integer - the wells "
      "of gauge G01 are not calibrated",
      "  G01/W01: failed (fault in base control file base\\g01.ctl)"},
     {"NOPTMAX"},
     3},
    {"DecimalComma",
     [](const fs::path& w) {
       edit(w / "base/g01.ctl", "1 0.15", "1 0,15");
       edit(w / "base/g02.ctl", "\n1 0.5", "\n1,0 0.5");
     },
     programs::standin,
     1,
     {"Base control file base\\g01.ctl, line 2: \"0,15\" is read as the two values 0 and 15; "
      "write a decimal point: 0.15"},
     {"base\\g01.ctl, line 2", "base\\g02.ctl, line 13: \"1,0\" is read as the two values 1 and 0"},
     5},
    // Fewer DM values than Month runs: the model would stop at each well's first row past them.
    {"NdmBelowMonthRuns",
     [](const fs::path& w) { edit(w / "data/g01.txt", "3 2 2", "3 2 1"); },
     programs::standin,
     1,
     {"Gauge data file data\\g01.txt: ndm is 1 but its rows have 2 Month runs; write 2 as the "
      "third value of its first line - the wells of gauge G01 are not calibrated",
      "  G01/W02: failed (ndm of data\\g01.txt is not its number of Month runs)"},
     {"ndm is 1"},
     3},
    // More: the wells are calibrated, the DM values past the runs apply to no row.
    {"NdmAboveMonthRuns",
     [](const fs::path& w) { edit(w / "data/g01.txt", "3 2 2", "3 2 3"); },
     programs::standin,
     1,
     {"Gauge data file data\\g01.txt: ndm is 3 but its rows have 2 Month runs; write 2 as the "
      "third value of its first line (DM values past 2 apply to no row)"},
     {"ndm is 3"},
     5},
};

class Outcomes : public testing::TestWithParam<outcome_row> {};

TEST_P(Outcomes, StandardErrorAndExitStatus) {
  const outcome_row& row = GetParam();
  const fs::path work = fresh_workspace(std::string("outcomes-") + row.name);
  copy_tree(kStudy / "input", work);
  if (row.prepare) row.prepare(work);

  run_options options;
  if (row.on_path != programs::standin) {
    options.standin_on_path = false;
    if (row.on_path == programs::estimator_only) {
      const fs::path only = work.parent_path() / "estimator-only";
      fs::create_directories(only);
      fs::copy_file(fs::path(PEST_STANDIN_DIR) / "pest", only / "pest",
                    fs::copy_options::overwrite_existing);
      options.path_dirs = {only.string()};
    }
  }
  const outcome o = run_in(work, CALRUN_EXE, {"study.nam"}, options);
  EXPECT_EQ(o.status, row.status) << o.errors;

  std::size_t from = 0;
  for (const std::string& line : row.lines) {
    const std::size_t at = ("\n" + o.errors).find("\n" + line, from);
    EXPECT_NE(at, std::string::npos) << "line (in order): " << line << "\n" << o.errors;
    if (at != std::string::npos) from = at + line.size();
  }
  for (const std::string& text : row.once)
    EXPECT_EQ(occurrences(o.errors, text), 1u) << text << "\n" << o.errors;
  // No time is left after the last well.
  for (const std::string& line : last_well_lines(o.errors))
    EXPECT_EQ(line.find("; about "), std::string::npos) << line;
  // Nothing of this reaches the transcript.
  EXPECT_EQ(o.console.find("wells:"), std::string::npos) << o.console;
  EXPECT_EQ(o.console.find("] G0"), std::string::npos) << o.console;

  int starts = 0;
  while (fs::exists(work / "pest_seen" / std::to_string(starts + 1))) ++starts;
  EXPECT_EQ(starts, row.estimator_starts);
  // The case files are written whatever becomes of the estimation.
  EXPECT_TRUE(fs::exists(work / "G02/V1/para.tpl"));
}

INSTANTIATE_TEST_SUITE_P(SmallStudy, Outcomes, testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.name); });

// A well the estimator left results for before is judged on this run's files only: the earlier
// run record is removed before the estimator starts.
TEST(Outcomes, EarlierResultsAreNotThisRunsVerdict) {
  const fs::path work = fresh_workspace("outcomes-earlier-results");
  copy_tree(kStudy / "input", work);
  const std::string record =
      "Objective function ----->\r\n\r\n  Sum of squared weighted residuals (ie phi) =  0.0\r\n";
  write_bytes(work / "G01/W01/case.rec", record);
  write_bytes(work / "G01/W01/case.res", "heading\r\n");
  const outcome o = run_in(work, CALRUN_EXE, {"study.nam"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.errors.find("  G01/W01: " + kNoRecord), std::string::npos) << o.errors;
  EXPECT_FALSE(fs::exists(work / "G01/W01/case.rec"));
  EXPECT_FALSE(fs::exists(work / "G01/W01/case.res"));
}

}  // namespace
}  // namespace calrun_test
