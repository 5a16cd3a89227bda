// The scratch directories' one clean-up rule, on a probe program with a passing and a failing
// test: a passed test's directories go, a failed test's stay with their paths printed, every one
// stays with WLCAL_KEEP_SCRATCH=1, and a directory left by an earlier run is emptied when made
// again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

struct rule_row {
  const char* name;
  const char* environment;  // put before the probe's command line
  bool passed_kept;
};

TEST(ScratchRule, PassedRemovedFailedKeptEveryOneKeptWhenAsked) {
  const fs::path probe_root = fs::path(WLCAL_SCRATCH_ROOT) / "support" / "probe";
  const rule_row rows[] = {
      {"the rule", "env -u WLCAL_KEEP_SCRATCH ", false},
      {"WLCAL_KEEP_SCRATCH=1", "WLCAL_KEEP_SCRATCH=1 ", true},
  };
  for (const rule_row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(probe_root);
    // Left by an earlier run: gone once the directory is made again.
    wlcal_test::write_bytes(probe_root / "passed" / "stale.txt", "old\r\n");
    wlcal_test::write_bytes(probe_root / "failed" / "stale.txt", "old\r\n");
    const fs::path log = probe_root.parent_path() / "probe.log";
    const int status = platform::run_shell(std::string(row.environment) +
                                           "'" SCRATCH_PROBE "' > '" + log.string() + "' 2>&1");
    const std::string console = wlcal_test::read_bytes(log);
    EXPECT_NE(status, 0) << console;  // the probe's failing test

    EXPECT_EQ(fs::exists(probe_root / "passed"), row.passed_kept) << console;
    EXPECT_EQ(fs::exists(probe_root / "ScratchProbe.Passes"), row.passed_kept) << console;
    EXPECT_TRUE(fs::exists(probe_root / "failed" / "out.txt")) << console;
    EXPECT_TRUE(fs::exists(probe_root / "ScratchProbe.Fails")) << console;
    EXPECT_FALSE(fs::exists(probe_root / "passed" / "stale.txt"));
    EXPECT_FALSE(fs::exists(probe_root / "failed" / "stale.txt"));
    EXPECT_NE(console.find("scratch directory kept: " + (probe_root / "failed").string()),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find("scratch directory kept: " + (probe_root / "passed").string()),
              std::string::npos)
        << console;
  }
  fs::remove_all(probe_root);
  fs::remove(probe_root.parent_path() / "probe.log");
}

}  // namespace
