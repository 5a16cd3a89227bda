// The driver run as `calrun study.nam > calrun.log`: standard output goes to a file, standard
// error stays on the terminal. Whatever stops the run, or skips a gauge, must show there too: the
// line that says why, the closing line naming the program, and an exit status that is not 0. The
// transcript on standard output keeps its lines as they are.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform.h"
#include "workspace.h"

namespace calrun_test {
namespace {

const fs::path kStudy = data_dir() / "small_study";

void edit(const fs::path& file, const std::string& from, const std::string& to) {
  std::string bytes = read_bytes(file);
  const std::size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << file;
  bytes.replace(at, from.size(), to);
  write_bytes(file, bytes);
}

std::string last_line(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t at = text.rfind('\n');
  return at == std::string::npos ? text : text.substr(at + 1);
}

struct fault_row {
  const char* name;
  std::function<void(const fs::path&)> prepare;
  std::string name_file;  // the argument
  std::string line;       // the line that says why the run stops
};
void PrintTo(const fault_row& row, std::ostream* os) { *os << row.name; }

const fault_row kFaults[] = {
    {"TypoInNameFile",
     [](const fs::path& w) { edit(w / "study.nam", "data\\g01.txt", "data\\g01.tx"); }, "study.nam",
     "open failure, file data\\g01.tx (does not exist)"},
    {"TypoInArgument", {}, "stdy.nam", "open failure, file stdy.nam (does not exist)"},
    {"NaNInDataFile", [](const fs::path& w) { edit(w / "data/g01.txt", "10.52", "NaN"); },
     "study.nam",
     "free-format input syntax error, file data\\g01.txt, record 3: \"NaN\" is not a valid real"},
    {"BadRunControlValue",
     [](const fs::path& w) {
       write_bytes(
           w / "G01.ctr",
           " ID   WELLNAME     RUN-CTR\r\n       1                           W01       x\r\n"
           "       2                           W02       1\r\n");
     },
     "study.nam",
     "free-format input syntax error, file G01.ctr, record 2: \"x\" is not a valid integer"},
    {"ShortDataFile",
     [](const fs::path& w) { edit(w / "data/g01.txt", "1003 2 0.0 10.47 11.93\n", ""); },
     "study.nam", "end-of-file during read, file data\\g01.txt, after record 4"},
};

class RedirectedFaults : public testing::TestWithParam<fault_row> {};

TEST_P(RedirectedFaults, TheLineReachesStandardErrorAndTheRunFails) {
  const fault_row& row = GetParam();
  const fs::path work = fresh_workspace(std::string("redirected-") + row.name);
  copy_tree(kStudy / "input", work);
  if (row.prepare) row.prepare(work);
  const outcome o = run_in(work, CALRUN_EXE, {row.name_file});
  EXPECT_EQ(o.status, 1) << o.errors;
  // The transcript ends with the line as before; standard error ends with the program's closing
  // line naming the cause.
  EXPECT_EQ(last_line(o.console), row.line) << o.console;
  EXPECT_EQ(last_line(o.errors), "calrun: stopped: " + row.line) << o.errors;
}

INSTANTIATE_TEST_SUITE_P(UserFaults, RedirectedFaults, testing::ValuesIn(kFaults),
                         [](const auto& row) { return std::string(row.param.name); });

// With standard output and standard error one file, each line is there once.
TEST(Redirected, OneFileHoldsTheLineOnce) {
  const fs::path work = fresh_workspace("redirected-one-file");
  copy_tree(kStudy / "input", work);
  const std::string log = (work.parent_path() / "both.txt").string();
  std::string command = CALRUN_EXE;
  command += " stdy.nam >";
  command += log;
  command += " 2>&1";
  const int status = platform::run_shell(command, work.string());
  EXPECT_EQ(status, 1);
  EXPECT_EQ(read_bytes(log), "open failure, file stdy.nam (does not exist)\n");
}

// A well data file with a row more than its gauge data file: the gauge is skipped, its two wells
// count as failed in the progress, the summary and the exit status, and no G01 folder is made.
TEST(Redirected, SkippedGaugeFailsItsWells) {
  const fs::path work = fresh_workspace("redirected-skipped-gauge");
  copy_tree(kStudy / "input", work);
  edit(work / "data/g01wells.txt", "3 2\n", "4 2\n");
  edit(work / "data/g01wells.txt", "1003 2 0.00 0.20\n", "1003 2 0.00 0.20\n1004 2 0.00 0.20\n");
  const outcome o = run_in(work, CALRUN_EXE, {"study.nam"});
  EXPECT_EQ(o.status, 1);
  const std::string refusal =
      "Well data file data\\g01wells.txt has more rows or wells than data\\g01.txt - gauge skipped";
  const std::string why =
      "gauge skipped: well data file data\\g01wells.txt has more rows or wells than data\\g01.txt";
  EXPECT_NE(o.console.find("\n" + refusal + "\n"), std::string::npos) << o.console;
  EXPECT_EQ(
      o.errors.rfind(refusal + "\n[2/5] G01: 2 wells failed (" + why + ")\n[3/5] G02/V1: ", 0), 0u)
      << o.errors;
  EXPECT_NE(o.errors.find("\n5 wells: 5 failed\n  G01: 2 wells failed (" + why + ")\n  G02/V1: "),
            std::string::npos)
      << o.errors;
  EXPECT_FALSE(fs::exists(work / "G01"));
  EXPECT_TRUE(fs::exists(work / "G02/V1/case.pst"));
}

// A study whose only gauge is refused (a gauge named ..) has no well that could run: exit 1.
TEST(Redirected, StudyOfOneRefusedGaugeFails) {
  const fs::path work = fresh_workspace("redirected-refused-gauge");
  copy_tree(kStudy / "input", work);
  write_bytes(work / "study.nam",
              "Study\r\n1\r\nGauges:\r\n..\r\ngauge-1\r\ndata\\g01.txt\r\ndata\\g01wells.txt\r\n"
              "base\\g01.ctl\r\n");
  const outcome o = run_in(work, CALRUN_EXE, {"study.nam"});
  EXPECT_EQ(o.status, 1) << o.errors;
  const std::string refusal = "Gauge .. refused: gauge name is .. - gauge skipped";
  EXPECT_NE(o.console.find(refusal + "\n"), std::string::npos) << o.console;
  EXPECT_EQ(o.errors, refusal +
                          "\n[2/2] ..: 2 wells failed (gauge skipped: gauge name is ..)\n"
                          "2 wells: 2 failed\n  ..: 2 wells failed (gauge skipped: gauge name is "
                          "..)\n");
}

// calrun ../study.nam from the study's data folder: the open failure says against which folder
// the name file's relative names were read and what to do; nothing is made there.
TEST(Redirected, RunFromTheWrongFolder) {
  const fs::path work = fresh_workspace("redirected-wrong-folder");
  copy_tree(kStudy / "input", work);
  const auto before = tree(work);
  const outcome o = run_in(work / "data", CALRUN_EXE, {"../study.nam"});
  EXPECT_EQ(o.status, 1);
  const std::string line =
      "open failure, file data\\g01.txt (does not exist) - relative names "
      "are read against the current folder " +
      fs::canonical(work / "data").string() +
      ", not the name file's folder ..: run from the study's folder";
  EXPECT_EQ(last_line(o.console), line);
  EXPECT_EQ(last_line(o.errors), "calrun: stopped: " + line);
  auto after = tree(work);
  for (const char* side : {"stdin.txt", "console.txt", "errors.txt"}) after.erase(side);
  EXPECT_EQ(compare_trees(before, after), "");
}

// A run-control row that names a well otherwise than the data files (W2 for W02): the rename
// stands, with one warning line on standard error; a row of the same name warns of nothing.
TEST(Redirected, RenameInTheRunControlFileWarns) {
  const fs::path work = fresh_workspace("redirected-rename");
  copy_tree(kStudy / "input", work);
  write_bytes(work / "G01.ctr",
              " ID   WELLNAME     RUN-CTR\r\n       1                           W01       1\r\n"
              "       2                            W2       1\r\n");
  const outcome o = run_in(work, CALRUN_EXE, {"study.nam"});
  const std::string warning =
      "Warning: run-control file G01.ctr names well 2 W2, not W02 as the data files do; the well "
      "is W2 from here on";
  EXPECT_EQ(o.errors.find(warning + "\n"), 0u) << o.errors;
  EXPECT_EQ(o.errors.find("Warning: run-control file", 1), std::string::npos) << o.errors;
  EXPECT_TRUE(fs::exists(work / "G01/W2/case.pst"));
  EXPECT_FALSE(fs::exists(work / "G01/W02"));
}

}  // namespace
}  // namespace calrun_test
