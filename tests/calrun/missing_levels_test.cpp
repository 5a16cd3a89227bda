// The driver on a study whose records have missing levels and gaps in their Dates, byte for byte.
//
// Gauge G01 has eight rows (Months 1 1 1 2 2 2 3 3, ndm 3) written with commas, an empty field for
// each missing level, and one well per kind of record: W01 every level measured, W02 missing levels
// inside its record (rows 3 and 5), W03 missing at the start (rows 1 to 4), W04 at the end (rows 7
// and 8), W05 none measured and W06 one measured. W05 and W06 are refused; the others are written
// over their case rows: W03 and W04 with the Month runs of their rows as ndm, W02 with weight 0 for
// its two missing levels and no period starting or ending on them. Gauge G02 has Dates with two
// gaps (2001 2002 2005 2006 2010) and no missing level: one warning, and its case as ever.
//
// Expected files: missing_levels/expected/work/ (every file the run leaves besides the inputs) and
// missing_levels/expected/console.txt. WLCAL_REGENERATE=1 rewrites them; read the diff.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace.h"

namespace calrun_test {
namespace {

const fs::path kStudy = data_dir() / "missing_levels";

TEST(MissingLevels, StudyByteForByte) {
  const fs::path work = fresh_workspace("missing-levels");
  copy_tree(kStudy / "input", work);
  const auto inputs = tree(kStudy / "input");

  const outcome o = run_in(work, CALRUN_EXE, {"study.nam"});
  // The stand-in leaves no results and two wells are refused: exit status 1.
  ASSERT_EQ(o.status, 1) << o.console << o.errors;
  auto written = tree(work);
  for (const auto& [name, bytes] : inputs) {
    EXPECT_EQ(written[name], bytes) << name << " changed by the run";
    written.erase(name);
  }

  const fs::path expected = kStudy / "expected";
  if (regenerating()) {
    write_tree(expected / "work", written);
    write_bytes(expected / "console.txt", o.console);
    GTEST_SKIP() << "expected files rewritten";
  }
  EXPECT_EQ(compare_trees(tree(expected / "work"), written), "");
  EXPECT_EQ(first_difference("console.txt", read_bytes(expected / "console.txt"), o.console), "");

  // Standard error: one line per well with missing levels, one per gauge with gaps in its Dates.
  const std::vector<std::string> lines = {
      "G01/W02: 2 missing levels (Dates 1003, 1005); weight 0 in its case",
      "G01/W03: 4 missing levels (Dates 1001, 1002, 1003, 1004); its case runs from Date 1005 to "
      "1008, its first and last measured levels",
      "G01/W04: 2 missing levels (Dates 1007, 1008); its case runs from Date 1001 to 1006, its "
      "first and last measured levels",
      "[5/7] G01/W05: failed (refused: no measured level) in",
      "[6/7] G01/W06: failed (refused: only 1 measured level (Date 1004); a case needs at least 2) "
      "in",
      "Warning: gauge G02: the Dates of data\\g02wells.txt are not consecutive day numbers: 2 "
      "gaps, "
      "the first from 2002 to 2005 (row 3); the model takes one time step per row",
  };
  const std::string errors = "\n" + o.errors;
  for (const std::string& line : lines)
    EXPECT_NE(errors.find("\n" + line), std::string::npos) << line << "\n" << o.errors;
  EXPECT_EQ(errors.find("G01/W01: 0 missing"), std::string::npos) << o.errors;
  EXPECT_EQ(errors.find("Warning: gauge G01"), std::string::npos) << o.errors;
}

}  // namespace
}  // namespace calrun_test
