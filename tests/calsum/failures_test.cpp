// Faults of the input: the program stops with a message naming the file, a missing file is not
// created, and what was written up to then stays: the study summary's header and finished
// rows (the row in progress as far as it got), the case summary up to the failing step.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "calsum.h"
#include "case_files.h"
#include "run_control.h"
#include "single_study.h"
#include "text_records.h"
#include "workspace.h"

namespace calsum_test {
namespace {

TEST(CalsumSingleStudy, WritesTheRecordsWorkedOutByHand) {
  workspace ws("single");
  write_single_study(ws, "study.nam");
  calsum::run("study.nam");
  EXPECT_EQ(first_difference(kSingleStudySummary, read_bytes("study.csv")), "");
  EXPECT_EQ(first_difference(single_case_summary(100), read_bytes("G01/W01/calsum.csv")), "");
}

// A pending summary row is ended when the program stops, so the file still ends with a line end.
const std::string kPending = "\r\n";

struct failure_row {
  const char* what;
  std::function<void(workspace&)> mutate;
  const char* named;                   // the file the message names, as the program spells it
  std::string_view message;            // further text the message holds ("" for none)
  bool left_missing;                   // the named file, missing, is not created
  std::optional<std::size_t> records;  // records of calsum.csv written (none: no file)
  std::optional<std::string> study;    // study.csv as left (none: no file)
};

TEST(CalsumFailures, StopNamingTheFileAndKeepWhatWasWritten) {
  const std::string c = "G01/W01/";
  const std::string row_start = kStudyHeader + kSingleRowStart;
  const failure_row rows[] = {
      {"empty periods.dat", [&](workspace& ws) { ws.write(c + "periods.dat", ""); },
       "G01\\W01\\periods.dat", "end-of-file", false, 5, kStudyHeader},
      {"run record ending in the lines after its objective marker",
       [&](workspace& ws) {
         std::vector<std::string> lines = {count_line("2", 57)};
         for (std::string& l : objective_block("1.5", "1.0", "0.5")) lines.push_back(l);
         lines.resize(lines.size() - 1);  // the line of the second group is missing
         ws.write(c + "case.rec", crlf_lines(lines));
       },
       "G01\\W01\\case.rec", "end-of-file", false, 5, kStudyHeader},
      {"adjustable count that is no integer",
       [&](workspace& ws) {
         ws.write(c + "case.rec", run_record(count_line("six", 57), "1.5", "1.0", "0.5"));
       },
       "G01\\W01\\case.rec", "", false, 5, kStudyHeader},
      {"objective function value that is no number",
       [&](workspace& ws) {
         ws.write(c + "case.rec", run_record(count_line("2", 57), "1.5", "one", "0.5"));
       },
       "G01\\W01\\case.rec", "input conversion error", false, 5, kStudyHeader},
      {"case.par with fewer records than nadj",
       [&](workspace& ws) {
         ws.write(c + "case.par", parameter_file({{"dm00001", "0.5000000000000000"}}));
       },
       "G01\\W01\\case.par", "end-of-file", false, 6, row_start + ",   0.50000" + kPending},
      {"sensitivity file ending in the lines after its marker",
       [&](workspace& ws) {
         ws.write(c + "case.sen", crlf({"  COMPLETION OF OPTIMISATION PROCESS", "",
                                        " Composite sensitivities ----->", "",
                                        " Number of observations with non-zero weight =   3"}));
       },
       "G01\\W01\\case.sen", "end-of-file", false, 8, row_start + kSingleRowValues + kPending},
      {"sensitivity records of four values",
       [&](workspace& ws) {
         ws.write(c + "case.sen",
                  crlf({"  COMPLETION OF OPTIMISATION PROCESS", "", " Composite ----->", "",
                        " Number of observations with non-zero weight =   3",
                        " Parameter name    Group          Current value    Sensitivity",
                        "   dm00001         dm00001         0.500000          1.00000",
                        "   beta            beta             2.00000         0.250000"}));
       },
       "G01\\W01\\case.sen", "sensitivity record with 4 values where 5 are expected", false, 8,
       row_start + kSingleRowValues + kPending},
      {"DM.dat short of a row", [&](workspace& ws) { ws.write(c + "DM.dat", crlf({"  0.1"})); },
       "G01\\W01\\DM.dat", "end-of-file", false, 13, kSingleStudySummary},
      {"case.res short of its period record",
       [&](workspace& ws) {
         const std::string res = read_bytes(c + "case.res");
         ws.write(c + "case.res", res.substr(0, res.rfind(" o00003")));
       },
       "G01\\W01\\case.res", "end-of-file", false, 16, kSingleStudySummary},
      {"case.res with text in a value that is not used",
       [&](workspace& ws) {
         ws.write(c + "case.res",
                  crlf({residual_heading(), residual_record("o00001", "obs_wl",
                                                            {"1.5", "1.4", "0.1", "1.0", "1.5",
                                                             "1.4", "0.1", "1.0", "none"})}));
       },
       "G01\\W01\\case.res", "", false, 12, kSingleStudySummary},
      {"missing run-control file", [&](workspace& ws) { ws.remove("G01.ctr"); }, "G01.ctr",
       "(does not exist)", true, std::nullopt, kStudyHeader},
      {"missing name file", [&](workspace& ws) { ws.remove("study.nam"); }, "study.nam",
       "(does not exist)", true, std::nullopt, std::nullopt},
  };
  for (const failure_row& r : rows) {
    SCOPED_TRACE(r.what);
    workspace ws("failure");
    write_single_study(ws, "study.nam");
    r.mutate(ws);
    std::string message;
    try {
      calsum::run("study.nam");
      ADD_FAILURE() << "no stop";
    } catch (const records::stop_error& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(r.named), std::string::npos) << message;
    EXPECT_NE(message.find(r.message), std::string::npos) << message;
    if (r.left_missing) {
      std::string os_name = r.named;
      for (char& ch : os_name)
        if (ch == '\\') ch = '/';
      EXPECT_FALSE(fs::exists(os_name)) << os_name;
    }
    if (r.records) {
      EXPECT_EQ(first_difference(single_case_summary(*r.records), read_bytes("G01/W01/calsum.csv")),
                "");
    } else {
      EXPECT_FALSE(fs::exists("G01/W01/calsum.csv"));
    }
    if (r.study) {
      EXPECT_EQ(first_difference(*r.study, read_bytes("study.csv")), "");
    } else {
      EXPECT_FALSE(fs::exists("study.csv"));
    }
  }
}

// A well without results (a file the summary needs missing, or the empty residuals file of an
// estimation that stopped) is passed over with one line on standard error naming it and its
// verdict: nothing of it is written, not even the start of its row, and the run goes on.
TEST(CalsumPassesOver, AWellWithoutResults) {
  struct row {
    const char* what;
    std::function<void(workspace&)> mutate;
    std::string line;
  };
  const std::string w = "calsum: well G01\\W01 passed over, no results: ";
  const row rows[] = {
      {"missing periods.dat", [](workspace& ws) { ws.remove("G01/W01/periods.dat"); },
       w + "results incomplete: G01\\W01\\periods.dat does not exist"},
      {"missing case.par", [](workspace& ws) { ws.remove("G01/W01/case.par"); },
       w + "results incomplete: G01\\W01\\case.par does not exist"},
      {"missing DM.dat", [](workspace& ws) { ws.remove("G01/W01/DM.dat"); },
       w + "results incomplete: G01\\W01\\DM.dat does not exist"},
      {"missing case.res", [](workspace& ws) { ws.remove("G01/W01/case.res"); },
       w + "results incomplete: G01\\W01\\case.res does not exist"},
      {"estimation stopped by an error",
       [](workspace& ws) {
         ws.write("G01/W01/case.rec",
                  crlf({"OPTIMISATION RECORD", "",
                        "pest: error: model run 6 (initial run): model output file "
                        "G01/W01/out.dat was not written"}));
         ws.write("G01/W01/case.res", "");
       },
       w + "failed (the estimator stopped: model run 6 (initial run): model output file "
           "G01/W01/out.dat was not written)"},
      {"case directory the driver never made, switched off",
       [](workspace& ws) {
         ws.write("G01.ctr", crlf({" ID   WELLNAME     RUN-CTR",
                                   "       1                           W09       0"}));
       },
       calrun::rename_warning("G01.ctr", 0, "W01", "W09") +
           "\ncalsum: well G01\\W09 passed over, no results: not run (no case files), switched off "
           "(RUN-CTR 0 in G01.ctr)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    workspace ws("passed_over");
    write_single_study(ws, "study.nam");
    r.mutate(ws);
    testing::internal::CaptureStderr();
    const calsum::written done = calsum::run("study.nam");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.line + "\n");
    EXPECT_EQ(done.passed_over, 1);
    EXPECT_EQ(done.cases, 0);
    EXPECT_EQ(read_bytes("study.csv"), kStudyHeader);
    EXPECT_FALSE(fs::exists("G01/W01/calsum.csv"));
  }
}

// The program: a stop is one console line naming the file, and exit status 1; a clean run prints
// nothing and exits 0.
TEST(CalsumProgram, ExitStatusAndConsole) {
  workspace ws("program");
  write_single_study(ws, "study.nam");
  const std::string program = std::string(WLCAL_BINARY_DIR) + "/calsum/calsum";
  EXPECT_EQ(std::system((program + " study.nam > console.txt").c_str()), 0);
  EXPECT_EQ(read_bytes("console.txt"), "");
  EXPECT_EQ(read_bytes("study.csv"), kSingleStudySummary);
  const int status = std::system((program + " missing.nam > console.txt").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(read_bytes("console.txt"), "open failure, file missing.nam (does not exist)\n");
  EXPECT_FALSE(fs::exists("missing.nam"));
}

}  // namespace
}  // namespace calsum_test
