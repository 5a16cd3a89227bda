// The derivatives file read back, and the derivative run as one more kind of model run: through
// the command interpreter, on slots, and its failures named with the file.
#include "derivatives_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "control_file.h"
#include "model_run.h"
#include "test_dir.h"

namespace pest {
namespace {

TEST(DerivativesFile, LayoutsThatRead) {
  struct row {
    const char* what;
    const char* text;
    std::vector<double> want;
  };
  const row rows[] = {
      {"one row per line, CR LF", "2 3\r\n1 0\r\n-1 2.5\r\n0 1E-3\r\n", {1, 0, -1, 2.5, 0, 1e-3}},
      {"rows over lines, commas, tabs, D exponents, no last line end",
       "  2\t3\n1,\n0 -1\n2.5D0 0 +1.d-3",
       {1, 0, -1, 2.5, 0, 1e-3}},
      {"shortest texts of doubles",
       "2 3\n0.1734605377276669 -31\n1e-300 -0\n.5 7.\n",
       {0.1734605377276669, -31, 1e-300, 0, 0.5, 7}},
  };
  for (const row& r : rows) {
    std::vector<double> got;
    std::string error;
    EXPECT_TRUE(read_derivatives(r.text, "d.dat", 2, 3, got, error)) << r.what << ": " << error;
    EXPECT_EQ(got, r.want) << r.what;
  }
}

TEST(DerivativesFile, FailuresNameTheFileAndLine) {
  struct row {
    const char* text;
    const char* error;
  };
  const row rows[] = {
      {"", "derivatives file d.dat: the file is empty; expected NPAR and NOBS on line 1"},
      {"2\n3\n1 0 -1 2.5 0 1\n",
       "derivatives file d.dat, line 2: found \"3\"; expected NPAR and NOBS, two whole numbers, "
       "on line 1"},
      {"2 x\n",
       "derivatives file d.dat, line 1: found \"x\"; expected NPAR and NOBS, two whole "
       "numbers, on line 1"},
      {"3 2\n1 0 -1\n2.5 0 1\n",
       "derivatives file d.dat, line 1: found 3 parameters and 2 observations; expected 2 and 3 "
       "(NPAR and NOBS of the control file)"},
      {"2 4\n",
       "derivatives file d.dat, line 1: found 2 parameters and 4 observations; expected "
       "2 and 3 (NPAR and NOBS of the control file)"},
      {"2 3 0\n1 0\n-1 2.5\n0 1\n",
       "derivatives file d.dat, line 1: found \"0\" after NPAR and NOBS; expected nothing more on "
       "line 1"},
      {"2 3\n1 0\n-1 2.5\n0\n",
       "derivatives file d.dat: it ends after 5 of the 6 derivatives (NOBS x NPAR); expected them "
       "all"},
      {"2 3\n1 0\n-1 2.5\n0 1\n7\n",
       "derivatives file d.dat, line 5: found \"7\" after the 6 derivatives (NOBS x NPAR); "
       "expected the end of the file"},
      {"2 3\n1 0\n-1 nan\n0 1\n",
       "derivatives file d.dat, line 3: the derivative of observation 2 with respect to "
       "parameter 2 is \"nan\"; expected a finite number"},
      {"2 3\n1 0\n-1 2\n-Infinity 1\n",
       "derivatives file d.dat, line 4: the derivative of observation 3 with respect to "
       "parameter 1 is \"-Infinity\"; expected a finite number"},
      {"2 3\n1 1e999\n-1 2\n0 1\n",
       "derivatives file d.dat, line 2: the derivative of observation 1 with respect to "
       "parameter 2 is \"1e999\"; expected a finite number"},
      {"2 3\n1 0\n-1 2.5x\n0 1\n",
       "derivatives file d.dat, line 3: the derivative of observation 2 with respect to "
       "parameter 2 is \"2.5x\"; expected a number"},
  };
  for (const row& r : rows) {
    std::vector<double> got;
    std::string error;
    EXPECT_FALSE(read_derivatives(r.text, "d.dat", 2, 3, got, error)) << r.text;
    EXPECT_EQ(error, r.error) << r.text;
  }
}

// Bytes of the binary form: counts and parameter numbers as 4 bytes, derivatives as 8, least
// significant byte first.
std::string u32(std::uint32_t u) {
  std::string b;
  for (int k = 0; k < 4; ++k) b += static_cast<char>((u >> (8 * k)) & 0xff);
  return b;
}
std::string f64(double v) {
  const auto u = std::bit_cast<std::uint64_t>(v);
  std::string b;
  for (int k = 0; k < 8; ++k) b += static_cast<char>((u >> (8 * k)) & 0xff);
  return b;
}
std::string change(std::uint32_t j, double v) { return u32(j) + f64(v); }

TEST(DerivativesFile, BinaryForm) {
  // The header's examples.
  {
    std::vector<double> got;
    std::string error;
    const std::string one = "1 2 binary\n" + u32(1) + change(0, 1.0) + u32(1) + change(0, -0.5);
    EXPECT_TRUE(read_derivatives(one, "d.dat", 1, 2, got, error)) << error;
    EXPECT_EQ(got, (std::vector<double>{1, -0.5}));
    const std::string two = "2 2 binary\n" + u32(1) + change(1, 3.0) + u32(0);
    EXPECT_TRUE(read_derivatives(two, "d.dat", 2, 2, got, error)) << error;
    EXPECT_EQ(got, (std::vector<double>{0, 3, 0, 3}));
  }
  // Every bit kept: -0 and a subnormal, changed and changed back, CR LF and blanks on line 1.
  const double tiny = std::numeric_limits<double>::denorm_min();
  const std::string bits = " 2 3  binary \r\n" + u32(2) + change(0, -0.0) + change(1, tiny) +
                           u32(1) + change(0, 0.0) + u32(2) + change(0, -0.0) + change(1, 0.1);
  std::vector<double> got;
  std::string error;
  ASSERT_TRUE(read_derivatives(bits, "d.dat", 2, 3, got, error)) << error;
  const std::vector<double> want = {-0.0, tiny, 0.0, tiny, -0.0, 0.1};
  for (std::size_t k = 0; k < want.size(); ++k)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k]), std::bit_cast<std::uint64_t>(want[k])) << k;

  const std::string head = "2 3 binary\n";
  const std::string rows = u32(1) + change(0, 1) + u32(0) + u32(1) + change(1, 2);
  const struct {
    std::string bytes;
    const char* error;
  } faults[] = {
      {head + u32(1) + change(0, 1) + u32(0),
       "derivatives file d.dat: in its binary form, the row of observation 3 is missing"},
      {head + u32(3),
       "derivatives file d.dat: in its binary form, the row of observation 1 holds "
       "3 changed derivatives of 2 parameters"},
      {head + u32(2) + change(0, 1),
       "derivatives file d.dat: in its binary form, the row of observation 1 ends before its 2 "
       "changed derivatives"},
      {head + u32(2) + change(1, 1) + change(0, 1),
       "derivatives file d.dat: in its binary form, the row of observation 1 names parameter 1 "
       "after parameter 2"},
      {head + u32(1) + change(2, 1),
       "derivatives file d.dat: in its binary form, the row of observation 1 names parameter 3 "
       "of 2"},
      {head + u32(1) + change(1, std::numeric_limits<double>::quiet_NaN()),
       "derivatives file d.dat: in its binary form, the derivative of observation 1 with respect "
       "to parameter 2 is nan; expected a finite number"},
      {head + u32(0) + u32(1) + change(0, -std::numeric_limits<double>::infinity()),
       "derivatives file d.dat: in its binary form, the derivative of observation 2 with respect "
       "to parameter 1 is -inf; expected a finite number"},
      {head + rows + "x",
       "derivatives file d.dat: in its binary form, 1 bytes follow the row of "
       "the last observation"},
      // Another word is no binary form.
      {"2 3 binary8\n" + rows,
       "derivatives file d.dat, line 1: found \"binary8\" after NPAR and NOBS; expected "
       "nothing more on line 1"},
  };
  ASSERT_TRUE(read_derivatives(head + rows, "d.dat", 2, 3, got, error)) << error;
  EXPECT_EQ(got, (std::vector<double>{1, 0, 1, 0, 1, 2}));
  for (const auto& f : faults) {
    EXPECT_FALSE(read_derivatives(f.bytes, "d.dat", 2, 3, got, error)) << f.error;
    EXPECT_EQ(error, f.error);
  }
}

// The straight line y = a + b x at x = 1, 2, 3; its derivatives command writes d.dat with the
// derivatives 1 and x of every observation (or whatever `derivatives` is).
std::string line_case(const std::string& derivatives_command) {
  return "pcf\n* control data\nnorestart estimation\n2 3 1 0 1\n1 1 single point 1 1 0\n"
         "1.0 2.0 0.01 0.01 3\n10.0 10.0 0.001\n0.1\n1 0.01 3 3 0.01 3\n1 1 1\n"
         "* parameter groups\ng relative 0.01 0.0 always_2 2.0 parabolic\n"
         "* parameter data\na none relative 1.0 -100 100 g 1.0 0.0 0\n"
         "b none relative 1.0 -100 100 g 1.0 0.0 0\n"
         "* observation groups\nobs\n* observation data\ny1 3.0 1.0 obs\ny2 5.0 1.0 obs\n"
         "y3 7.0 1.0 obs\n* derivatives command line\n" +
         derivatives_command +
         "\nsub/d.dat\n* model command line\n"
         "awk 'NR==1{a=$1} NR==2{b=$1} END{for(x=1;x<=3;x++) printf \"%.7g\\n\", a+b*x}' "
         "sub/in.dat > sub/out.dat\n"
         "* model input/output\nin.tpl sub/in.dat\nout.ins sub/out.dat\n* prior information\n";
}

struct line_model {
  line_model(const char* name, const std::string& derivatives_command, int slots) : dir(name) {
    dir.write("in.tpl", "ptf $\n$   a    $\n$   b    $\n");
    dir.write("out.ins", "pif @\nl1 !y1!\nl1 !y2!\nl1 !y3!\n");
    dir.write("sub/keep", "");
    cf = read_control_file(dir.write("case.pst", line_case(derivatives_command)));
    files = load_model_files(cf, dir.path());
    ::setenv("PEST_SLOTS", std::to_string(slots).c_str(), 1);
    runner = make_model_runner(cf, files, dir.path());
  }
  test_dir dir;
  problem cf;
  std::shared_ptr<const model_files> files;
  std::unique_ptr<model_runner> runner;
};

const char* const kWritesDerivatives = "printf '2 3\\r\\n1 1\\r\\n1 2\\r\\n1 3\\r\\n' > sub/d.dat";

TEST(DerivativeRun, ReadsTheFileTheCommandWrites) {
  for (const int slots : {1, 2}) {
    SCOPED_TRACE(slots);
    line_model m("derivative_run", kWritesDerivatives, slots);
    // With two slots the derivative run and a lambda-like run go at once, each in a slot.
    std::vector<run_request> batch = {{{1.0, 1.0}, 1, "derivatives", true}};
    if (slots == 2) batch.push_back({{1.5, 2.0}, 1, "trial", false});
    const auto results = m.runner->run_batch(batch);
    ASSERT_TRUE(results[0].ok) << results[0].error;
    EXPECT_EQ(results[0].derivatives, (std::vector<double>{1, 1, 1, 2, 1, 3}));
    EXPECT_TRUE(results[0].observations.empty());
    EXPECT_EQ(results[0].model_values, (std::vector<double>{1.0, 1.0}));
    if (slots == 2) {
      ASSERT_TRUE(results[1].ok) << results[1].error;
      EXPECT_EQ(results[1].observations, (std::vector<double>{3.5, 5.5, 7.5}));
    }
    EXPECT_EQ(m.runner->calls(), slots);
  }
}

TEST(DerivativeRun, FailuresAreFailedRunsNamingTheFile) {
  struct row {
    const char* what;
    const char* command;
    const char* error;
  };
  const row rows[] = {
      {"not written", "true",
       "model run 1 (derivatives): derivatives file sub/d.dat was not written (command \"true\" "
       "ended with status 0)"},
      {"a stale file is removed first", "exit 3",
       "model run 1 (derivatives): derivatives file sub/d.dat was not written (command \"exit 3\" "
       "ended with status 3)"},
      {"wrong dimensions", "printf '3 3\\n' > sub/d.dat",
       "model run 1 (derivatives): derivatives file sub/d.dat, line 1: found 3 parameters and 3 "
       "observations; expected 2 and 3 (NPAR and NOBS of the control file) (command \"printf '3 "
       "3\\n' > sub/d.dat\" ended with status 0)"},
      {"everything on line 1", "printf '2 3 1 1 1 NaN 1 3' > sub/d.dat",
       "model run 1 (derivatives): derivatives file sub/d.dat, line 1: found \"1\" after NPAR and "
       "NOBS; expected nothing more on line 1 (command \"printf '2 3 1 1 1 NaN 1 3' > sub/d.dat\" "
       "ended with status 0)"},
      {"non-finite value", "printf '2 3\\n1 1\\n1 NaN\\n1 3\\n' > sub/d.dat",
       "model run 1 (derivatives): derivatives file sub/d.dat, line 3: the derivative of "
       "observation 2 with respect to parameter 2 is \"NaN\"; expected a finite number (command "
       "\"printf '2 3\\n1 1\\n1 NaN\\n1 3\\n' > sub/d.dat\" ended with status 0)"},
  };
  for (const row& r : rows) {
    line_model m("derivative_run_failures", r.command, 1);
    m.dir.write("sub/d.dat", "2 3\n1 1\n1 2\n1 3\n");  // from an earlier run: never read
    const auto results = m.runner->run_batch({{{1.0, 1.0}, 1, "derivatives", true}});
    EXPECT_FALSE(results[0].ok) << r.what;
    EXPECT_TRUE(results[0].derivatives.empty()) << r.what;
    EXPECT_EQ(results[0].error, r.error) << r.what;
  }
}

}  // namespace
}  // namespace pest
