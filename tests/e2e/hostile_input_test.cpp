// Hostile input and faults against the programs as a user starts them: each row sets up a study
// (or an estimator case, or a model case) in a folder of its own, breaks it one way and runs one
// program. The driver runs with the tests' stand-in estimator, which leaves no result files: every
// well that runs is failed, so a driver run that goes on to its end exits with status 1. Expected:
// the exit status, one console line saying what went wrong (naming the file, or the program),
// nothing written outside the study folder (the folder around it is listed, directories included,
// before and after), and no input created by the open that missed it.
//
// Each row's workspace is the scratch directory test-scratch/e2e/hostile/<row> of the build folder,
// kept when the row fails; its console output is in console.txt, beside the folder `root` that
// holds the study.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using wlcal_test::read_bytes;
using wlcal_test::write_bytes;

const fs::path kSmallStudy = fs::path(WLCAL_SOURCE_DIR) / "tests/calrun/small_study/input";
const fs::path kHandCase = fs::path(WLCAL_SOURCE_DIR) / "examples/hand";

// A straight-line model of the estimator's tests: y = a + b x for x = 1, 2, 3, from in.dat.
const char* kControl =
    "pcf\n* control data\nnorestart estimation\n2 3 1 0 1\n1 1 single point 1 0 0\n"
    "1.0 2.0 0.01 0.01 3\n10.0 10.0 0.001\n0.1\n5 0.01 3 3 0.01 3\n1 1 1\n"
    "* parameter groups\ng relative 0.01 0.0 always_2 2.0 parabolic\n* parameter data\n"
    "a none relative 1.0 -100 100 g 1.0 0.0 1\nb none relative 1.0 -100 100 g 1.0 0.0 1\n"
    "* observation groups\nobs\n* observation data\nY1 1.0 obs\ny2 5.0 1.0 obs\n"
    "y3 7.0 1.0 obs\n* model command line\nsh model.sh\n* model input/output\nin.tpl in.dat\n"
    "out.ins out.dat\n* prior information\n";
const char* kLineModel =
    "awk 'NR==1{a=$1} NR==2{b=$1} END{for(x=1;x<=3;x++) printf \"%.7g\\n\", a+b*x}' in.dat > "
    "out.dat\n";

std::string replaced(std::string s, const std::string& what, const std::string& with) {
  const std::size_t at = s.find(what);
  if (at != std::string::npos) s.replace(at, what.size(), with);
  return s;
}

// The estimator case in `dir`: the observation y1 measured `y1`, the model script `model`.
void write_estimator_case(const fs::path& dir, const std::string& y1, const std::string& model) {
  write_bytes(dir / "ex.pst", replaced(kControl, "Y1 1.0", "y1 " + y1 + " 1.0"));
  write_bytes(dir / "in.tpl", "ptf $\n$   a    $\n$   b    $\n");
  write_bytes(dir / "out.ins", "pif @\nl1 !y1!\nl1 !y2!\nl1 !y3!\n");
  write_bytes(dir / "model.sh", model);
}

void copy_study(const fs::path& study) {
  fs::create_directories(study);
  fs::copy(kSmallStudy, study, fs::copy_options::recursive);
}

// Replaces the first line of a study's data file.
void set_counts(const fs::path& file, const std::string& counts) {
  const std::string bytes = read_bytes(file);
  write_bytes(file, counts + bytes.substr(bytes.find('\n')));
}

// Every file and directory under `root` (relative, '/'-separated, directories ending in '/')
// with the bytes of each file; the study folder's own contents left out.
std::map<std::string, std::string> around(const fs::path& root, const fs::path& study) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path() == study) {
      out["study/"] = "";
      it.disable_recursion_pending();
      continue;
    }
    const std::string rel = it->path().lexically_relative(root).generic_string();
    if (it->is_directory() && !it->is_symlink())
      out[rel + "/"] = "";
    else if (it->is_regular_file())
      out[rel] = read_bytes(it->path());
    else
      out[rel] = "<other>";
  }
  return out;
}

enum class program { calrun, calsum, calreport, pest, wlmod };

struct fault_row {
  const char* name;
  program prog;
  std::function<void(const fs::path& study)> setup;
  std::vector<std::string> args;
  int status;
  std::string line;  // a whole console line that must appear
  std::function<void(const fs::path& study, const std::string& console)> check = {};
};
void PrintTo(const fault_row& row, std::ostream* os) { *os << row.name; }

std::string program_path(program p) {
  switch (p) {
    case program::calrun:
      return CALRUN;
    case program::calsum:
      return CALSUM;
    case program::calreport:
      return CALREPORT;
    case program::pest:
      return PEST_DIR "/pest";
    case program::wlmod:
      return WLMOD_DIR "/wlmod";
  }
  return "";
}

void absent(const fs::path& p) { EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p; }

const std::string k70 = std::string(66, 'n') + ".nam";

const fault_row kRows[] = {
    // ---- the driver's inputs ----
    {"NameFileIsADirectory",
     program::calrun,
     [](const fs::path& s) {
       fs::remove(s / "study.nam");
       fs::create_directory(s / "study.nam");
     },
     {"study.nam"},
     1,
     "open failure, file study.nam (is a directory)"},
    {"NameFileMissing",
     program::calrun,
     [](const fs::path&) {},
     {"stdy.nam"},
     1,
     "open failure, file stdy.nam (does not exist)",
     [](const fs::path& s, const std::string&) { absent(s / "stdy.nam"); }},
    {"NameFileArgumentTooLong",
     program::calrun,
     [](const fs::path&) {},
     {k70},
     1,
     "name file name " + k70 + " is longer than 58 characters"},
    {"GaugeDataIsALinkToADevice",
     program::calrun,
     [](const fs::path& s) {
       fs::remove(s / "data/g01.txt");
       fs::create_symlink("/dev/zero", s / "data/g01.txt");
     },
     {"study.nam"},
     1,
     "open failure, file data\\g01.txt (is a character device)"},
    {"WellDataIsAFifo",
     program::calrun,
     [](const fs::path& s) {
       fs::remove(s / "data/g01wells.txt");
       ASSERT_EQ(platform::run_shell("mkfifo data/g01wells.txt", s.string()), 0);
     },
     {"study.nam"},
     1,
     "open failure, file data\\g01wells.txt (is a FIFO)"},
    {"WellDataIsALinkToADevice",
     program::calrun,
     [](const fs::path& s) {
       fs::remove(s / "data/g01wells.txt");
       fs::create_symlink("/dev/zero", s / "data/g01wells.txt");
     },
     {"study.nam"},
     1,
     "open failure, file data\\g01wells.txt (is a character device)"},
    {"BaseControlFileIsAFifo",
     program::calrun,
     [](const fs::path& s) {
       fs::remove(s / "base/g01.ctl");
       ASSERT_EQ(platform::run_shell("mkfifo base/g01.ctl", s.string()), 0);
     },
     {"study.nam"},
     1,
     "open failure, file base\\g01.ctl (is a FIFO)"},
    {"RowCountBeyondTheFile",
     program::calrun,
     [](const fs::path& s) { set_counts(s / "data/g01.txt", "2147483647 2 2"); },
     {"study.nam"},
     1,
     "end-of-file during read, file data\\g01.txt, after record 5"},
    {"WellCountBeyondTheFile",
     program::calrun,
     [](const fs::path& s) { set_counts(s / "data/g01.txt", "3 2147483647 2"); },
     {"study.nam"},
     1,
     "end-of-file during read, file data\\g01.txt, after record 5"},
    {"NoRows",
     program::calrun,
     [](const fs::path& s) { set_counts(s / "data/g01.txt", "0 2 2"); },
     {"study.nam"},
     1,
     "count error, file data\\g01.txt: nrow is 0; expected at least 1"},
    {"NegativeRows",
     program::calrun,
     [](const fs::path& s) { set_counts(s / "data/g01.txt", "-40 2 2"); },
     {"study.nam"},
     1,
     "count error, file data\\g01.txt: nrow is -40; expected at least 1"},
    {"NegativeWellDataRows",
     program::calrun,
     [](const fs::path& s) { set_counts(s / "data/g01wells.txt", "-1 2"); },
     {"study.nam"},
     1,
     "count error, file data\\g01wells.txt: nrow is -1; expected at least 1"},
    {"NegativeGaugeCount",
     program::calrun,
     [](const fs::path& s) {
       write_bytes(s / "study.nam", replaced(read_bytes(s / "study.nam"), "\n2", "\n-3"));
     },
     {"study.nam"},
     1,
     "count error, file study.nam: ngauge is -3; expected at least 0"},
    {"GaugeCountBeyondTheFile",
     program::calrun,
     [](const fs::path& s) {
       write_bytes(s / "study.nam", replaced(read_bytes(s / "study.nam"), "\n2", "\n2147483647"));
     },
     {"study.nam"},
     1,
     "end-of-file during read, file study.nam, after record 12"},
    {"BaseControlFileMissing",
     program::calrun,
     [](const fs::path& s) { fs::remove(s / "base/g01.ctl"); },
     {"study.nam"},
     1,
     "open failure, file base\\g01.ctl (does not exist)",
     [](const fs::path& s, const std::string&) { absent(s / "base/g01.ctl"); }},
    {"EmptyRunControlFile",
     program::calrun,
     [](const fs::path& s) { write_bytes(s / "G01.ctr", ""); },
     {"study.nam"},
     1,
     "Run-control file G01.ctr is empty - written anew with every well switched on",
     [](const fs::path& s, const std::string&) {
       EXPECT_NE(read_bytes(s / "G01.ctr").find("W02       1"), std::string::npos);
       EXPECT_TRUE(fs::exists(s / "G01/W02/case.pst"));
     }},

    // ---- names that would lead out of the study or its folders ----
    {"GaugeNamedDotDot",
     program::calrun,
     [](const fs::path& s) {
       write_bytes(s / "study.nam", replaced(read_bytes(s / "study.nam"), "G01 G02", ".. G02"));
     },
     {"study.nam"},
     1,
     "Gauge .. refused: gauge name is .. - gauge skipped",
     [](const fs::path& s, const std::string&) {
       absent(s / "...ctr");
       EXPECT_TRUE(fs::exists(s / "G02/V3/case.pst"));
     }},
    {"GaugeNameLeadingOutThroughABackslash",
     program::calrun,
     [](const fs::path& s) {
       write_bytes(s / "study.nam",
                   replaced(read_bytes(s / "study.nam"), "G01 G02", "..\\..\\G01 G02"));
     },
     {"study.nam"},
     1,
     "Gauge ..\\..\\G01 refused: gauge name holds a backslash - gauge skipped"},
    {"WellNamedDotDot",
     program::calrun,
     [](const fs::path& s) {
       write_bytes(s / "data/g01.txt", replaced(read_bytes(s / "data/g01.txt"), "W01", ".."));
       write_bytes(s / "data/g01wells.txt",
                   replaced(read_bytes(s / "data/g01wells.txt"), "W01", ".."));
     },
     {"study.nam"},
     1,
     "Gauge G01 well .. refused: well name is ..",
     [](const fs::path& s, const std::string&) {
       absent(s / "case.pst");
       absent(s / "input.dat");
       EXPECT_TRUE(fs::exists(s / "G01/W02/case.pst"));
     }},
    {"WellNamedDot",
     program::calrun,
     [](const fs::path& s) {
       write_bytes(s / "data/g01wells.txt",
                   replaced(read_bytes(s / "data/g01wells.txt"), "W01", "."));
     },
     {"study.nam"},
     1,
     "Gauge G01 well . refused: well name is .",
     [](const fs::path& s, const std::string&) { absent(s / "G01/case.pst"); }},
    // The run goes on past it and ends as usual, currentw.lst removed; nothing is made for it.
    {"WellNameWithABackslash",
     program::calrun,
     [](const fs::path& s) {
       write_bytes(s / "data/g01wells.txt",
                   replaced(read_bytes(s / "data/g01wells.txt"), "W01", "W\\1"));
     },
     {"study.nam"},
     1,
     "Gauge G01 well W\\1 refused: well name holds a backslash",
     [](const fs::path& s, const std::string&) {
       absent(s / "G01/W");
       absent(s / "currentw.lst");
       EXPECT_TRUE(fs::exists(s / "G02/V3/case.pst"));
     }},

    // ---- the post-processor and the report ----
    {"CalsumBeforeCalrun",
     program::calsum,
     [](const fs::path&) {},
     {"study.nam"},
     1,
     "open failure, file G01.ctr (does not exist)",
     [](const fs::path& s, const std::string&) { absent(s / "G01.ctr"); }},
    {"CalsumOnAWellNeverCalibrated",
     program::calsum,
     [](const fs::path& s) {
       write_bytes(s / "G01.ctr", " ID WELLNAME RUN-CTR\r\n 1 W01 1\r\n 2 W02 1\r\n");
       write_bytes(s / "G01/W01/periods.dat", "           0\r\n");
     },
     {"study.nam"},
     1,
     "calsum: well G01\\W01 passed over, no results: not run (no case files)",
     [](const fs::path& s, const std::string& console) {
       absent(s / "G01/W01/case.par");
       absent(s / "G01/W01/case.rec");
       EXPECT_NE(console.find("\ncalsum: well G01\\W02 passed over, no results: not run (no "
                              "case files)\n"),
                 std::string::npos)
           << console;
       EXPECT_EQ(wlcal_test::lines_of(read_bytes(s / "study.csv")).size(), 1u);
     }},
    // The summary of the refused gauge would go into the study's parent.
    {"CalsumGaugeNamedDotDot",
     program::calsum,
     [](const fs::path& s) {
       write_bytes(s / "study.nam", replaced(read_bytes(s / "study.nam"), "G01 G02", ".. G02"));
       write_bytes(s / "...ctr", " ID WELLNAME RUN-CTR\r\n 1 W01 1\r\n 2 W02 1\r\n");
     },
     {"study.nam"},
     1,
     "Gauge .. refused: gauge name is .. - gauge skipped",
     [](const fs::path&, const std::string& console) {
       EXPECT_NE(console.find("open failure, file G02.ctr (does not exist)"), std::string::npos);
     }},
    {"CalsumNegativePeriodCount",
     program::calsum,
     [](const fs::path& s) {
       write_bytes(s / "G01.ctr", " ID WELLNAME RUN-CTR\r\n 1 W01 1\r\n 2 W02 1\r\n");
       write_bytes(s / "G01/W01/periods.dat", "          -5\r\n");
       // The files a summary needs are there, so that periods.dat is read.
       for (const char* f : {"case.par", "DM.dat", "case.res"})
         write_bytes(s / "G01/W01" / f, "x\r\n");
     },
     {"study.nam"},
     1,
     "count error, file G01\\W01\\periods.dat: nper is -5; expected at least 0"},
    {"CalsumWellCountBeyondTheFile",
     program::calsum,
     [](const fs::path& s) { set_counts(s / "data/g01.txt", "3 2147483647 2"); },
     {"study.nam"},
     1,
     "end-of-file during read, file data\\g01.txt, after record 5"},
    {"CalreportWellCountBeyondTheFile",
     program::calreport,
     [](const fs::path& s) { set_counts(s / "data/g01.txt", "3 2147483647 2"); },
     {"study.nam"},
     0,
     "calreport: wrote study.html, study-wells.csv, study-levels.csv, study-periods.csv, "
     "study-parameters.csv and study-iterations.csv",
     [](const fs::path& s, const std::string&) {
       EXPECT_NE(read_bytes(s / "study.html")
                     .find("end-of-file during read, file data\\g01.txt, after record 5"),
                 std::string::npos);
     }},
    {"CalreportControlFileIsAFifo",
     program::calreport,
     [](const fs::path& s) {
       fs::create_directories(s / "G01/W01");
       fs::remove(s / "G01/W01/case.pst");
       ASSERT_EQ(platform::run_shell("mkfifo G01/W01/case.pst", s.string()), 0);
     },
     {"study.nam"},
     0,
     "calreport: wrote study.html, study-wells.csv, study-levels.csv, study-periods.csv, "
     "study-parameters.csv and study-iterations.csv"},

    // ---- the estimator ----
    {"ControlFileIsADirectory",
     program::pest,
     [](const fs::path& s) { fs::create_directory(s / "ex.pst"); },
     {"ex"},
     1,
     "pest: error: ex.pst: the control file is a directory; expected a readable file"},
    {"TemplateIsADirectory",
     program::pest,
     [](const fs::path& s) {
       write_estimator_case(s, "3.0", kLineModel);
       fs::remove(s / "in.tpl");
       fs::create_directory(s / "in.tpl");
     },
     {"ex"},
     1,
     "pest: error: in.tpl: the template file is a directory; expected a readable file"},
    // The fourth run in the working directory (the Jacobian runs in slots of their own) leaves a
    // directory where its output belongs; the best parameters so far are kept in the result files.
    {"ModelOutputBecomesADirectory",
     program::pest,
     [](const fs::path& s) {
       write_estimator_case(s, "3.0",
                            "echo >> runs.txt\n"
                            "if [ $(wc -l < runs.txt) -ge 4 ]; then mkdir out.dat; exit 0; fi\n" +
                                std::string(kLineModel));
     },
     {"ex"},
     3,
     "pest: error: model output file out.dat is a directory (model run 6 (iteration 1, lambda "
     "2.5000E-01); command \"sh model.sh\" ended with status 0)",
     [](const fs::path& s, const std::string&) {
       const std::vector<std::string> par = wlcal_test::lines_of(read_bytes(s / "ex.par"));
       ASSERT_EQ(par.size(), 3u);
       EXPECT_EQ(par[1].substr(0, 14), "             a");
       EXPECT_NE(read_bytes(s / "ex.rec").find("model output file out.dat is a directory"),
                 std::string::npos);
     }},
    {"ObservationBeyondTheSumOfSquares",
     program::pest,
     [](const fs::path& s) { write_estimator_case(s, "1e308", kLineModel); },
     {"ex"},
     3,
     "pest: error: model run (initial run): observation y1 (measured 1e+308, modelled 2, weight "
     "1) makes phi non-finite"},
    {"ModelOutputBeyondTheSumOfSquares",
     program::pest,
     [](const fs::path& s) {
       write_estimator_case(s, "3.0", "printf '1e308\\n5\\n7\\n' > out.dat\n");
     },
     {"ex"},
     3,
     "pest: error: model run (initial run): observation y1 (measured 3, modelled 1e+308, weight "
     "1) makes phi non-finite"},

    // ---- the model ----
    {"ModelInputIsADirectory",
     program::wlmod,
     [](const fs::path& s) {
       fs::copy(kHandCase, s, fs::copy_options::recursive);
       fs::remove(s / "H01/W01/input.dat");
       fs::create_directory(s / "H01/W01/input.dat");
     },
     {},
     1,
     "open failure, file H01\\W01\\input.dat (is a directory)"},
    {"ModelWithoutCurrentWell",
     program::wlmod,
     [](const fs::path&) {},
     {},
     1,
     "open failure, file currentw.lst (does not exist)",
     [](const fs::path& s, const std::string&) { absent(s / "currentw.lst"); }},
};

class Fault : public testing::TestWithParam<fault_row> {};

TEST_P(Fault, OneLineTheExitStatusAndNothingOutside) {
  const fault_row& row = GetParam();
  const fs::path base = wlcal_test::scratch_dir(std::string("e2e/hostile/") + row.name);
  const fs::path root = base / "root", study = root / "study";
  if (row.prog == program::calrun || row.prog == program::calsum ||
      row.prog == program::calreport) {
    copy_study(study);
  } else {
    fs::create_directories(study);
  }
  write_bytes(root / "outside.txt", "the folder around the study\n");
  row.setup(study);
  const std::map<std::string, std::string> before = around(root, study);

  // Two slots, so that the runs made in the working directory are counted the same everywhere.
  std::string command = "PEST_SLOTS=2 PATH='" PEST_STANDIN_DIR ":" WLMOD_DIR ":/usr/bin:/bin' '" +
                        program_path(row.prog) + "'";
  for (const std::string& a : row.args) command += " '" + a + "'";
  command += " > '" + (base / "console.txt").string() + "' 2>&1 < /dev/null";
  const int status = platform::run_shell(command, study.string());
  const std::string console = read_bytes(base / "console.txt");

  EXPECT_EQ(status, row.status) << console;
  EXPECT_NE(("\n" + console).find("\n" + row.line + "\n"), std::string::npos)
      << "expected the line\n  " << row.line << "\nin\n"
      << console;
  const std::map<std::string, std::string> after = around(root, study);
  EXPECT_EQ(before, after) << "something was written outside the study folder";
  if (row.check) row.check(study, console);
}

INSTANTIATE_TEST_SUITE_P(Hostile, Fault, testing::ValuesIn(kRows),
                         [](const auto& r) { return std::string(r.param.name); });

}  // namespace
