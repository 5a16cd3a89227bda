// The driver on variants of the small study: input faults that stop the run (exit status 1, a
// console message naming the file) and cases or gauges that are refused with one console line
// while the run goes on. Each row changes a few input files of the study. The stand-in estimator
// leaves no results, so a run that starts it on any well ends with exit status 1 (that well
// failed); so does a refused well.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "workspace.h"

namespace calrun_test {
namespace {

const fs::path kStudy = data_dir() / "small_study";

// A gauge data file and its well data file of three rows for the given well-name values (written
// into the files as they stand, so they may be quoted).
void write_gauge(const fs::path& work, const std::vector<std::string>& names) {
  std::ostringstream gauge, wells;
  gauge << "3 " << names.size() << " 2\nDate Month Precip";
  wells << "3 " << names.size() << "\nDate Month";
  for (const auto& n : names) {
    gauge << ' ' << n;
    wells << ' ' << n;
  }
  for (int t = 0; t < 3; ++t) {
    gauge << '\n' << 1001 + t << " 1 0.5";
    wells << '\n' << 1001 + t << " 1";
    for (std::size_t w = 0; w < names.size(); ++w) {
      gauge << (t == 1 ? " 10.1" : " 10.0");
      wells << " 0";
    }
  }
  gauge << '\n';
  wells << '\n';
  write_bytes(work / "data/g01.txt", gauge.str());
  write_bytes(work / "data/g01wells.txt", wells.str());
}

// Lines 3 to 13 of G01's base control file.
const std::string kBase01Tail =
    "* control data\r\n    1     1 single point   1   0   0\r\n  5.0   2.0   0.3  0.03    10\r\n"
    "  3.0   3.0 0.001  0\r\n  0.1\r\n   30  0.01     3     3  0.01     3\r\n    1     1     1\r\n"
    "DM settings:\r\nnone relative 0.5 0.0 10.0\r\nweights:\r\n1.0 2.0\r\n";

// Gauge G01 with 99999 rows of one well and a constant level. With min_gap 1 every row but the
// last two starts a period (too many observations); with min_gap 99998 no row can start one, which
// leaves 99999 observations, the most the names allow.
void write_long_gauge(const fs::path& work, bool with_periods) {
  if (!with_periods) write_bytes(work / "base/g01.ctl", "Base\r\n99998 0.15\r\n" + kBase01Tail);
  std::string gauge = "99999 1 1\nDate Month Precip W01\n";
  std::string wells = "99999 1\nDate Month W01\n";
  for (int t = 1; t <= 99999; ++t) {
    const std::string date = std::to_string(t);
    gauge += date + " 1 0 5\n";
    wells += date + " 1 0\n";
  }
  write_bytes(work / "data/g01.txt", gauge);
  write_bytes(work / "data/g01wells.txt", wells);
}

std::string name_file(const std::string& gauge_names) {
  return "Study\r\n2\r\nGauges:\r\n" + gauge_names +
         "\r\ng1\r\ndata\\g01.txt\r\ndata\\g01wells.txt\r\nbase\\g01.ctl\r\n"
         "g2\r\ndata\\g02.txt\r\ndata\\g02wells.txt\r\nbase\\g02.ctl\r\n";
}

const std::string kName79(79, 'g');
const std::string kLongWellName = std::string(1, 'W') + std::string(79, '8');

struct variant {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // written over the study's inputs
  std::function<void(const fs::path&)> prepare;            // further changes, may be empty
  int status;
  std::vector<std::string> lines = {};     // whole console lines that must appear
  std::vector<std::string> contains = {};  // console texts that must appear
  std::vector<std::string> present = {};   // paths that must exist afterwards
  std::vector<std::string> absent = {};    // paths that must not exist afterwards
  std::vector<std::pair<std::string, std::string>> starts = {};  // file, first bytes
  bool standin_on_path = true;
};
// gtest and ctest show the row by its name.
void PrintTo(const variant& row, std::ostream* os) { *os << row.name; }

const variant kVariants[] = {
    // ---- faults that stop the run ----
    // A missing input is not created by its open.
    {"MissingNameFile",
     {},
     [](const fs::path& w) { fs::remove(w / "study.nam"); },
     1,
     {"open failure, file study.nam (does not exist)"},
     {},
     {},
     {"G01", "study.nam"}},
    {"CountNotInteger",
     {{"study.nam", "Study\r\ntwo\r\nGauges:\r\nG01 G02\r\n"}},
     {},
     1,
     {},
     {"study.nam"},
     {},
     {"G01"}},
    {"BlankTitleLine",
     {{"study.nam", "\r\n" + name_file("G01 G02").substr(7)}},
     {},
     1,
     {},
     {"study.nam"},
     {},
     {"G01"}},
    {"NameFileShort",
     {{"study.nam", "Study\r\n2\r\nGauges:\r\nG01 G02\r\ng1\r\ndata\\g01.txt\r\n"}},
     {},
     1,
     {},
     {"study.nam", "end-of-file"},
     {},
     {"G01"}},
    {"NoGaugesThreeRecords",
     {{"study.nam", "Study\r\n0\r\nGauges:\r\n"}},
     {},
     1,
     {},
     {"study.nam", "end-of-file"}},
    {"GaugeDataMissing",
     {},
     [](const fs::path& w) { fs::remove(w / "data/g01.txt"); },
     1,
     {"open failure, file data\\g01.txt (does not exist)"},
     {},
     {},
     {"G01", "G01.ctr", "data/g01.txt"}},
    {"GaugeDataBadValue",
     {{"data/g01.txt",
       "3 2 2\nDate Month Precip W01 W02\n1001 1 0.0 10.52 12.10\n"
       "1002 1 x3.2 10.61 12.04\n1003 2 0.0 10.47 11.93\n"}},
     {},
     1,
     {},
     {"data\\g01.txt"},
     {},
     {"G01", "G01.ctr"}},
    // An empty Date, Month, Precip or Rec would repeat the row before's value: refused, naming
    // the file, the record and the column. (An empty level is a missing level.)
    {"EmptyPrecip",
     {{"data/g01.txt",
       "3 2 2\nDate Month Precip W01 W02\n1001,1,0.0,10.52,12.10\n1002,1,,10.61,12.04\n"
       "1003 2 0.0 10.47 11.93\n"}},
     {},
     1,
     {"empty Precip field, file data\\g01.txt, record 4 (row 2): Date, Month and Precip need a "
      "value in every row"},
     {},
     {},
     {"G01", "G01.ctr"}},
    {"EmptyDate",
     {{"data/g01.txt",
       "3 2 2\nDate Month Precip W01 W02\n1001 1 0.0 10.52 12.10\n1002 1 3.2 10.61 12.04\n"
       ",2,0.0,10.47,11.93\n"}},
     {},
     1,
     {"empty Date field, file data\\g01.txt, record 5 (row 3): Date, Month and Precip need a "
      "value in every row"},
     {},
     {},
     {"G01", "G01.ctr"}},
    // A record that ends in a comma is followed by an empty field, as a spreadsheet writes it.
    {"EmptyMonthAtTheEndOfARecord",
     {{"data/g01.txt",
       "3 2 2\nDate Month Precip W01 W02\n1001 1 0.0 10.52 12.10\n1002,\n,3.2 10.61 12.04\n"
       "1003 2 0.0 10.47 11.93\n"}},
     {},
     1,
     {"empty Month field, file data\\g01.txt, record 4 (row 2): Date, Month and Precip need a "
      "value in every row"},
     {},
     {},
     {"G01", "G01.ctr"}},
    {"EmptyRec",
     {{"data/g01wells.txt", "3 2\nDate Month W01 W02\n1001 1 0 0\n1002,1,0.1,\t,\n1003 2 0 0.2\n"}},
     {},
     1,
     {"empty Rec field of well W02, file data\\g01wells.txt, record 4 (row 2): Date, Month and "
      "Rec need a value in every row"},
     {},
     {},
     {"G01", "G01.ctr"}},
    {"WellDataShort",
     {{"data/g01wells.txt", "3 2\nDate Month W01 W02\n1001 1 0 0\n1002 1 0 0\n"}},
     {},
     1,
     {},
     {"data\\g01wells.txt", "end-of-file"},
     {},
     {"G01.ctr"}},
    {"RunControlShort",
     {{"G01.ctr",
       " ID   WELLNAME     RUN-CTR\r\n       1                           W01       1\r\n"}},
     {},
     1,
     {},
     {"G01.ctr", "end-of-file"},
     {},
     {"G01/W01"}},
    {"RunControlValueNotInteger",
     {{"G01.ctr", " heading\r\n1 W01 1\r\n2 W02 on\r\n"}},
     {},
     1,
     {},
     {"G01.ctr"},
     {},
     {"G01/W01"}},
    // case.pst stays as far as it was written when the base control file runs out.
    {"BaseControlShort",
     {{"base/g01.ctl",
       "Base\r\n1 0.15\r\n* control data\r\n    1     1 single point   1   0   0\r\n"
       "  5.0   2.0   0.3  0.03    10\r\n  3.0   3.0 0.001  0\r\n  0.1\r\n"}},
     {},
     1,
     {},
     {"base\\g01.ctl", "end-of-file"},
     {},
     {"G01/W01/out.tpl"},
     {{"G01/W01/case.pst", "pcf\r\n* control data\r\n restart  estimation\r\n"}}},
    {"BaseLineTwoNotNumbers",
     {{"base/g01.ctl", "Base\r\none 0.15\r\n" + kBase01Tail}},
     {},
     1,
     {},
     {"base\\g01.ctl"},
     {},
     {"G01/W01/case.pst"}},

    // A well switched off still gets its directory and currentw.lst; a stop leaves currentw.lst
    // naming the last well begun.
    {"StopAfterSwitchedOffWell",
     {{"G01.ctr",
       " ID   WELLNAME     RUN-CTR\r\n       1                           W01       1\r\n"
       "       2                           W02       0\r\n"},
      {"data/g02.txt", "3 3 1\nDate Month Precip V1 V2 V3\n2001 1 1.5 -0.5 20.0\n"}},
     {},
     1,
     {},
     {"data\\g02.txt", "end-of-file"},
     {"G01/W01/para.tpl", "G01/W02"},
     {"G01/W02/case.pst"},
     {{"currentw.lst", " G01" + std::string(76, ' ') + "\r\n" + std::string(22, ' ') + "\r\n W02" +
                           std::string(76, ' ') + "\r\n" + std::string(22, ' ') + "\r\n"}}},

    // A gauge directory that cannot be made (a file has its name) shows as the open failure of
    // the first case file.
    {"CaseDirectoryCannotBeMade",
     {{"G01", "a file, not a directory\r\n"}},
     {},
     1,
     {},
     {"G01\\W01\\case.pst"},
     {"G01.ctr"},
     {"pest_seen"}},
    // A case file that cannot be created (a directory has its name) stops the run; the files
    // before it in the writing order are complete, none after it is written, PEST is not run.
    {"InputDatCannotBeCreated",
     {},
     [](const fs::path& w) { fs::create_directories(w / "G01/W01/input.dat"); },
     1,
     {},
     {"G01\\W01\\input.dat"},
     {"G01/W01/case.pst", "G01/W01/out.tpl"},
     {"G01/W01/periods.dat", "G01/W01/para.tpl", "pest_seen"}},
    {"ParaTplCannotBeCreated",
     {},
     [](const fs::path& w) { fs::create_directories(w / "G01/W01/para.tpl"); },
     1,
     {},
     {"G01\\W01\\para.tpl"},
     {"G01/W01/periods.dat", "G01/W01/input.dat"},
     {"pest_seen"}},

    // ---- refusals: one console line, the run goes on ----
    {"WellDataLargerThanGaugeData",
     {{"data/g01wells.txt",
       "4 2\nDate Month W01 W02\n1001 1 0 0\n1002 1 0 0\n1003 2 0 0\n1004 2 0 0\n"}},
     {},
     1,
     {"Well data file data\\g01wells.txt has more rows or wells than data\\g01.txt - gauge "
      "skipped"},
     {},
     {"G02/V3/case.pst"},
     {"G01", "G01.ctr"}},
    {"WellDataMoreWells",
     {{"data/g01wells.txt",
       "3 3\nDate Month W01 W02 W03\n1001 1 0 0 0\n1002 1 0 0 0\n"
       "1003 2 0 0 0\n"}},
     {},
     1,
     {"Well data file data\\g01wells.txt has more rows or wells than data\\g01.txt - gauge "
      "skipped"},
     {},
     {"G02/V1/case.pst"},
     {"G01.ctr"}},
    {"NegativeMinGap",
     {{"base/g01.ctl", "Base\r\n-1 0.15\r\n" + kBase01Tail}},
     {},
     1,
     {"Base control file base\\g01.ctl: min_gap is negative - case G01\\W01 skipped",
      "Base control file base\\g01.ctl: min_gap is negative - case G01\\W02 skipped"},
     {},
     {"G01/W01", "G02/V3/case.pst"},
     {"G01/W01/case.pst", "G01/W02/case.pst"}},
    {"TooManyDmParameters",
     {{"data/g01.txt",
       "3 2 100000\nDate Month Precip W01 W02\n1001 1 0.0 10.52 12.10\n"
       "1002 1 3.2 10.61 12.04\n1003 2 0.0 10.47 11.93\n"}},
     {},
     1,
     {"Case G01\\W01 skipped: more than 99999 DM parameters"},
     {},
     {"G01/W01"},
     {"G01/W01/case.pst", "G01/W01/out.tpl"}},
    {"TooManyObservations",
     {},
     [](const fs::path& w) { write_long_gauge(w, true); },
     1,
     {"Case G01\\W01 skipped: more than 99999 observations"},
     {},
     {"G02/V3/case.pst"},
     {"G01/W01/case.pst"}},
    {"MostObservationsAllowed",
     {},
     [](const fs::path& w) { write_long_gauge(w, false); },
     1,
     {},
     {},
     {"G01/W01/para.tpl"},
     {},
     {{"G01/W01/periods.dat", "           0\r\n"}}},
    {"NamesThatCannotComeBack",
     {},
     [](const fs::path& w) {
       write_gauge(w, {"W01", "'W 2'", "'W,3'", "'W/4'", "\"W'5\"", "'W\"6'", "'W\t7'",
                       kLongWellName, "''", "'12*W'", "'W*2'"});
     },
     1,
     {"Gauge G01 well W 2 refused: well name holds a blank",
      "Gauge G01 well W,3 refused: well name holds a comma",
      "Gauge G01 well W/4 refused: well name holds a slash",
      "Gauge G01 well W'5 refused: well name holds an apostrophe",
      "Gauge G01 well W\"6 refused: well name holds a quotation mark",
      "Gauge G01 well W\t7 refused: well name holds a tab",
      "Gauge G01 well " + kLongWellName + " refused: well name is longer than 79 characters",
      "Gauge G01 well  refused: well name is empty",
      "Gauge G01 well 12*W refused: well name starts with a repeat count"},
     {},
     {"G01/W01/case.pst", "G01/W*2/case.pst"},
     {"G01/W 2", "G01/W,3", "G01/12*W"}},
    {"GaugeNameWithBlank",
     {{"study.nam", name_file("'G 01' G02")}},
     {},
     1,
     {"Gauge G 01 well W01 refused: gauge name holds a blank",
      "Gauge G 01 well W02 refused: gauge name holds a blank"},
     {},
     {"G 01.ctr", "G02/V1/case.pst"},
     {"G 01/W01/case.pst"}},
    {"CasePathLongerThan100",
     {{"study.nam", name_file(kName79 + " G02")}},
     [](const fs::path& w) {
       write_gauge(w, {"W01", std::string(30, 'w')});
     },
     1,
     {"Gauge " + kName79 + " well " + std::string(30, 'w') +
      " refused: case directory path is longer than 100 characters"},
     {},
     {kName79 + "/W01/case.pst"},
     {kName79 + "/" + std::string(30, 'w') + "/case.pst"}},
    // The case files are written, but the path is kept out of a command line.
    {"InterpreterCharacters",
     {},
     [](const fs::path& w) {
       write_gauge(w, {"W01", "W&2"});
     },
     1,
     {"Case G01\\W&2 not run: its path holds one of & | < > ^ % \""},
     {},
     {"G01/W&2/case.pst", "G01/W&2/para.tpl", "pest_seen/4/args.txt"},
     {"pest_seen/5"}},
    {"EstimatorMissing", {}, {}, 1, {}, {}, {"G02/V3/para.tpl"}, {"pest_seen"}, {}, false},
    {"NoGauges",
     {{"study.nam", "Study\r\n0\r\nGauges:\r\nnone\r\n"}},
     {},
     0,
     {"Could Not Find currentw.lst"},
     {},
     {},
     {"G01", "G01.ctr"}},
    {"GaugeWithoutWells",
     {{"study.nam",
       "Study\r\n1\r\nGauges:\r\nG01\r\ng1\r\ndata\\g01.txt\r\ndata\\g01wells.txt\r\n"
       "base\\g01.ctl\r\n"},
      {"data/g01.txt", "2 0 1\nDate Month Precip\n1 1 0\n2 1 0\n"},
      {"data/g01wells.txt", "2 0\nDate Month\n1 1\n2 1\n"}},
     {},
     0,
     {"Could Not Find currentw.lst"},
     {},
     {"G01"},
     {},
     {{"G01.ctr", " ID   WELLNAME     RUN-CTR\r\n"}}},
};

class Variant : public testing::TestWithParam<variant> {};

TEST_P(Variant, Run) {
  const variant& v = GetParam();
  const fs::path work = fresh_workspace(std::string("variant-") + v.name);
  copy_tree(kStudy / "input", work);
  for (const auto& [file, bytes] : v.files) write_bytes(work / file, bytes);
  if (v.prepare) v.prepare(work);

  run_options options;
  options.standin_on_path = v.standin_on_path;
  const outcome o = run_in(work, CALRUN_EXE, {"study.nam"}, options);
  EXPECT_EQ(o.status, v.status) << o.console;
  const std::string console = "\n" + o.console;
  for (const auto& line : v.lines)
    EXPECT_NE(console.find("\n" + line + "\n"), std::string::npos) << line << "\n" << o.console;
  for (const auto& text : v.contains)
    EXPECT_NE(o.console.find(text), std::string::npos) << text << "\n" << o.console;
  for (const auto& p : v.present) EXPECT_TRUE(fs::exists(work / p)) << p;
  for (const auto& p : v.absent) EXPECT_FALSE(fs::exists(work / p)) << p;
  for (const auto& [file, head] : v.starts) {
    ASSERT_TRUE(fs::exists(work / file)) << file;
    const std::string bytes = read_bytes(work / file);
    EXPECT_EQ(first_difference(file, head, bytes.substr(0, head.size())), "");
    if (head.empty()) {
      EXPECT_EQ(bytes, "") << file << " should be empty";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Study, Variant, testing::ValuesIn(kVariants),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace calrun_test
