// calimport on files in a scratch folder: the study it writes (golden files and its console
// lines), the example study's data read back from CSV files byte for byte, every fault of the
// user's files as one line naming file, line and column with nothing written, and the refusal of
// a folder that holds a study.
#include "import.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "calendar.h"
#include "test_support.h"
#include "text_records.h"

namespace fs = std::filesystem;
using wlcal_test::first_difference;
using wlcal_test::read_bytes;
using wlcal_test::tree;
using wlcal_test::write_bytes;

namespace {

// Runs the importer as the program does; returns its console (standard output).
std::string import(const fs::path& description, const fs::path& folder, bool replace = false) {
  calimport::options o;
  o.description = description.string();
  o.folder = folder.string();
  o.replace = replace;
  testing::internal::CaptureStdout();
  try {
    calimport::run(o);
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

// The message a faulty input stops the importer with ("" when it does not stop).
std::string fault_of(const fs::path& description, const fs::path& folder) {
  try {
    import(description, folder);
  } catch (const records::stop_error& e) {
    return e.what();
  }
  return "";
}

void expect_tree(const fs::path& expected_dir, const fs::path& found_dir) {
  const auto expected = tree(expected_dir);
  const auto found = tree(found_dir);
  for (const auto& [rel, bytes] : found) {
    const auto it = expected.find(rel);
    if (it == expected.end()) {
      ADD_FAILURE() << "unexpected output " << rel;
      continue;
    }
    const std::string diff = first_difference(it->second, bytes);
    EXPECT_EQ(diff, "") << rel << " differs at " << diff;
  }
  for (const auto& [rel, bytes] : expected)
    EXPECT_TRUE(found.count(rel)) << rel << " was not written";
}

}  // namespace

// A logger gap (empty cells and missing lines), a logger that starts late, a pumped well and a
// rain record with a gap of its own: the study files byte for byte, and the console.
TEST(Import, WritesTheStudyOfWellsWithGapsAndALateStart) {
  // The case's layout is that of the golden cases the Windows job runs: input/ copied into a
  // working folder, the command line of `cmdline` run there, expected/ the files it must write.
  const fs::path data = fs::path(WLCAL_TEST_DATA) / "cases" / "gaps";
  const fs::path dir = wlcal_test::scratch_dir("calimport/gaps");
  wlcal_test::copy_tree(data / "input", dir);
  EXPECT_EQ(read_bytes(data / "cmdline"), "calimport.exe study.ini study\n");
  const wlcal_test::working_dir here(dir);
  const std::string console = import("study.ini", "study");
  if (wlcal_test::regenerating()) {
    fs::remove_all(data / "expected");
    wlcal_test::copy_tree(dir / "study", data / "expected" / "study");
    write_bytes(data / "console.txt", console);
    return;
  }
  expect_tree(data / "expected" / "study", dir / "study");
  EXPECT_EQ(first_difference(read_bytes(data / "console.txt"), console), "");
}

// Every row of the example study's data written as CSV files, one per series as a user has them,
// gives the example's gauge and well data files back byte for byte; its base control files
// differ only in taking derivatives from the model, and its run-control file is the driver's.
TEST(Import, ReadsTheExampleStudyBackFromCsvFilesByteForByte) {
  const fs::path example(EXAMPLE_STUDY);
  const fs::path dir = wlcal_test::scratch_dir("calimport/example");
  std::string ini = "[study]\nperiod-weight = 0\n";
  for (const char* gauge : {"g01", "g02"}) {
    std::istringstream gd(read_bytes(example / "data" / (std::string(gauge) + ".txt")));
    std::istringstream wd(read_bytes(example / "data" / (std::string(gauge) + "wells.txt")));
    std::string line;
    std::getline(gd, line);
    std::getline(gd, line);
    std::istringstream heading(line);
    std::vector<std::string> wells;
    std::string word;
    for (int i = 0; heading >> word; ++i)
      if (i >= 3) wells.push_back(word);
    std::getline(wd, line);
    std::getline(wd, line);
    std::string rain = "date,precipitation\n";
    std::vector<std::string> level(wells.size(), "date,level\n"), rec(wells.size(), "date,rec\n");
    while (std::getline(gd, line)) {
      std::istringstream row(line);
      long serial = 0;
      int month = 0;
      std::string p;
      row >> serial >> month >> p;
      const auto c = calendar::civil_of_serial(serial);
      char day[16];
      std::snprintf(day, sizeof day, "%04d-%02d-%02d", static_cast<int>(c.y), c.m, c.d);
      rain += std::string(day) + "," + p + "\n";
      for (auto& l : level) l += std::string(day) + "," + (row >> word, word) + "\n";
      std::getline(wd, line);
      std::istringstream wrow(line);
      wrow >> serial >> month;
      // Days without pumping are left out of the pumping files, as a user would.
      for (auto& r : rec)
        if ((wrow >> word, word) != "0") r += std::string(day) + "," + word + "\n";
    }
    const std::string g = std::string(gauge) == "g01" ? "G01" : "G02";
    write_bytes(dir / "csv" / (g + "-rain.csv"), rain);
    ini += "[gauge " + g + "]\nprecip = " + g + "-rain.csv\n";
    for (std::size_t w = 0; w < wells.size(); ++w) {
      const std::string stem = g + "-" + wells[w];
      write_bytes(dir / "csv" / (stem + ".csv"), level[w]);
      write_bytes(dir / "csv" / (stem + "-rec.csv"), rec[w]);
      ini += "[well " + wells[w] + "]\ngauge = " + g + "\nlevel = " + stem +
             ".csv\npumping = " + stem + "-rec.csv\n";
    }
  }
  // The period weights of the example differ by gauge; the base files are compared below.
  write_bytes(dir / "csv" / "study.ini", ini);
  import(dir / "csv" / "study.ini", dir / "study");
  for (const char* file :
       {"data/g01.txt", "data/g01wells.txt", "data/g02.txt", "data/g02wells.txt"})
    EXPECT_EQ(first_difference(read_bytes(example / file), read_bytes(dir / "study" / file)), "")
        << file;
  std::string base = read_bytes(example / "base" / "g01.ctl");
  const std::string jacfile0 = "    1     1 single point   1   0   0\r\n";
  ASSERT_NE(base.find(jacfile0), std::string::npos);
  base.replace(base.find(jacfile0), jacfile0.size(), "    1     1 single point   1   1   0\r\n");
  EXPECT_EQ(first_difference(base, read_bytes(dir / "study" / "base" / "g01.ctl")), "");
  EXPECT_EQ(read_bytes(dir / "study" / "G01.ctr"),
            wlcal_test::crlf({" ID   WELLNAME     RUN-CTR",
                              "       1                           W01       1",
                              "       2                           W02       1",
                              "       3                           W03       1"}));
  const std::string nam = read_bytes(dir / "study" / "study.nam");
  EXPECT_EQ(
      nam.substr(nam.find("\r\n")),
      read_bytes(example / "study.nam").substr(read_bytes(example / "study.nam").find("\r\n")));
}

// The second example study is what calimport makes of the real record it names, byte for byte
// (after a change of the writers: calimport --replace examples/real-records/nb18.ini
// examples/nb18, and read the difference).
TEST(Import, TheRealRecordExampleStudyIsWhatCalimportMakes) {
  const fs::path source = fs::path(EXAMPLE_STUDY).parent_path();
  const fs::path dir = wlcal_test::scratch_dir("calimport/nb18");
  wlcal_test::copy_tree(source / "real-records", dir / "real-records");
  const wlcal_test::working_dir here(dir);
  import(fs::path("real-records") / "nb18.ini", "nb18");
  expect_tree(source / "nb18", dir / "nb18");
}

// Each fault of the user's files: the one line it stops with (file, line, column) and no study
// folder at all.
TEST(Import, RefusesEachFaultWithOneLineNamingFileLineAndColumnAndWritesNothing) {
  const std::map<std::string, std::string> good = {
      {"study.ini",
       "[study]\ntitle = t\n\n[gauge G01]\nprecip = rain.csv\n\n[well W01]\ngauge = G01\n"
       "level = w01.csv\npumping = p01.csv\n"},
      {"rain.csv", "date,rain\n2023-01-01,0\n2023-01-02,1.5\n2023-01-03,0\n2023-01-06,0\n"},
      {"w01.csv", "date,level\n2023-01-01,4.5\n2023-01-02,4.6\n2023-01-06,4.55\n"},
      {"p01.csv", "date,rec\n2023-01-02,0.01\n"},
  };
  struct row {
    const char* what;
    const char* file;  // replaced by `text`
    const char* text;
    const char* message;
  };
  const row rows[] = {
      {"a date that does not parse", "w01.csv", "date,level\n2023-01-01,4.5\n2023-02-30,4.6\n",
       "file w01.csv, line 3, column 1: \"2023-02-30\" is not a date (dates are written "
       "2019-03-01)"},
      {"a date in another form", "w01.csv", "date,level\n01.01.2023,4.5\n",
       "file w01.csv, line 2, column 1: \"01.01.2023\" is not a date (this file's dates look like "
       "01.03.2019: give dates = dd.mm.yyyy in the study description or calimport --dates)"},
      {"a duplicate date", "rain.csv", "date,rain\n2023-01-01,0\n2023-01-02,1\n\n2023-01-02,1\n",
       "file rain.csv, line 5, column 1: 2023-01-02 comes twice (line 3 has it too)"},
      {"dates out of order", "w01.csv", "date,level\n2023-01-02,4.5\n2023-01-01,4.6\n",
       "file w01.csv, line 3, column 1: 2023-01-01 comes before 2023-01-02 of line 2: the dates "
       "must increase"},
      {"a decimal comma read as a separator", "w01.csv", "date,level\n2023-01-01,4,5\n",
       "file w01.csv, line 2, column 2: \"4,5\" has a decimal comma: write 4.5"},
      {"a decimal comma in a quoted field", "w01.csv", "date,level\n2023-01-01,\"4,55\"\n",
       "file w01.csv, line 2, column 2: \"4,55\" has a decimal comma: write 4.55"},
      {"a decimal comma with semicolons", "rain.csv", "date;rain\r\n2023-01-01;0,5\r\n",
       "file rain.csv, line 2, column 2: \"0,5\" has a decimal comma: write 0.5"},
      {"a non-number", "w01.csv", "date,level\n2023-01-01,4.5\n2023-01-02,4.5m\n",
       "file w01.csv, line 3, column 2: \"4.5m\" is not a number (leave the cell empty for no "
       "reading)"},
      {"NaN for no reading", "w01.csv", "date,level\n2023-01-01,NaN\n",
       "file w01.csv, line 2, column 2: \"NaN\" is not a number (leave the cell empty for no "
       "reading)"},
      {"a third column", "w01.csv", "date,level\n2023-01-01,4.5,ok\n",
       "file w01.csv, line 2, column 3: a third column: each line holds a date and one value, "
       "column 2 (level)"},
      {"no value column", "p01.csv", "date,rec\n2023-01-02\n",
       "file p01.csv, line 2, column 2: no column 2 (pumping) after the date"},
      {"an empty precipitation", "rain.csv", "date,rain\n2023-01-01,0\n2023-01-02,\n",
       "file rain.csv, line 3, column 2: no precipitation value (an empty cell)"},
      {"a negative precipitation", "rain.csv", "date,rain\n2023-01-01,-999\n",
       "file rain.csv, line 2, column 2: \"-999\" is a negative precipitation"},
      {"a value beyond a 32-bit real", "p01.csv", "date,rec\n2023-01-02,1e39\n",
       "file p01.csv, line 2, column 2: \"1e39\" is beyond the range of the study files"},
      {"a level on a day the rain record lacks", "w01.csv",
       "date,level\n2023-01-01,4.5\n2023-01-05,4.6\n",
       "file w01.csv, line 3, column 1: a level on 2023-01-05, a day missing from rain.csv"},
      {"pumping on a day the rain record lacks", "p01.csv", "date,rec\n2023-01-04,0.01\n",
       "file p01.csv, line 2, column 1: pumping on 2023-01-04, a day missing from rain.csv"},
      {"a well with one level", "w01.csv", "date,level\n2023-01-01,4.5\n2023-01-02,\n",
       "file w01.csv has one level: well W01 needs at least two to be calibrated"},
      {"a missing file", "study.ini",
       "[gauge G01]\nprecip = rain.csv\n[well W01]\ngauge = G01\nlevel = nosuch.csv\n",
       "file nosuch.csv does not exist"},
      {"an unknown gauge", "study.ini",
       "[gauge G01]\nprecip = rain.csv\n[well W01]\ngauge = G01\nlevel = w01.csv\n"
       "[well W02]\n  gauge =  G02\nlevel = w01.csv\n",
       "file study.ini, line 7, column 12: unknown gauge G02 (the gauges are G01)"},
      {"an unknown key", "study.ini", "[gauge G01]\nrain = rain.csv\n",
       "file study.ini, line 2, column 1: unknown key \"rain\" in [gauge G01] (its keys are "
       "precip, from, to)"},
      {"an unknown section", "study.ini", "[gauges]\n",
       "file study.ini, line 1, column 1: unknown section [gauges] (the sections are [study], "
       "[gauge NAME] and [well NAME])"},
      {"a key given twice", "study.ini", "[gauge G01]\nprecip = a.csv\nprecip = b.csv\n",
       "file study.ini, line 3, column 1: key precip given twice in this section (line 2 gives "
       "it first)"},
      {"a well without its level file", "study.ini",
       "[gauge G01]\nprecip = rain.csv\n[well W01]\ngauge = G01\n",
       "file study.ini, line 3, column 1: [well W01] names no level file (level = FILE)"},
      {"a well name the driver refuses", "study.ini", "[well W&1]\n",
       "file study.ini, line 1, column 7: the name W&1 holds a character a case folder cannot "
       "have (blank, comma, slash, backslash, quote or & | < > ^ %)"},
      {"a duplicate well", "study.ini",
       "[gauge G01]\nprecip = rain.csv\n[well W01]\ngauge = G01\nlevel = w01.csv\n"
       "[well W01]\ngauge = G01\nlevel = w01.csv\n",
       "file study.ini, line 6, column 7: well W01 of gauge G01 comes twice (line 3 has it too)"},
      {"gauges that differ in letter case only", "study.ini",
       "[gauge G01]\nprecip = rain.csv\n[gauge g01]\nprecip = rain.csv\n[well W01]\ngauge = "
       "G01\nlevel = w01.csv\n[well W01]\ngauge = g01\nlevel = w01.csv\n",
       "file study.ini, line 3, column 1: gauges G01 and g01 differ only in letter case: their "
       "files and folders would be the same"},
      {"a gauge without wells", "study.ini", "[gauge G01]\nprecip = rain.csv\n",
       "file study.ini, line 1, column 1: gauge G01 has no wells (a [well NAME] section with "
       "gauge = G01)"},
      {"a date form that is not known", "study.ini", "[study]\ndates = dmy\n",
       "file study.ini, line 2, column 9: dates \"dmy\": iso, dd.mm.yyyy or mm/dd/yyyy"},
      {"a window that ends before it starts", "study.ini",
       "[study]\nfrom = 2023-01-03\nto = 2023-01-02\n",
       "file study.ini, line 3, column 6: to 2023-01-02 lies before from 2023-01-03"},
      {"a title the name file cannot hold", "study.ini", "[study]\ntitle = 'quoted' wells\n",
       "file study.ini, line 2, column 9: the title may not begin with a quote or a slash (the "
       "name file's first line)"},
      {"a negative tolerance", "study.ini", "[study]\ntolerance = -0.02 ; m\n",
       "file study.ini, line 2, column 13: \"-0.02\" must be above 0"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const fs::path dir = wlcal_test::scratch_dir("calimport/fault");
    for (const auto& [name, text] : good) write_bytes(dir / name, text);
    write_bytes(dir / r.file, r.text);
    const wlcal_test::working_dir here(dir);
    EXPECT_EQ(fault_of("study.ini", "study"), r.message);
    EXPECT_FALSE(fs::exists(dir / "study"));
  }
  // The good files themselves make a study.
  const fs::path dir = wlcal_test::scratch_dir("calimport/fault");
  for (const auto& [name, text] : good) write_bytes(dir / name, text);
  EXPECT_EQ(fault_of(dir / "study.ini", dir / "study"), "");
  EXPECT_TRUE(fs::exists(dir / "study" / "study.nam"));
}

// A folder that holds a study is refused unless asked, and left as it was; a fault while writing
// leaves the folder as it was too.
TEST(Import, RefusesAFolderHoldingAStudyAndLeavesNothingHalfWritten) {
  const fs::path data = fs::path(WLCAL_TEST_DATA) / "cases" / "gaps" / "input";
  const fs::path dir = wlcal_test::scratch_dir("calimport/refusal");
  const fs::path ini = data / "study.ini";

  // Files of the user's beside the study stay; a second import is refused.
  write_bytes(dir / "study" / "notes.txt", "mine\n");
  import(ini, dir / "study");
  const auto first = tree(dir / "study");
  EXPECT_EQ(first.at("notes.txt"), "mine\n");
  EXPECT_EQ(fault_of(ini, dir / "study"),
            "folder " + (dir / "study").string() +
                " holds a study already (study.nam): give --replace to write over it");
  EXPECT_EQ(tree(dir / "study"), first);
  // A gauge folder left by a calibration is a study too.
  fs::create_directories(dir / "old" / "G01" / "W01");
  EXPECT_EQ(fault_of(ini, dir / "old"),
            "folder " + (dir / "old").string() +
                " holds a study already (the gauge folder G01): give --replace to write over it");
  EXPECT_EQ(tree(dir / "old"), (std::map<std::string, std::string>{}));

  // Nothing is made outside the study folder: its parent must exist.
  EXPECT_EQ(fault_of(ini, dir / "nosuch" / "study").rfind("cannot make the folder ", 0), 0u);
  EXPECT_FALSE(fs::exists(dir / "nosuch"));

  // --replace writes the same files again.
  write_bytes(dir / "study" / "data" / "g01.txt", "edited\r\n");
  import(ini, dir / "study", true);
  EXPECT_EQ(tree(dir / "study"), first);

  // A fault while moving the files into place (data is a file here): nothing of the study is
  // left, not even the folder the files were written into first.
  write_bytes(dir / "blocked" / "data", "a file where the data folder belongs\n");
  EXPECT_THROW(import(ini, dir / "blocked"), std::exception);
  EXPECT_EQ(
      tree(dir / "blocked"),
      (std::map<std::string, std::string>{{"data", "a file where the data folder belongs\n"}}));
  EXPECT_FALSE(fs::exists(dir / "blocked" / ".calimport-partial"));
}

// The program: one console line (and its closing line on standard error) and status 1 for a fault,
// the usage and status 2 for a command line it cannot take.
TEST(Import, TheProgramsLinesAndExitStatus) {
  const fs::path dir = wlcal_test::scratch_dir("calimport/program");
  write_bytes(dir / "study.ini", "[gauge G01]\nprecip = rain.csv\n");
  const std::string program = CALIMPORT;
  const auto run = [&](const std::string& args) {
    const std::string cmd =
        "cd \"" + dir.string() + "\" && \"" + program + "\" " + args + " >out.txt 2>err.txt";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("study.ini study"), 1);
  // The fault's line goes to the console, as every program of the suite gives it, and, since
  // standard error is another file here, a closing line naming the program goes there.
  const std::string line =
      "file study.ini, line 1, column 1: gauge G01 has no wells (a [well NAME] section with "
      "gauge = G01)\n";
  EXPECT_EQ(read_bytes(dir / "out.txt"), line);
  EXPECT_EQ(read_bytes(dir / "err.txt"), "calimport: stopped: " + line);
  EXPECT_EQ(run("study.ini"), 2);
  EXPECT_EQ(read_bytes(dir / "err.txt")
                .rfind("calimport: a study description and a folder are "
                       "needed\nusage: calimport ",
                       0),
            0u);
  EXPECT_EQ(run("--dates ymd study.ini study"), 2);
  EXPECT_FALSE(fs::exists(dir / "study"));
}
