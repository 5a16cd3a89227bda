// Whole estimations with model runs on parallel slots: the result files do not depend on the
// number of slots, and a failed slot run ends the estimation naming the run, leaving no slot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "pest_run.h"
#include "test_dir.h"

namespace pest {
namespace {

// A cubic y = a + b x + c x^2 + d x^3 at x = 1..6, from in.dat to out.dat. `fail_when` is an awk
// condition on a, b, c, d under which the model writes nothing and exits 1.
std::string cubic_model(const std::string& fail_when) {
  return "awk 'NR==1{a=$1} NR==2{b=$1} NR==3{c=$1} NR==4{d=$1} END{if (" + fail_when +
         ") exit 1; for(x=1;x<=6;x++) printf \"%.9g\\n\", a+b*x+c*x*x+d*x*x*x}' in.dat > "
         "out.tmp && mv out.tmp out.dat";
}

// `sub` the directory of the case and its model files ("" for the working directory itself).
// NUMLAM `numlam` (negative: that many lambdas side by side).
std::string cubic_pst(const std::string& command, const std::string& sub, int numlam) {
  std::string s =
      "pcf\n* control data\nnorestart estimation\n4 6 1 0 1\n1 1 single point 1 0 0\n"
      "5.0 2.0 0.3 0.01 " +
      std::to_string(numlam) +
      "\n10.0 10.0 0.001\n0.1\n6 0.001 3 3 0.001 3\n1 1 1\n"
      "* parameter groups\ng relative 0.01 0.001 always_3 2.0 parabolic\n* parameter data\n"
      "a none relative 0.5 -100 100 g 1.0 0.0 1\nb none relative 1.5 -100 100 g 1.0 0.0 1\n"
      "c none relative -0.2 -100 100 g 1.0 0.0 1\nd log factor 0.3 0.001 100 g 1.0 0.0 1\n"
      "* observation groups\nobs\n* observation data\n";
  const double y[] = {2.62, 4.3, 6.2, 8.87, 12.01, 17.2};
  std::ostringstream obs;
  for (int i = 0; i < 6; ++i) obs << 'y' << i + 1 << ' ' << y[i] << " 1.0 obs\n";
  s += obs.str();
  const std::string in = sub.empty() ? "" : sub + "\\";
  s += "* model command line\n" + command + "\n* model input/output\n" + in + "in.tpl " + in +
       "in.dat\n" + in + "out.ins " + in + "out.dat\n* prior information\n";
  return s;
}

struct cubic_case {
  cubic_case(const char* name, const std::string& fail_when, std::string sub_dir = "",
             int numlam = 6)
      : dir(name), sub(std::move(sub_dir)) {
    const std::string at = sub.empty() ? "" : sub + "/";
    dir.write(at + "in.tpl",
              "ptf $\n$     a      $\n$     b      $\n$     c      $\n$     d      $\n");
    dir.write(at + "out.ins", "pif @\nl1 !y1!\nl1 !y2!\nl1 !y3!\nl1 !y4!\nl1 !y5!\nl1 !y6!\n");
    const std::string cd = sub.empty() ? "" : "cd " + sub + " && ";
    dir.write(at + "case.pst", cubic_pst(cd + cubic_model(fail_when), sub, numlam));
  }
  // Runs `pest case` in the case directory with `slots` slots; returns the exit status.
  int run(int slots, std::string& console, std::string& errors) {
    ::setenv("PEST_SLOTS", std::to_string(slots).c_str(), 1);
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::ostringstream out, err;
    int status = pest::run_pest({sub.empty() ? "case" : sub + "\\case"}, out, err);
    std::filesystem::current_path(old);
    console = out.str();
    errors = err.str();
    return status;
  }
  test_dir dir;
  std::string sub;
};

TEST(Slots, ResultFilesDoNotDependOnTheNumberOfSlots) {
  cubic_case one("slots_one", "0"), four("slots_four", "0");
  std::string out1, err1, out4, err4;
  ASSERT_EQ(one.run(1, out1, err1), 0) << err1;
  ASSERT_EQ(four.run(4, out4, err4), 0) << err4;
  EXPECT_FALSE(std::filesystem::exists(four.dir.path() + "/pest_slots"));
  for (const char* f : {"case.rec", "case.par", "case.sen", "case.res", "in.dat", "out.dat"})
    EXPECT_EQ(one.dir.read(f), four.dir.read(f)) << f;
  EXPECT_EQ(out1, out4);
  // The run record is not trivially equal: the estimation made several central Jacobians.
  EXPECT_NE(one.dir.read("case.rec").find("Optimisation"), std::string::npos);
}

// With a negative NUMLAM the lambdas of an iteration run side by side, on four slots at once or
// on one slot in turn: the same lambdas, the same runs, the same files.
TEST(Slots, LambdasSideBySideGiveTheSameResultsOnOneSlotAndOnFour) {
  cubic_case one("slots_lambdas_one", "0", "", -4), four("slots_lambdas_four", "0", "", -4);
  std::string out1, err1, out4, err4;
  ASSERT_EQ(one.run(1, out1, err1), 0) << err1;
  ASSERT_EQ(four.run(4, out4, err4), 0) << err4;
  for (const char* f : {"case.rec", "case.par", "case.sen", "case.res", "in.dat", "out.dat"})
    EXPECT_EQ(one.dir.read(f), four.dir.read(f)) << f;
  EXPECT_EQ(out1, out4);
  const std::string rec = one.dir.read("case.rec");
  EXPECT_NE(rec.find("No more lambdas: 4 lambdas tried side by side (NUMLAM -4)"),
            std::string::npos)
      << rec;
  EXPECT_NE(rec.find("Objective function ----->"), std::string::npos);
}

// A case in a directory named in GBK (井2): the slots beside it, the model files named through
// it, the same results as in the working directory itself.
TEST(Slots, CaseDirectoryNamedOutsideAscii) {
  cubic_case plain("slots_plain", "0"), gbk("slots_gbk", "0",
                                            "\xbe\xae"
                                            "2");
  std::string out1, err1, out4, err4;
  ASSERT_EQ(plain.run(1, out1, err1), 0) << err1;
  ASSERT_EQ(gbk.run(4, out4, err4), 0) << err4;
  EXPECT_FALSE(std::filesystem::exists(gbk.dir.path() + "/" + gbk.sub + "/pest_slots"));
  for (const char* f : {"case.par", "case.sen", "in.dat", "out.dat"})
    EXPECT_EQ(plain.dir.read(f), gbk.dir.read(gbk.sub + "/" + f)) << f;
}

TEST(Slots, FailedSlotRunEndsTheEstimation) {
  // The central Jacobian's runs for c (c moved by 2% of 0.2 either way) fail.
  cubic_case fc("slots_failed", "c < -0.2035 && c > -0.2045");
  std::string out, err;
  EXPECT_EQ(fc.run(4, out, err), 3);
  EXPECT_NE(err.find("pest: error: model run "), std::string::npos) << err;
  EXPECT_NE(err.find("(Jacobian, parameter c): model output file out.dat was not written"),
            std::string::npos)
      << err;
  EXPECT_FALSE(std::filesystem::exists(fc.dir.path() + "/pest_slots"));
}

}  // namespace
}  // namespace pest
