// Two tests for the scratch directories' clean-up rule, one passing and one failing on purpose;
// scratch_rule_test runs this program and looks at what each left (it is no test of its own).
#include <gtest/gtest.h>

#include "test_support.h"

TEST(ScratchProbe, Passes) {
  wlcal_test::write_bytes(wlcal_test::scratch_dir("support/probe/passed") / "out.txt", "x\r\n");
  const wlcal_test::in_scratch_dir here("support/probe");
  wlcal_test::write_bytes("here.txt", "x\r\n");
}

TEST(ScratchProbe, Fails) {
  wlcal_test::write_bytes(wlcal_test::scratch_dir("support/probe/failed") / "out.txt", "x\r\n");
  const wlcal_test::in_scratch_dir here("support/probe");
  ADD_FAILURE() << "failed on purpose";
}
