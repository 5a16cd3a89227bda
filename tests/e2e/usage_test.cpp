// --help and --version as the first argument; every other argument is left to the program.
#include "usage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct row {
  std::vector<const char*> argv;
  bool answered;
  std::string output_starts;  // "" when nothing is printed
};

}  // namespace

TEST(Usage, AnswersHelpAndVersionAsTheFirstArgumentOnly) {
  const std::string version = std::string("calrun (wlcal) ") + WLCAL_VERSION + "\n";
  const row rows[] = {
      {{"calrun", "--help"}, true, "usage: calrun NAMEFILE [GAUGE/WELL ...]\n"},
      {{"calrun", "--version"}, true, version},
      {{"calrun", "--version", "study.nam"}, true, version},
      {{"calrun", "study.nam"}, false, ""},
      {{"calrun", "study.nam", "--help"}, false, ""},
      {{"calrun", "--helpme"}, false, ""},
      {{"calrun", "-h"}, false, ""},
      {{"calrun"}, false, ""},
  };
  for (const auto& r : rows) {
    testing::internal::CaptureStdout();
    const bool answered = usage::answered(static_cast<int>(r.argv.size()), r.argv.data(), "calrun");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string args = r.argv.size() > 1 ? r.argv[1] : "(none)";
    EXPECT_EQ(answered, r.answered) << args;
    if (r.output_starts.empty())
      EXPECT_EQ(out, "") << args;
    else
      EXPECT_EQ(out.substr(0, r.output_starts.size()), r.output_starts) << args;
  }
}

TEST(Usage, EveryProgramHasAUsageTextNamingWhatItReadsAndWrites) {
  for (const char* program : {"calrun", "calask", "calsum", "calreport", "calimport", "wlmod"}) {
    const std::string text(usage::text(program));
    EXPECT_EQ(text.rfind(std::string("usage: ") + program, 0), 0u) << program;
    EXPECT_NE(text.find("Reads:"), std::string::npos) << program;
    EXPECT_NE(text.find("Writes:"), std::string::npos) << program;
    EXPECT_EQ(text.back(), '\n') << program;
    // The closing line names the program's own switches, not another program's.
    EXPECT_NE(text.find(std::string("Also:   ") + program + " --help"), std::string::npos)
        << program;
  }
  EXPECT_EQ(usage::text("nosuch"), "");
  // A program may bring its own text.
  const char* argv[] = {"pest", "--help"};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(usage::answered(2, argv, "pest", "usage: pest CASE\n"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "usage: pest CASE\n");
}
