// The readers that the driver and the post-processor share: name file, gauge and well data files,
// run-control file. In process, in a scratch workspace that is the working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "case_rows.h"
#include "gauge_data.h"
#include "name_file.h"
#include "run_control.h"
#include "workspace.h"

namespace calrun {
namespace {

using calrun_test::read_bytes;
using calrun_test::write_bytes;
using calrun_test::fs::path;
namespace fs = std::filesystem;

// Gives a test a folder of its own as the working directory, so bare names such as study.nam or
// g.txt mean files in that folder, both for write_bytes and for the reader under test. A test must
// write whatever input it needs.
class InWorkspace : public testing::Test {
 protected:
  void SetUp() override {
    // The path has to be set before the next line, which hands it to the working_dir object.
    work_ = calrun_test::fresh_workspace("readers-" + wlcal_test::current_test_name());
    here_.emplace(work_);
  }
  // Ends the working_dir object as soon as the test body is over rather than with the fixture
  // object.
  void TearDown() override { here_.reset(); }
  path work_;
  // Optional because the folder is known only in SetUp, after the fixture has been constructed.
  std::optional<wlcal_test::working_dir> here_;
};

// Flattens the gauge list to four strings per gauge (name, gauge data, well data, base control),
// so one vector comparison checks count, order and content. Trimming would hide a field of the
// wrong width, so the padded length is checked first.
std::vector<std::string> trimmed(const std::vector<gauge_entry>& gauges) {
  std::vector<std::string> out;
  for (const auto& g : gauges) {
    for (const std::string* f : {&g.name, &g.gauge_data, &g.well_data, &g.base_control}) {
      EXPECT_EQ(f->size(), kGaugeFieldLength);
      out.emplace_back(records::trim_right(*f));
    }
  }
  return out;
}

// One gauge's group of four records: a label, then the three file names. The label is read past:
// gauge-1 turns up in no expected list, because the gauge's name comes from the names record
// higher up in the file.
const std::string kGauge1 = "gauge-1\ndata\\g01.txt\ndata\\g01wells.txt\nbase\\g01.ctl\n";
const std::string kGauge2 = "gauge-2\ndata\\g02.txt\ndata\\g02wells.txt\nbase\\g02.ctl\n";
const std::string kGauge3 = "gauge-3\nc.txt\ncw.txt\nc.ctl\n";
// Shared by the two rows that give the names on one record and spread over several, since the
// layout must not change the result. A fourth name D must not appear here.
const std::vector<std::string> kThree = {"A",
                                         "data\\g01.txt",
                                         "data\\g01wells.txt",
                                         "base\\g01.ctl",
                                         "B",
                                         "data\\g02.txt",
                                         "data\\g02wells.txt",
                                         "base\\g02.ctl",
                                         "C",
                                         "c.txt",
                                         "cw.txt",
                                         "c.ctl"};

struct name_file_case {
  const char* name;
  std::string content;
  std::vector<std::string> expected;  // per gauge: name and the three file names, trimmed
};
// gtest and ctest show the row by its name.
void PrintTo(const name_file_case& row, std::ostream* os) { *os << row.name; }

// After title, count and heading come the gauge names, then four records per gauge. An unquoted
// name ends at a blank or comma, so "my base.ctl" yields "my"; a quoted one keeps its blanks, and
// the other kind of quote inside it is plain text. A blank record among the names is passed over.
const name_file_case kNameFiles[] = {
    {"ExampleShape",
     "Study-name-file\r\n2\r\nGauges:\r\nG01 G02\r\ngauge-1 rain gauge one\r\ndata\\g01.txt\r\n"
     "data\\g01wells.txt\r\nbase\\g01.ctl\r\ngauge-2\r\ndata\\g02.txt\r\ndata\\g02wells.txt\r\n"
     "base\\g02.ctl\r\n",
     {"G01", "data\\g01.txt", "data\\g01wells.txt", "base\\g01.ctl", "G02", "data\\g02.txt",
      "data\\g02wells.txt", "base\\g02.ctl"}},
    {"NamesOnOneRecordFourthIgnored", "T\n3\nH\nA B C D\n" + kGauge1 + kGauge2 + kGauge3, kThree},
    {"NamesOnSeveralRecords", "T\n3\nH\nA\n\nB\nC\n" + kGauge1 + kGauge2 + kGauge3, kThree},
    {"CommentsAfterFileNames",
     "T\n1\nH\nG01  the first gauge\nlabel\ndata\\g01.txt  rain at the mill\n"
     "data\\g01wells.txt, wells\nbase\\g01.ctl / settings\n",
     {"G01", "data\\g01.txt", "data\\g01wells.txt", "base\\g01.ctl"}},
    {"QuotedNamesWithBlanks",
     "T\n1\nH\n'Gauge one'\nlabel\n'my data\\g 01.txt' comment\n\"it's wells.txt\"\nmy base.ctl\n",
     {"Gauge one", "my data\\g 01.txt", "it's wells.txt", "my"}},
    {"NoGauges", "T\n0\nH\nanything\n", {}},
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the one from InWorkspace.
class NameFile : public InWorkspace, public testing::WithParamInterface<name_file_case> {};

TEST_P(NameFile, ReadsTheGaugeList) {
  write_bytes("study.nam", GetParam().content);
  const name_file nf = read_name_file("study.nam");
  EXPECT_EQ(trimmed(nf.gauges), GetParam().expected);
  // The name is kept padded with blanks to its fixed length, so the expected text is padded in the
  // same way.
  EXPECT_EQ(nf.name, records::fit("study.nam", kNameFileNameLength));
}

// The row name becomes part of the gtest name, so it must be unique within its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Readers, NameFile, testing::ValuesIn(kNameFiles),
                         [](const auto& row) { return std::string(row.param.name); });

// A name longer than the 58-character field is refused, not cut: the cut name could open
// another file.
TEST_F(InWorkspace, NameFileNameLongerThan58CharactersIsRefused) {
  write_bytes(std::string(58, 'n'), "T\n1\nH\nG\nl\na\nb\nc\n");
  // The argument is 61 characters long, but the last three are blanks and do not count against the
  // limit of 58.
  const name_file nf = read_name_file(std::string(58, 'n') + "   ");
  EXPECT_EQ(nf.name, std::string(58, 'n'));
  ASSERT_EQ(nf.gauges.size(), 1u);
  // 58 + 12 = 70 characters, of which the first 58 are exactly the name of the file written above.
  // A reader that cut the name would open that file and succeed, so only a refusal passes.
  const std::string name70 = std::string(58, 'n') + ".nam-ignored";
  try {
    read_name_file(name70);
    ADD_FAILURE() << "no stop";
  } catch (const records::stop_error& e) {
    EXPECT_EQ(std::string(e.what()), "name file name " + name70 + " is longer than 58 characters");
  }
}

// One faulty input file and the stop it must cause. The name file table and the gauge data table
// share this type, each with its own test.
struct failure_case {
  const char* name;
  const char* file;  // nullptr: the file is missing
  std::string content;
  const char* message;  // a text the message holds besides the file name
};
// gtest and ctest show the row by its name.
void PrintTo(const failure_case& row, std::ostream* os) { *os << row.name; }

// Passes only if body throws a stop_error whose message holds both texts, in whichever order. A
// normal return is reported as a failure, and an exception of another type is not caught here, so
// gtest reports it.
void expect_stop(const std::function<void()>& body, const std::string& file,
                 const std::string& text) {
  try {
    body();
    ADD_FAILURE() << "no stop";
  } catch (const records::stop_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(file), std::string::npos) << what;
    EXPECT_NE(what.find(text), std::string::npos) << what;
  }
}

// The record counts follow from the layout: CountBeyondTheFile has 8 records, and the search for
// more gauge names runs through them all. TooFewRecords needs 4 + 2 * 4 = 12 records and has 10.
// The names record is required even when the count is 0, which is why the NoGauges row above has
// one.
const failure_case kNameFileFailures[] = {
    {"Missing", nullptr, "", "open failure, file study.nam (does not exist)"},
    {"NegativeCount", "study.nam", "T\n-3\nH\nG\n", "ngauge is -3; expected at least 0"},
    // More gauges than the file can hold stops before the list is sized from the count.
    {"CountBeyondTheFile", "study.nam", "T\n2147483647\nH\nG1 G2\nl\na\nb\nc\n",
     "end-of-file during read, file study.nam, after record 8"},
    {"CountNotInteger", "study.nam", "T\ntwo\nH\nG\n", ""},
    {"BlankTitleLine", "study.nam", "\n1\nH\nG\nl\na\nb\nc\n", ""},
    {"TooFewRecords", "study.nam", "T\n2\nH\nG1 G2\nl\na\nb\nc\nl\na\n", "end-of-file"},
    {"NoGaugesWithoutFourthRecord", "study.nam", "T\n0\nH\n", "end-of-file"},
};

class NameFileFailure : public InWorkspace, public testing::WithParamInterface<failure_case> {};

TEST_P(NameFileFailure, StopsNamingTheFile) {
  const failure_case& c = GetParam();
  if (c.file) write_bytes(c.file, c.content);
  expect_stop([] { read_name_file("study.nam"); }, "study.nam", c.message);
  // A missing name file is not created by its open.
  if (!c.file) {
    EXPECT_FALSE(fs::exists("study.nam"));
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, NameFileFailure, testing::ValuesIn(kNameFileFailures),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- gauge and well data files ----

gauge_entry entry() {
  // Fields are padded to 100 characters, as a name file read gives them. b.ctl is not written by
  // the tests that use this entry, so read_gauge_files must manage with g.txt and w.txt alone.
  return {records::fit("G01", 100), records::fit("g.txt", 100), records::fit("w.txt", 100),
          records::fit("b.ctl", 100)};
}

// The two files disagree on purpose: Dates 1 to 3 against 11 to 13, Months 1 1 2 against 5 5 6, X1
// against W01. Those from the well data file must win, while Precip and the levels stay those of
// the gauge data file.
TEST_F(InWorkspace, WellDataFileReplacesNamesDatesAndMonths) {
  write_bytes("g.txt",
              "3 2 2\nDate Month Precip X1 X2\n1 1 0.5 10 20\n2 1 1.5 11 21\n"
              "3 2 2.5 12 22\n");
  write_bytes("w.txt", "3 2\nDate Month W01 W02\n11 5 0.1 0.2\n12 5 0.3 0.4\n13 6 0.5 0.6\n");
  gauge_series s;
  ASSERT_TRUE(read_gauge_files(entry(), s, count_echo::none));
  EXPECT_EQ(s.nrow, 3);
  EXPECT_EQ(s.nwell, 2);
  EXPECT_EQ(s.ndm, 2);
  EXPECT_EQ(s.well_name_at(0), records::fit("W01", 100));
  EXPECT_EQ(s.Date, (std::vector<std::int32_t>{11, 12, 13}));
  EXPECT_EQ(s.Month, (std::vector<std::int32_t>{5, 5, 6}));
  EXPECT_EQ(s.Precip, (std::vector<float>{0.5f, 1.5f, 2.5f}));
  // The first index is the well and the second the row, both from 0, so this is the whole X2
  // column.
  EXPECT_EQ(s.level[1], (std::vector<float>{20, 21, 22}));
  EXPECT_EQ(s.Rec[1], (std::vector<float>{0.2f, 0.4f, 0.6f}));
}

TEST_F(InWorkspace, SmallerWellDataCountsGovernTheGauge) {
  // The second row of the gauge data file runs over two lines; the first has a value too many.
  write_bytes("g.txt",
              "3 2 1\nDate Month Precip X1 X2\n1 1 0.5 10 20 99\n2 1 1.5 11\n 21\n"
              "3 2 2.5 12 22\n");
  // Two rows and one well, against three and two in the gauge data file.
  write_bytes("w.txt", "2 1\nDate Month W01\n1 1 0.1\n2 1 0.3\n");
  gauge_series s;
  ASSERT_TRUE(read_gauge_files(entry(), s, count_echo::none));
  EXPECT_EQ(s.nrow, 2);
  EXPECT_EQ(s.nwell, 1);
  // Well 1 is beyond nwell and, on the next line, row 2 is beyond nrow. Both values are still
  // there because the gauge data file is read by its own counts and the smaller ones only limit
  // what is used. Had the surplus 99 been carried over, or the row broken off at its line end, 21
  // and 22 would not be in these places.
  EXPECT_EQ(s.level_at(1, 1), 21.0f);
  EXPECT_EQ(s.level_at(1, 2), 22.0f);
}

TEST_F(InWorkspace, ReadersOpenOnlyRegularFiles) {
  fs::create_directory("study.nam");
  expect_stop([] { read_name_file("study.nam"); }, "study.nam", "(is a directory)");
  // Must be a complete gauge data file, or the stop would name g.txt before w.txt is reached.
  write_bytes("g.txt", "1 1 1\nDate Month Precip X1\n1 1 0.5 10\n");
  // /dev/zero never ends and holds no line end, so a reader that opened it would not finish its
  // first record. The expected message shows that the check looks at the link's target, not at the
  // link.
  fs::create_symlink("/dev/zero", "w.txt");
  gauge_series s;
  expect_stop([&] { read_gauge_files(entry(), s, count_echo::none); }, "w.txt",
              "(is a character device)");
}

// Zero wells is a valid count, unlike zero rows: the rows then hold no level or Rec values and the
// name list stays empty.
TEST_F(InWorkspace, NoWells) {
  write_bytes("g.txt", "2 0 1\nDate Month Precip\n1 1 0\n2 1 0\n");
  write_bytes("w.txt", "2 0\nDate Month\n1 1\n2 1\n");
  gauge_series s;
  ASSERT_TRUE(read_gauge_files(entry(), s, count_echo::none));
  EXPECT_EQ(s.nrow, 2);
  EXPECT_EQ(s.nwell, 0);
  EXPECT_TRUE(s.well_name.empty());
}

TEST_F(InWorkspace, LargerWellDataFileIsRefused) {
  write_bytes("g.txt", "1 1 1\nDate Month Precip X1\n1 1 0.5 10\n");
  write_bytes("w.txt", "2 1\nDate Month W01\n1 1 0.1\n2 1 0.3\n");
  gauge_series s;
  // Here the reader returns false instead of throwing, so the caller can skip this gauge and go
  // on. Two rows of well data have only one row of gauge data to match.
  EXPECT_FALSE(read_gauge_files(entry(), s, count_echo::none));
}

// ---- missing levels ----

// A gauge data file of four rows (Dates 1 to 4, Months 1 1 2 2) of one well, each row's text
// after "Date,Month,Precip" given by `rows`; `missing` marks the rows expected without a level,
// and first, nrow, ndm and measured are the case rows expected.
struct level_fields {
  const char* name;
  std::vector<std::string> rows;
  std::vector<bool> missing;
  std::int32_t first, nrow, ndm, measured;
};
void PrintTo(const level_fields& row, std::ostream* os) { *os << row.name; }

// rows_of_case drops rows without a level at both ends but keeps those in between. AtTheStart:
// rows 0 and 1 go, leaving first 2, nrow 2 and, with Month 2 alone, ndm 1. LastFieldAfterAComma:
// only row 3 goes, so nrow is 3 and ndm 2, and the gap at row 1 leaves measured at 2.
const level_fields kLevelFields[] = {
    {"NoneMissing", {" 10", " 11", " 12", " 13"}, {false, false, false, false}, 0, 4, 2, 4},
    {"EmptyBetweenCommas", {" 10", ",,", " 12", " 13"}, {false, true, false, false}, 0, 4, 2, 3},
    {"BlanksAndTabBetweenCommas",
     {" 10", ", \t ,", " 12", " 13"},
     {false, true, false, false},
     0,
     4,
     2,
     3},
    {"AtTheStart", {",,", ",,", " 12", " 13"}, {true, true, false, false}, 2, 2, 1, 2},
    // The read of a row ends with its last target: the rest of the record is not read.
    {"AtTheEnd", {" 10", " 11", ",,", ",, 99"}, {false, false, true, true}, 0, 2, 1, 2},
    // A record that ends in a comma, as a spreadsheet ends a row whose last cell is empty.
    {"LastFieldAfterAComma", {" 10", ",", " 12", ", \t"}, {false, true, false, true}, 0, 3, 2, 2},
    // A record that ends without a comma leaves the row to go on in the next.
    {"RowOverTwoRecords",
     {"\n 10", " 11", "\n\n 12", " 13"},
     {false, false, false, false},
     0,
     4,
     2,
     4},
    {"NullRepeatCount", {" 10", " 1*", " 12", " 13"}, {false, true, false, false}, 0, 4, 2, 3},
    {"SlashEndsTheRead", {" 10", " /", " 12", " 13"}, {false, true, false, false}, 0, 4, 2, 3},
    {"AllMissing", {",,", ",,", ",,", ",,"}, {true, true, true, true}, 0, 0, 0, 0},
    {"OnePresent", {",,", " 11", ",,", ",,"}, {true, false, true, true}, 1, 1, 1, 1},
};

class LevelFields : public InWorkspace, public testing::WithParamInterface<level_fields> {};

TEST_P(LevelFields, MissingLevelsAndTheCaseRows) {
  const level_fields& c = GetParam();
  std::string gauge = "4 1 2\nDate Month Precip X1\n";
  std::string wells = "4 1\nDate Month W01\n";
  for (std::size_t t = 0; t < c.rows.size(); ++t) {
    // The row text follows Precip directly, so it supplies its own separator: ",," gives
    // "2,1,0.5,,", an empty field between two commas, while " 11" gives an ordinary value after a
    // blank.
    gauge += std::to_string(t + 1) + "," + (t < 2 ? "1" : "2") + ",0.5" + c.rows[t] + "\n";
    // Repeats the gauge file's Dates and Months, because the well data file's replace them and ndm
    // is counted from the Months.
    wells += std::to_string(t + 1) + " " + (t < 2 ? "1" : "2") + " 0\n";
  }
  write_bytes("g.txt", gauge);
  write_bytes("w.txt", wells);
  gauge_series s;
  ASSERT_TRUE(read_gauge_files(entry(), s, count_echo::none));
  std::vector<bool> missing;
  for (std::int32_t t = 0; t < s.nrow; ++t) missing.push_back(s.level_missing(0, t));
  EXPECT_EQ(missing, c.missing) << gauge;
  const case_rows r = rows_of_case(s, 0);
  EXPECT_EQ(r.first, c.first);
  EXPECT_EQ(r.nrow, c.nrow);
  EXPECT_EQ(r.ndm, c.ndm);
  EXPECT_EQ(r.measured, c.measured);
  // A case needs at least two measured levels, so OnePresent and AllMissing are read without a
  // stop yet are not usable.
  EXPECT_EQ(r.usable(), c.measured >= 2);
  // Date, Month and Precip are read whatever the levels.
  EXPECT_EQ(s.Precip, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
}

INSTANTIATE_TEST_SUITE_P(Readers, LevelFields, testing::ValuesIn(kLevelFields),
                         [](const auto& row) { return std::string(row.param.name); });

// Counts are checked before the rows are read, and the message gives the value found and the least
// allowed. With an oversized count the reader goes on to the file's end: RowsBeyondTheFile stops
// after its 4 records, WellsBeyondTheFile after 3, still looking for levels of its one row.
const failure_case kDataFailures[] = {
    {"GaugeDataMissing", nullptr, "", "open failure, file g.txt (does not exist)"},
    {"NoRows", "g.txt", "0 1 1\nD M P X1\n",
     "count error, file g.txt: nrow is 0; expected at least 1"},
    {"NegativeRows", "g.txt", "-40 1 1\nD M P X1\n1 1 0.5 10\n",
     "count error, file g.txt: nrow is -40; expected at least 1"},
    {"NegativeWells", "g.txt", "1 -2 1\nD M P\n1 1 0.5\n", "nwell is -2; expected at least 0"},
    {"NoDmValues", "g.txt", "1 1 0\nD M P X1\n1 1 0.5 10\n", "ndm is 0; expected at least 1"},
    // Counts beyond the rows present end at the end of the file, not in a fill of memory.
    {"RowsBeyondTheFile", "g.txt", "2147483647 1 1\nD M P X1\n1 1 0.5 10\n2 1 0.5 10\n",
     "end-of-file during read, file g.txt, after record 4"},
    {"WellsBeyondTheFile", "g.txt", "1 2147483647 1\nD M P X1\n1 1 0.5 10\n",
     "end-of-file during read, file g.txt, after record 3"},
    {"GaugeDataNotANumber", "g.txt", "1 1 1\nD M P X1\n1 1 abc 10\n", ""},
    {"GaugeDataShort", "g.txt", "2 1 1\nD M P X1\n1 1 0.5 10\n", "end-of-file"},
};

class DataFailure : public InWorkspace, public testing::WithParamInterface<failure_case> {};

TEST_P(DataFailure, StopsNamingTheFile) {
  const failure_case& c = GetParam();
  if (c.file) write_bytes(c.file, c.content);
  gauge_series s;
  // w.txt is missing in all these cases as well, so the stop has to come from g.txt first.
  expect_stop([&] { read_gauge_files(entry(), s, count_echo::none); }, "g.txt", c.message);
}

INSTANTIATE_TEST_SUITE_P(Readers, DataFailure, testing::ValuesIn(kDataFailures),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- run-control file ----

gauge_series wells(const std::vector<std::string>& names) {
  // Builds just enough of a series for the run-control functions: the names and the counts. runctr
  // is not filled in here, so the values the tests compare come from the code under test.
  gauge_series s;
  s.reserve(1, static_cast<std::int32_t>(names.size()));
  s.nrow = 1;
  s.nwell = static_cast<std::int32_t>(names.size());
  for (std::size_t w = 0; w < names.size(); ++w) s.well_name[w] = records::fit(names[w], 100);
  return s;
}

TEST_F(InWorkspace, RunControlFileAsFirstWritten) {
  gauge_series s = wells({"W01", "W02"});
  // The trailing blanks must not get into the file name, which is G01.ctr. No such file exists
  // yet, so this call creates it: number in 8 columns, name right-justified in 30, run value 1 in
  // 8.
  create_or_read_run_control("G01  ", s);
  EXPECT_EQ(read_bytes("G01.ctr"),
            " ID   WELLNAME     RUN-CTR\r\n"
            "       1                           W01       1\r\n"
            "       2                           W02       1\r\n");
  EXPECT_EQ(s.runctr, (std::vector<std::int32_t>{1, 1}));
}

// Names of 30 characters or more get a blank after the well number and are kept whole, so the
// read-back gives them and the value as written.
TEST_F(InWorkspace, LongWellNamesComeBackWhole) {
  // The lengths lie on both sides of the 30-column name field: 29 leaves one blank of padding, 30
  // would leave none, and 45 overruns it. The 9 at the end of the longest name must stay apart
  // from the run value after it.
  const std::string n29(29, 'a'), n30(30, 'b'), n45 = std::string(44, 'c') + "9";
  gauge_series s = wells({n29, n30, n45});
  write_run_control("G01.ctr", s);
  EXPECT_EQ(read_bytes("G01.ctr"),
            " ID   WELLNAME     RUN-CTR\r\n"
            "       1 " +
                n29 +
                "       1\r\n"
                "       2 " +
                n30 +
                "       1\r\n"
                "       3 " +
                n45 + "       1\r\n");
  // Starts with other names, so the comparison below can hold only if the names were read from the
  // file.
  gauge_series back = wells({"x", "y", "z"});
  read_run_control("G01.ctr", back);
  EXPECT_EQ(back.well_name, s.well_name);
  EXPECT_EQ(back.runctr, (std::vector<std::int32_t>{1, 1, 1}));
}

// An existing file is read rather than written anew. Rows go to wells by position: the number 9 in
// the second row is ignored, and the third row is left over because the series has two wells.
TEST_F(InWorkspace, RunControlReadBackRenamesAndSelects) {
  write_bytes("G01.ctr",
              " ID   WELLNAME     RUN-CTR\r\n       1   New1       0\r\n"
              "       9   W02       -1\r\n       3   W03       1\r\n");
  gauge_series s = wells({"W01", "W02"});
  create_or_read_run_control("G01", s);
  EXPECT_EQ(s.well_name_at(0), records::fit("New1", 100));
  EXPECT_EQ(s.runctr, (std::vector<std::int32_t>{0, -1}));
}

TEST_F(InWorkspace, RunControlShortStops) {
  // One row for two wells: the missing row is a stop, not a well left at a default value.
  write_bytes("G01.ctr", " heading\r\n1 W01 1\r\n");
  gauge_series s = wells({"W01", "W02"});
  expect_stop([&] { read_run_control("G01.ctr", s); }, "G01.ctr", "end-of-file");
}

}  // namespace
}  // namespace calrun
