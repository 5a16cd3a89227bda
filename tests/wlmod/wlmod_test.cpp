// Tests of the water-level model: whole runs in a scratch working directory compared byte for byte
// with golden files, the month groups, the arithmetic, the period sums, and every way a run stops.
#include "wlmod.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "derivatives_file.h"
#include "test_support.h"
#include "text_records.h"

namespace fs = std::filesystem;

namespace {

using wlcal_test::crlf;
using wlcal_test::first_difference;
using wlcal_test::read_bytes;
using wlcal_test::visible;
using wlcal_test::write_bytes;

// "" when equal; otherwise the record and column of the first difference and both texts.
std::string difference(const std::string& want, const std::string& got) {
  if (want == got) return "";
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  const auto record =
      std::count(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(i), '\n') + 1;
  const std::size_t line_start = want.rfind('\n', i == 0 ? 0 : i - 1);
  const std::size_t column = line_start == std::string::npos || i == 0 ? i + 1 : i - line_start;
  return "first difference in record " + std::to_string(record) + ", column " +
         std::to_string(column) + "\nexpected:\n" + visible(want) + "\nfound:\n" + visible(got);
}

std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).generic_string());
  return out;
}

// Each test runs in a fresh scratch working directory of its own (kept when the test fails).
class scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    here_.emplace("wlmod");
    dir_ = here_->path();
  }
  void TearDown() override { here_.reset(); }
  std::optional<wlcal_test::in_scratch_dir> here_;
  fs::path dir_;
};

// ---- Whole runs against golden files ------------------------------------------------------------
//
// tests/wlmod/cases/<name>/input is the working directory a run starts in, expected/ every file the
// run writes (make_cases.py writes both from hand-worked values). long_series is a generated series
// of 1220 daily rows and 602 periods, its expected files from the generator's own 32-bit evaluation
// of the recursion and the period sums: every digit of every level and period value is checked.

class golden : public scratch, public ::testing::WithParamInterface<const char*> {};

TEST_P(golden, run_writes_exactly_the_expected_files) {
  const fs::path root = fs::path(WLCAL_TEST_DATA) / "cases" / GetParam();
  fs::copy(root / "input", dir_, fs::copy_options::recursive);
  ASSERT_NO_THROW(wlmod::run());
  std::set<std::string> want = files_under(root / "input");
  for (const auto& f : files_under(root / "expected")) {
    want.insert(f);
    SCOPED_TRACE(f);
    // Only the first differing record: the long series would bury it in thousands.
    EXPECT_EQ(first_difference(read_bytes(root / "expected" / f), read_bytes(dir_ / f)), "");
  }
  // Nothing else is written (in particular no second spelling of a file or directory).
  EXPECT_EQ(files_under(dir_), want);
}

// The same case with the rows of input.dat spelt another way (commas between the values, blanks
// around them): no quick reader takes such rows, so the run goes through the record library and
// forms the month groups on its own, and it must write the same files.
TEST_P(golden, rows_spelt_another_way_write_the_same_files) {
  const fs::path root = fs::path(WLCAL_TEST_DATA) / "cases" / GetParam();
  fs::copy(root / "input", dir_, fs::copy_options::recursive);
  std::string input_name;
  for (const auto& f : files_under(root / "input")) {
    std::string lower = fs::path(f).filename().string();
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == "input.dat") input_name = f;
  }
  ASSERT_FALSE(input_name.empty());
  const std::vector<std::string> records = wlcal_test::lines_of(read_bytes(dir_ / input_name));
  ASSERT_FALSE(records.empty());
  const auto nrow = static_cast<std::size_t>(std::stoi(records[0]));
  ASSERT_LT(nrow, records.size());
  std::string respelt = records[0] + "\r\n";
  for (std::size_t r = 1; r < records.size(); ++r) {
    if (r > nrow) {
      respelt += records[r] + "\r\n";
      continue;
    }
    std::istringstream values(records[r]);
    std::string row;
    for (std::string v; values >> v;) row += (row.empty() ? "  " : " ,  ") + v;
    respelt += row + "  \r\n";
  }
  write_bytes(dir_ / input_name, respelt);
  wlmod::one_pass q;
  ASSERT_FALSE(wlmod::read_in_one_pass(q));
  ASSERT_NO_THROW(wlmod::run());
  for (const auto& f : files_under(root / "expected")) {
    SCOPED_TRACE(f);
    EXPECT_EQ(first_difference(read_bytes(root / "expected" / f), read_bytes(dir_ / f)), "");
  }
}

INSTANTIATE_TEST_SUITE_P(cases, golden,
                         ::testing::Values("three_rows", "date_gap", "no_periods", "beta_zero",
                                           "other_spellings", "long_series"));

// ---- Reading: month groups
// ------------------------------------------------------------------------

// The five inputs of a small case in G01\W01; an absent file is not written.
struct case_files {
  std::optional<std::string> currentw = crlf({" G01", " W01"});
  std::optional<std::string> case_pst =
      crlf({"pcf", "* control data", " restart  estimation",
            "           2           5           2           0           2"});
  std::optional<std::string> para = crlf({"0.5", "2.0"});
  std::optional<std::string> input =
      crlf({"3 1", "101 7 0.0 0.25 10.0", "102 7 1.5 0.25 99.0", "103 7 0.0 0.25 99.0"});
  std::optional<std::string> periods = crlf({"2", "101 103", "102 102"});

  void write() const {
    const std::pair<const char*, const std::optional<std::string>*> files[] = {
        {"currentw.lst", &currentw},
        {"G01/W01/case.pst", &case_pst},
        {"G01/W01/para.dat", &para},
        {"G01/W01/input.dat", &input},
        {"G01/W01/periods.dat", &periods}};
    fs::create_directories("G01/W01");
    for (const auto& [path, content] : files)
      if (*content) write_bytes(path, **content);
  }
};

const std::string kOldOutput = "output of an earlier run\r\n";

TEST_F(scratch, month_runs_form_the_groups) {
  struct row {
    std::vector<int> months;
    std::vector<std::int32_t> groups;
  };
  const row table[] = {
      {{1, 1, 2, 2, 2, 3}, {1, 1, 2, 2, 2, 3}},
      {{12, 1, 12}, {1, 2, 3}},
      {{5, 5, 6, 6, 5}, {1, 1, 2, 2, 3}},
      {{0, 0, 4}, {0, 0, 1}},  // a Month of 0 before any other month is group 0
  };
  for (const row& r : table) {
    case_files c;
    std::string rows = std::to_string(r.months.size()) + " 3\r\n";
    for (std::size_t t = 0; t < r.months.size(); ++t)
      rows += std::to_string(101 + t) + " " + std::to_string(r.months[t]) + " 0 0 1\r\n";
    c.input = rows;
    c.periods = crlf({"0"});
    c.write();
    const wlmod::case_data d = wlmod::read_inputs();
    EXPECT_EQ(d.group, r.groups) << "months " << ::testing::PrintToString(r.months);
  }
}

TEST_F(scratch, reads_values_as_free_format_records) {
  case_files c;
  // The counts of case.pst may continue on the next line; a para.dat line's second value is not
  // read; rows may use commas and any spacing.
  c.case_pst = crlf({"pcf", "* control data", " restart  estimation", "    3", " 25 3 0 2"});
  c.para = crlf({"0.25 9.0", "0.75", "4"});
  c.input = crlf({"2 2", "5,1, 1.5, 0.5, 30", "  6   2   2.5E0   1D-1   31"});
  c.periods = crlf({"1", "5, 6", "garbage that is never read"});
  c.write();
  const wlmod::case_data d = wlmod::read_inputs();
  EXPECT_EQ(d.case_dir, "G01\\W01");
  EXPECT_EQ(d.ndm, 2);
  EXPECT_EQ(d.dm, (std::vector<float>{0.25f, 0.75f}));
  EXPECT_EQ(d.beta, 4.0f);
  EXPECT_EQ(d.Date, (std::vector<std::int32_t>{5, 6}));
  EXPECT_EQ(d.Precip, (std::vector<float>{1.5f, 2.5f}));
  EXPECT_EQ(d.Rec, (std::vector<float>{0.5f, 0.1f}));
  EXPECT_EQ(d.level, (std::vector<float>{30.0f, 31.0f}));
  EXPECT_EQ(d.per_start, (std::vector<std::int32_t>{5}));
  EXPECT_EQ(d.per_end, (std::vector<std::int32_t>{6}));
}

// A missing level (an empty field after Rec, as the driver writes it) in any row but the first:
// the model reads only the first row's level, so the outputs are those of any level there.
TEST_F(scratch, an_empty_level_after_the_first_row_is_a_missing_level) {
  case_files measured;
  measured.write();
  wlmod::run();
  const std::string out = read_bytes("G01/W01/out.dat");
  const std::string dm = read_bytes("G01/W01/DM.dat");
  case_files c;
  c.input = crlf({"3 1", "101 7 0.0 0.25 10.0",
                  "         102           7   1.500000      0.2500000     ,,", "103,7,0.0,0.25,,"});
  c.write();
  wlmod::run();
  EXPECT_EQ(difference(out, read_bytes("G01/W01/out.dat")), "");
  EXPECT_EQ(difference(dm, read_bytes("G01/W01/DM.dat")), "");
}

// A case in the driver's plain form is read straight from the files' bytes, any other through the
// record library; both ways give the same case, for forms on either side of the line between them.
TEST_F(scratch, plain_and_other_forms_read_as_the_library_reads_them) {
  struct row {
    const char* what;
    std::function<void(case_files&)> change;
  };
  const row table[] = {
      {"as the driver writes it", [](case_files&) {}},
      {"both names on one line", [](case_files& c) { c.currentw = crlf({"G01  W01"}); }},
      {"names after a blank line",
       [](case_files& c) {
         c.currentw = crlf({"", "  G01", "W01"});
       }},
      {"names quoted",
       [](case_files& c) {
         c.currentw = crlf({"'G01'", "\"W01\""});
       }},
      {"names separated by a comma", [](case_files& c) { c.currentw = crlf({"G01,W01"}); }},
      {"counts separated by tabs",
       [](case_files& c) {
         c.case_pst = crlf({"pcf", "", "x", "\t2\t5\t2\t0\t2"});
       }},
      {"counts over two lines",
       [](case_files& c) {
         c.case_pst = crlf({"pcf", "*", "*", " 2 5", " 2 0 2"});
       }},
      {"counts with a repeat count",
       [](case_files& c) {
         c.case_pst = crlf({"pcf", "*", "*", " 2 5 2*0 2"});
       }},
      {"parameters in the estimator's layouts",
       [](case_files& c) {
         c.para = crlf({" 5.0000E-01", "-2.000000E+00 rest of the line"});
       }},
      {"a parameter with a D exponent",
       [](case_files& c) {
         c.para = crlf({"0.5D0", "2"});
       }},
      {"a parameter after a blank line",
       [](case_files& c) {
         c.para = crlf({"", "0.5", "2"});
       }},
      {"a parameter followed by a comma",
       [](case_files& c) {
         c.para = crlf({"0.5,", "2"});
       }},
      {"no DM parameter",
       [](case_files& c) {
         c.case_pst = crlf({"pcf", "*", "*", " 1 5 1 0 2"});
         c.para = crlf({"3.5"});
       }},
      {"rows with commas",
       [](case_files& c) {
         c.input = crlf({"3 1", "101,7,0,0.25,10", "102 7 1.5 0.25 99", "103 7 0 0.25 99"});
       }},
      {"line ends without carriage returns",
       [](case_files& c) {
         for (auto* f : {&c.currentw, &c.case_pst, &c.para, &c.input, &c.periods})
           (*f)->erase(std::remove((*f)->begin(), (*f)->end(), '\r'), (*f)->end());
       }},
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.what);
    fs::remove_all("G01");
    case_files c;
    r.change(c);
    c.write();
    const wlmod::case_data got = wlmod::read_inputs();
    const wlmod::case_data want = wlmod::read_inputs_through_library();
    EXPECT_EQ(got.case_dir, want.case_dir);
    EXPECT_EQ(got.ndm, want.ndm);
    EXPECT_EQ(got.dm, want.dm);
    EXPECT_EQ(got.beta, want.beta);
    EXPECT_EQ(got.nrow, want.nrow);
    EXPECT_EQ(got.Date, want.Date);
    EXPECT_EQ(got.group, want.group);
    EXPECT_EQ(got.Precip, want.Precip);
    EXPECT_EQ(got.Rec, want.Rec);
    EXPECT_EQ(got.level, want.level);
    EXPECT_EQ(got.nper, want.nper);
    EXPECT_EQ(got.per_start, want.per_start);
    EXPECT_EQ(got.per_end, want.per_end);
  }
}

// The rows of input.dat in the driver's columns (two 12-column integers, three 15-column reals).
std::string driver_row(int date, int month, float precip, float rec, float level) {
  char ints[32];
  std::snprintf(ints, sizeof ints, "%12d%12d", date, month);
  return ints + records::free_real_field(precip) + records::free_real_field(rec) +
         records::free_real_field(level);
}

// A plain case is computed as it is read; every case that pass refuses (or that is not plain) goes
// the general way. Either way a run writes what the general path writes and stops with its
// message: each row of the table is run both ways from the same old outputs and compared.
TEST_F(scratch, one_pass_run_equals_the_general_run) {
  struct row {
    const char* what;
    bool one_pass;  // whether the case is computed as it is read
    std::function<void(case_files&)> change;
  };
  const auto three_groups = [](case_files& c) {
    c.case_pst = crlf({"pcf", "*", "*", " 4 5 4 0 2"});
    c.para = crlf({"0.5", "0.125", "-0.75", "0.4"});
  };
  const row table[] = {
      {"as the small case is written", true, [](case_files&) {}},
      {"in the driver's columns", true,
       [](case_files& c) {
         c.input = crlf({"           3           1", driver_row(101, 7, 0.0f, 0.25f, 10.0f),
                         driver_row(102, 7, 1.5f, 0.0f, 99.0f),
                         driver_row(103, 7, 0.0f, 0.0375f, 99.0f)});
         c.periods = crlf({"           2", "         101         103", "         102         102"});
       }},
      {"months that come back, fewer groups than DM values", true,
       [&](case_files& c) {
         three_groups(c);
         c.case_pst = crlf({"pcf", "*", "*", " 5 5 5 0 2"});
         c.para = crlf({"0.5", "0.125", "-0.75", "9", "0.4"});
         c.input = crlf({"5 1", "101 12 0 0 1", "102 1 3 0.5 0", "103 1 0 0 0", "104 12 7 0 0",
                         "105 12 0 1 0"});
         c.periods = crlf({"3", "101 105", "103 104", "105 105"});
       }},
      {"a period ending before it starts, no periods after it", true,
       [](case_files& c) {
         c.periods = crlf({"1", "103 102"});
       }},
      {"no periods", true, [](case_files& c) { c.periods = crlf({"0"}); }},
      {"one row", true,
       [](case_files& c) {
         c.input = crlf({"1 1", "101 7 4 0.25 10.0"});
         c.periods = crlf({"1", "101 101"});
       }},
      {"Dates at the top of the integers", true,
       [](case_files& c) {
         c.input = crlf({"2 1", "2147483646 7 1 0.25 10", "2147483647 7 2 0.5 9"});
         c.periods = crlf({"1", "2147483646 2147483647"});
       }},
      {"Dates with a gap", false,
       [](case_files& c) {
         c.input = crlf({"3 1", "101 7 0.0 0.25 10.0", "102 7 1.5 0.25 99.0", "104 7 0 0.25 9"});
         c.periods = crlf({"2", "101 104", "102 102"});
       }},
      // Every period Date lies within nrow days of the first Date, so only the gap itself can
      // tell that a period's rows are not found by the Dates' distance from the first.
      {"Dates with a one-day gap, every period Date near the end", false,
       [](case_files& c) {
         c.input = crlf({"6 1", "101 7 0 0.25 10", "102 7 1.5 0.5 9", "103 7 0 0.75 9",
                         "105 7 2 1 9", "106 7 0 1.25 9", "107 7 1 1.5 9"});
         c.periods = crlf({"3", "103 105", "105 106", "106 106"});
       }},
      {"Dates out of order", false,
       [](case_files& c) {
         c.input = crlf({"3 1", "102 7 0.0 0.25 10.0", "101 7 1.5 0.25 99.0", "103 7 0 0.25 9"});
       }},
      {"a period starting before the first Date", false,
       [](case_files& c) {
         c.periods = crlf({"2", "101 103", "100 102"});
       }},
      {"a period ending after the last Date", false,
       [](case_files& c) {
         c.periods = crlf({"2", "101 104", "102 102"});
       }},
      {"Month 0 in row 1", false,
       [](case_files& c) {
         c.input = crlf({"2 1", "101 0 0 0.25 10", "102 7 0 0.25 10"});
       }},
      {"more month groups than DM values", false,
       [](case_files& c) {
         c.input = crlf({"3 1", "101 7 0.0 0.25 10.0", "102 8 1.5 0.25 99.0", "103 8 0 0.25 9"});
       }},
      {"no rows", false, [](case_files& c) { c.input = crlf({"0 1"}); }},
      {"a negative row count", false, [](case_files& c) { c.input = crlf({"-2 1"}); }},
      {"a negative period count", false, [](case_files& c) { c.periods = crlf({"-1"}); }},
      {"a row with commas", false,
       [](case_files& c) {
         c.input = crlf({"3 1", "101,7,0,0.25,10", "102 7 1.5 0.25 99", "103 7 0 0.25 99"});
       }},
      {"input.dat short of rows", false,
       [](case_files& c) {
         c.input = crlf({"3 1", "101 7 0.0 0.25 10.0", "102 7 1.5 0.25 99.0"});
       }},
      {"periods.dat short of periods", false,
       [](case_files& c) {
         c.periods = crlf({"2", "101 103"});
       }},
  };
  // What a run leaves: both outputs and its stop message ("" for none).
  const auto outcome = [](const std::function<void()>& run) {
    write_bytes("G01/W01/out.dat", kOldOutput);
    write_bytes("G01/W01/DM.dat", kOldOutput);
    std::string message;
    try {
      run();
    } catch (const records::stop_error& e) {
      message = e.what();
    }
    return std::vector<std::string>{read_bytes("G01/W01/out.dat"), read_bytes("G01/W01/DM.dat"),
                                    message};
  };
  for (const row& r : table) {
    SCOPED_TRACE(r.what);
    fs::remove_all("G01");
    case_files c;
    r.change(c);
    c.write();
    wlmod::one_pass q;
    EXPECT_EQ(wlmod::read_in_one_pass(q), r.one_pass);
    const auto want =
        outcome([] { wlmod::compute_and_write(wlmod::read_inputs_through_library()); });
    const auto got = outcome([] { wlmod::run(); });
    EXPECT_EQ(difference(want[0], got[0]), "") << "out.dat";
    EXPECT_EQ(difference(want[1], got[1]), "") << "DM.dat";
    EXPECT_EQ(got[2], want[2]);
  }
}

// ---- Arithmetic --------------------------------------------------------------------------------

// Values found by search for which the model's rule (every operation in double, the stored result
// rounded once) differs from rounding each operation to a 32-bit real; the expected bits come from
// an independent double-precision evaluation.
TEST(arithmetic, each_formula_rounds_once_when_stored) {
  wlmod::case_data c;
  c.case_dir = "G01\\W01";
  c.beta = 0.7f;
  c.dm = {0.317f};
  c.ndm = 1;
  c.nrow = 2;
  c.Date = {1, 2};
  c.group = {1, 1};
  c.Precip = {0.0f, 2.96f};
  c.Rec = {0.0f, 0.022f};
  c.level = {41.02f, 0.0f};
  const wlmod::results r = wlmod::compute(c);
  ASSERT_EQ(r.sim.size(), 2u);
  EXPECT_EQ(r.sim[1], 0x1.560626p+5f);  // rounding each operation gives 0x1.560624p+5
}

TEST(arithmetic, period_term_stays_in_double_until_added) {
  wlmod::case_data c;
  c.case_dir = "G01\\W01";
  c.beta = 1.1f;
  c.dm = {0.12f, 0.72f, 0.94f};
  c.ndm = 3;
  c.nrow = 3;
  c.Date = {1, 2, 3};
  c.group = {1, 2, 3};
  c.Precip = {0.0f, 0.0f, 0.0f};
  c.Rec = {0.33f, 0.71f, 0.42f};
  c.level = {1.0f, 0.0f, 0.0f};
  c.nper = 1;
  c.per_start = {1};
  c.per_end = {3};
  const wlmod::results r = wlmod::compute(c);
  ASSERT_EQ(r.per_model.size(), 1u);
  EXPECT_EQ(r.per_model[0], 0x1.7904a6p+1f);  // a term rounded to 32 bits first gives 0x1.7904a8p+1
}

// Dates out of order (a hand-edited series): a period runs from the first row holding per_start to
// the next row holding per_end.
TEST(periods, are_found_by_date_in_a_series_out_of_order) {
  wlmod::case_data c;
  c.case_dir = "G01\\W01";
  c.beta = 1.0f;
  c.dm = {0.0f};
  c.ndm = 1;
  c.nrow = 4;
  c.Date = {5, 3, 9, 3};
  c.group = {1, 1, 1, 1};
  c.Precip = {0.0f, 0.0f, 0.0f, 0.0f};
  c.Rec = {1.0f, 2.0f, 4.0f, 8.0f};
  c.level = {0.0f, 0.0f, 0.0f, 0.0f};
  c.per_start = {3, 9, 5, 9};
  c.per_end = {9, 3, 3, 9};
  c.nper = 4;
  const wlmod::results r = wlmod::compute(c);
  EXPECT_EQ(r.failure, "");
  // Rows 2-3 (2 + 4); per_end before per_start, twice: no rows; 9 to 9: row 3 alone.
  EXPECT_EQ(r.per_model, (std::vector<float>{6.0f, 0.0f, 0.0f, 4.0f}));
}

// The side-by-side period loops (vector and portable) against the plain one, on periods of every
// length and overlap.
TEST(period_sums, equal_the_plain_left_to_right_sums) {
  std::mt19937 gen(20260);
  std::uniform_real_distribution<float> value(-2.0f, 5.0f);
  std::vector<float> dm_step(500), rec(500);
  for (auto& v : dm_step) v = value(gen);
  for (auto& v : rec) v = value(gen);
  const std::vector<double> terms = wlmod::period_terms(dm_step, rec, 0.37f);
  std::vector<wlmod::period_rows> rows;
  for (int p = 0; p < 203; ++p) {
    const auto first = static_cast<std::int32_t>(gen() % 500);
    const auto room = 500 - first;
    // Runs of similar lengths, as sorted periods come, and now and then very different ones.
    const auto count = static_cast<std::int32_t>(
        p % 17 == 0 ? gen() % static_cast<unsigned>(room + 1) : std::min(room, p / 3));
    rows.push_back({first, count});
  }
  // As they come (in runs), in order of length and shuffled: each sum at its period's place.
  std::vector<wlmod::period_rows> by_length = rows, shuffled = rows;
  std::stable_sort(by_length.begin(), by_length.end(),
                   [](const auto& a, const auto& b) { return a.count < b.count; });
  std::shuffle(shuffled.begin(), shuffled.end(), gen);
  for (const auto& order : {rows, by_length, shuffled})
    for (const auto kernel : {wlmod::sum_kernel::best, wlmod::sum_kernel::portable}) {
      rows = order;
      const std::vector<float> sums = wlmod::period_sums(terms, rows, kernel);
      ASSERT_EQ(sums.size(), rows.size());
      for (std::size_t p = 0; p < rows.size(); ++p) {
        float s = 0.0f;
        for (std::int32_t j = 0; j < rows[p].count; ++j)
          s = static_cast<float>(
              ((static_cast<double>(dm_step[static_cast<std::size_t>(rows[p].first + j)]) +
                rec[static_cast<std::size_t>(rows[p].first + j)]) /
               0.37f) +
              s);
        EXPECT_EQ(sums[p], s) << "period " << p;
      }
    }
}

TEST(period_sums, a_period_outside_the_rows_stops_with_the_bounds_failure) {
  const std::vector<double> terms(4, 1.0);
  const wlmod::period_rows rows[] = {{2, 3}};
  try {
    wlmod::period_sums(terms, rows);
    FAIL() << "no stop";
  } catch (const records::stop_error& e) {
    EXPECT_EQ(std::string(e.what()), records::kBoundsMessage);
  }
}

// ---- Failures
// ------------------------------------------------------------------------------------

const std::string kOld = "output of an earlier run\r\n";

struct failure_row {
  const char* what;
  std::function<void(case_files&)> change;
  std::vector<std::string> message_parts;  // all must appear in the stop message
  std::string out_after;                   // OUT.dat afterwards (kOld: untouched)
  std::string dm_after;                    // DM.dat afterwards
  const char* left_absent = nullptr;       // a missing input, which the failed open leaves missing
};

const std::string kRow1Out = "   10.00000    \r\n";
const std::string kRow1Dm = "  0.5000000    \r\n";
const std::string kRowsOut = kRow1Out + "   12.25000    \r\n   11.50000    \r\n";
const std::string kRowsDm = kRow1Dm + kRow1Dm + kRow1Dm;

const std::string kEof = "end-of-file during read";
const std::string kMissing = "(does not exist)";
const std::string kBounds(records::kBoundsMessage);

const failure_row kFailures[] = {
    // Inputs: the run stops before OUT.dat and DM.dat are opened, so both stay as they were.
    {"currentw.lst missing",
     [](case_files& c) { c.currentw.reset(); },
     {kMissing, "currentw.lst"},
     kOld,
     kOld,
     "currentw.lst"},
    {"case directory missing",
     [](case_files& c) { c.currentw = crlf({" G09 W01"}); },
     {"G09\\W01\\case.pst"},
     kOld,
     kOld},
    {"case.pst missing",
     [](case_files& c) { c.case_pst.reset(); },
     {kMissing, "G01\\W01\\case.pst"},
     kOld,
     kOld,
     "G01/W01/case.pst"},
    {"case.pst of three lines",
     [](case_files& c) {
       c.case_pst = crlf({"pcf", "* control data", " restart  estimation"});
     },
     {kEof, "G01\\W01\\case.pst"},
     kOld,
     kOld},
    {"case.pst counts not a number",
     [](case_files& c) {
       c.case_pst = crlf({"pcf", "*", "*", " two 5 2 0 2"});
     },
     {"G01\\W01\\case.pst"},
     kOld,
     kOld},
    // An empty first level (where the model starts) or an empty Date, Month, Precip or Rec.
    {"input.dat first level empty",
     [](case_files& c) {
       c.input = crlf({"3 1", "101 7 0.0 0.25 ,,", "102 7 1.5 0.25 99.0", "103 7 0.0 0.25 99.0"});
     },
     {"empty level field, file G01\\W01\\input.dat, record 2", "must be measured"},
     kOld,
     kOld},
    {"input.dat Precip empty",
     [](case_files& c) {
       c.input = crlf({"3 1", "101 7 0.0 0.25 10", "102,7,,0.25,99.0", "103 7 0.0 0.25 99.0"});
     },
     {"empty Precip field, file G01\\W01\\input.dat, record 3"},
     kOld,
     kOld},
    {"input.dat Rec empty",
     [](case_files& c) {
       c.input = crlf({"3 1", "101 7 0.0 0.25 10", "102 7 1.5 0.25 99.0", "103,7,0.0,,99.0"});
     },
     {"empty Rec field, file G01\\W01\\input.dat, record 4"},
     kOld,
     kOld},
    {"para.dat missing",
     [](case_files& c) { c.para.reset(); },
     {kMissing, "G01\\W01\\para.dat"},
     kOld,
     kOld,
     "G01/W01/para.dat"},
    {"para.dat without beta",
     [](case_files& c) { c.para = crlf({"0.5"}); },
     {kEof, "G01\\W01\\para.dat"},
     kOld,
     kOld},
    {"para.dat value not a number",
     [](case_files& c) {
       c.para = crlf({"0.5", "beta"});
     },
     {"G01\\W01\\para.dat"},
     kOld,
     kOld},
    {"input.dat missing",
     [](case_files& c) { c.input.reset(); },
     {kMissing, "G01\\W01\\input.dat"},
     kOld,
     kOld,
     "G01/W01/input.dat"},
    {"input.dat short of rows",
     [](case_files& c) {
       c.input = crlf({"3 1", "101 7 0.0 0.25 10.0", "102 7 1.5 0.25 99.0"});
     },
     {kEof, "G01\\W01\\input.dat"},
     kOld,
     kOld},
    {"input.dat value not a number",
     [](case_files& c) {
       c.input = crlf({"3 1", "101 7 0.0 0.25 10.0", "102 7 x 0.25 99.0", "103 7 0 0.25 1"});
     },
     {"G01\\W01\\input.dat"},
     kOld,
     kOld},
    {"periods.dat missing",
     [](case_files& c) { c.periods.reset(); },
     {kMissing, "G01\\W01\\periods.dat"},
     kOld,
     kOld,
     "G01/W01/periods.dat"},
    {"periods.dat short of periods",
     [](case_files& c) {
       c.periods = crlf({"2", "101 103"});
     },
     {kEof, "G01\\W01\\periods.dat"},
     kOld,
     kOld},
    {"periods.dat value not a number",
     [](case_files& c) {
       c.periods = crlf({"2", "101 103", "102 end"});
     },
     {"G01\\W01\\periods.dat"},
     kOld,
     kOld},

    // The computation: both outputs are already replaced and keep what was written before.
    {"no rows",
     [](case_files& c) { c.input = crlf({"0 1"}); },
     {kBounds, "G01\\W01\\input.dat"},
     "",
     ""},
    {"Month 0 in row 1",
     [](case_files& c) {
       c.input = crlf({"2 1", "101 0 0 0.25 10", "102 7 0 0.25 10"});
       c.periods = crlf({"0"});
     },
     {kBounds, "row 1", "G01\\W01\\input.dat"},
     "",
     ""},
    {"more month groups than DM values",
     [](case_files& c) {
       c.input = crlf({"3 1", "101 7 0.0 0.25 10.0", "102 8 1.5 0.25 99.0", "103 8 0 0.25 9"});
     },
     {kBounds, "row 2", "G01\\W01\\input.dat"},
     kRow1Out,
     kRow1Dm},
    {"period start not a Date of the series",
     [](case_files& c) {
       c.periods = crlf({"2", "101 103", "100 102"});
     },
     {"G01\\W01\\periods.dat", "period 2", "100"},
     kRowsOut + "   1.125000    \r\n",
     kRowsDm},
    {"period end not a Date of the series",
     [](case_files& c) {
       c.periods = crlf({"2", "101 104", "102 102"});
     },
     {"G01\\W01\\periods.dat", "period 1", "104"},
     kRowsOut,
     kRowsDm},
};

void PrintTo(const failure_row& row, std::ostream* os) { *os << row.what; }

class failure : public scratch, public ::testing::WithParamInterface<failure_row> {};

TEST_P(failure, stops_with_a_message_naming_the_file) {
  const failure_row& row = GetParam();
  case_files c;
  row.change(c);
  c.write();
  write_bytes("G01/W01/out.dat", kOld);
  write_bytes("G01/W01/DM.dat", kOld);
  try {
    wlmod::run();
    FAIL() << "no stop";
  } catch (const records::stop_error& e) {
    for (const auto& part : row.message_parts)
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos)
          << "message: " << e.what() << "\nlacks: " << part;
  }
  EXPECT_EQ(difference(row.out_after, read_bytes("G01/W01/out.dat")), "") << "out.dat";
  EXPECT_EQ(difference(row.dm_after, read_bytes("G01/W01/DM.dat")), "") << "DM.dat";
  if (row.left_absent) {
    EXPECT_FALSE(fs::exists(row.left_absent)) << row.left_absent;
  }
}

std::string row_name(const ::testing::TestParamInfo<failure_row>& info) {
  std::string n = info.param.what;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(inputs_and_rows, failure, ::testing::ValuesIn(kFailures), row_name);

// Replacing an output removes the old file the record library's rule finds (the exact name, else
// the first of another letter case; an empty directory too) and creates the exact name, whether
// an old file is there or not (inside the estimator the old outputs are already deleted).
TEST_F(scratch, an_output_replaces_the_file_of_its_name_in_any_letter_case) {
  struct row {
    std::vector<std::string> old_files;  // "name/" is an empty directory
    std::set<std::string> after;         // the outputs in the case directory afterwards
  };
  const row table[] = {
      {{}, {"DM.dat", "out.dat"}},
      {{"out.dat", "DM.dat"}, {"DM.dat", "out.dat"}},
      {{"OUT.DAT", "dm.dat"}, {"DM.dat", "out.dat"}},
      // The exact name is the one found: a file of another spelling beside it stays.
      {{"out.dat", "Out.Dat"}, {"DM.dat", "Out.Dat", "out.dat"}},
      {{"OUT.DAT/"}, {"DM.dat", "out.dat"}},
  };
  const std::set<std::string> inputs = {"case.pst", "input.dat", "para.dat", "periods.dat"};
  for (const row& r : table) {
    SCOPED_TRACE(::testing::PrintToString(r.old_files));
    fs::remove_all("G01");
    case_files().write();
    for (const std::string& f : r.old_files) {
      if (f.back() == '/')
        fs::create_directory("G01/W01/" + f);
      else
        write_bytes("G01/W01/" + f, kOldOutput);
    }
    ASSERT_NO_THROW(wlmod::run());
    std::set<std::string> outputs;
    for (const auto& e : fs::directory_iterator("G01/W01"))
      if (!inputs.count(e.path().filename().string())) outputs.insert(e.path().filename().string());
    EXPECT_EQ(outputs, r.after);
    EXPECT_EQ(read_bytes("G01/W01/out.dat"), kRowsOut + "   1.125000    \r\n  0.3750000    \r\n");
    EXPECT_EQ(read_bytes("G01/W01/DM.dat"), kRowsDm);
  }
}

// An output that cannot be created: the open fails naming it. OUT.dat is opened first, so when it
// fails DM.dat is untouched.
TEST_F(scratch, an_output_that_cannot_be_created_stops_the_run) {
  struct row {
    const char* blocked;
    const char* name_in_message;
    std::string dm_after;
  };
  const row table[] = {{"G01/W01/out.dat", "G01\\W01\\out.dat", kOld},
                       {"G01/W01/DM.dat", "G01\\W01\\DM.dat", ""}};
  for (const row& r : table) {
    fs::remove_all("G01");
    case_files().write();
    write_bytes("G01/W01/out.dat", kOld);
    write_bytes("G01/W01/DM.dat", kOld);
    fs::remove(r.blocked);
    // A directory that is not empty cannot be replaced by a file.
    write_bytes(std::string(r.blocked) + "/keep", "x");
    try {
      wlmod::run();
      ADD_FAILURE() << r.blocked << ": no stop";
    } catch (const records::stop_error& e) {
      EXPECT_NE(std::string(e.what()).find(r.name_in_message), std::string::npos) << e.what();
    }
    if (fs::is_regular_file("G01/W01/DM.dat")) {
      EXPECT_EQ(read_bytes("G01/W01/DM.dat"), r.dm_after) << r.blocked;
    }
  }
}

// ---- The program as a process ----------------------------------------------------------------

int run_in(const fs::path& dir, const std::string& exe) {
  const std::string cmd = "cd '" + dir.string() + "' && '" + exe + "' >console.txt 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(scratch, program_runs_silently_and_under_its_second_name) {
  const fs::path root = fs::path(WLCAL_TEST_DATA) / "cases" / "three_rows";
  for (const std::string& exe : {std::string(WLMOD_EXE), std::string(WLMOD_EXE) + ".exe"}) {
    SCOPED_TRACE(exe);
    fs::remove_all(dir_ / "G01");
    fs::copy(root / "input", dir_,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    EXPECT_EQ(run_in(dir_, exe), 0);
    EXPECT_EQ(read_bytes(dir_ / "console.txt"), "");
    EXPECT_EQ(difference(read_bytes(root / "expected/G01/W01/out.dat"),
                         read_bytes(dir_ / "G01/W01/out.dat")),
              "");
    EXPECT_EQ(difference(read_bytes(root / "expected/G01/W01/DM.dat"),
                         read_bytes(dir_ / "G01/W01/DM.dat")),
              "");
  }
}

// Derivative mode: deriv.dat of the three-row case, worked out by hand (beta 2, Precip 0 1.5 0,
// Rec 0.25, dm 0.5; periods 101-103, 102-102 and 103-102), and nothing else written.
TEST_F(scratch, derivative_mode_writes_deriv_dat_only) {
  const fs::path root = fs::path(WLCAL_TEST_DATA) / "cases" / "three_rows";
  fs::copy(root / "input", dir_, fs::copy_options::recursive);
  const std::string cmd = "cd '" + dir_.string() + "' && '" + WLMOD_EXE + "' -d >console.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(read_bytes(dir_ / "console.txt"), "");
  EXPECT_EQ(
      difference(crlf({"2 6", "0 0", "-1 1.5", "-2 1.5", "1.5 -0.5625", "0.5 -0.1875", "0 0"}),
                 read_bytes(dir_ / "G01/W01/deriv.dat")),
      "");
  EXPECT_FALSE(fs::exists(dir_ / "G01/W01/out.dat"));
  EXPECT_FALSE(fs::exists(dir_ / "G01/W01/DM.dat"));

  // Asked for the binary form: per row the derivatives that differ from the row before, with
  // their parameter numbers, counts and numbers in 4 bytes and derivatives in 8, least
  // significant byte first.
  const std::string binary_cmd = "cd '" + dir_.string() + "' && WLCAL_DERIVATIVES=binary '" +
                                 WLMOD_EXE + "' -d >console.txt 2>&1";
  ASSERT_EQ(std::system(binary_cmd.c_str()), 0);
  const auto u32 = [](std::uint32_t u) {
    std::string b;
    for (int k = 0; k < 4; ++k) b += static_cast<char>((u >> (8 * k)) & 0xff);
    return b;
  };
  const auto change = [&](std::uint32_t j, double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    std::string b = u32(j);
    for (int k = 0; k < 8; ++k) b += static_cast<char>((u >> (8 * k)) & 0xff);
    return b;
  };
  const std::string expected = "2 6 binary\r\n" + u32(0) + u32(2) + change(0, -1) + change(1, 1.5) +
                               u32(1) + change(0, -2) + u32(2) + change(0, 1.5) +
                               change(1, -0.5625) + u32(2) + change(0, 0.5) + change(1, -0.1875) +
                               u32(2) + change(0, 0) + change(1, 0);
  EXPECT_EQ(read_bytes(dir_ / "G01/W01/deriv.dat"), expected);
  EXPECT_EQ(read_bytes(dir_ / "console.txt"), "");
}

// The two forms of deriv.dat on a long generated series read back as the same doubles, bit for
// bit, through the estimator's reader.
TEST_F(scratch, derivative_forms_read_back_alike) {
  const fs::path root = fs::path(WLCAL_TEST_DATA) / "cases" / "long_series";
  fs::copy(root / "input", dir_, fs::copy_options::recursive);
  std::vector<double> forms[2];
  for (int binary = 0; binary < 2; ++binary) {
    const std::string cmd = "cd '" + dir_.string() + "' && " +
                            (binary ? "WLCAL_DERIVATIVES=binary " : "WLCAL_DERIVATIVES= ") + "'" +
                            WLMOD_EXE + "' -d >console.txt 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_bytes(dir_ / "console.txt");
    const std::string bytes = read_bytes(dir_ / "G01/W01/deriv.dat");
    const std::string line1 = bytes.substr(0, bytes.find('\r'));
    std::size_t npar = 0, nobs = 0;
    ASSERT_EQ(std::sscanf(line1.c_str(), "%zu %zu", &npar, &nobs), 2) << line1;
    EXPECT_EQ(line1.find("binary") != std::string::npos, binary == 1) << line1;
    std::string error;
    ASSERT_TRUE(pest::read_derivatives(bytes, "deriv.dat", npar, nobs, forms[binary], error))
        << error;
  }
  ASSERT_EQ(forms[0].size(), forms[1].size());
  ASSERT_GT(forms[0].size(), 1000u);
  for (std::size_t k = 0; k < forms[0].size(); ++k)
    ASSERT_EQ(std::bit_cast<std::uint64_t>(forms[0][k]), std::bit_cast<std::uint64_t>(forms[1][k]))
        << k;
}

TEST_F(scratch, program_failure_prints_the_message_and_exits_non_zero) {
  case_files c;
  c.para = crlf({"0.5"});
  c.write();
  EXPECT_NE(run_in(dir_, WLMOD_EXE), 0);
  const std::string console = read_bytes(dir_ / "console.txt");
  EXPECT_NE(console.find("end-of-file during read"), std::string::npos) << console;
  EXPECT_NE(console.find("G01\\W01\\para.dat"), std::string::npos) << console;
}

}  // namespace
