// Scratch workspaces for the driver's tests: a fresh directory per test, the programs run there as
// child processes with their console captured, and byte-for-byte comparison of whole trees.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace calrun_test {

namespace fs = std::filesystem;

// The source folder of the driver's test data (tests/calrun).
fs::path data_dir();

// A fresh empty directory `work` for the current test inside the scratch directory
// wlcal_test::scratch_dir("calrun/<name>"), which also holds the console files of run_in; cleaned
// up by the scratch directories' rule (kept when the test fails).
fs::path fresh_workspace(const std::string& name);

using wlcal_test::copy_tree;
using wlcal_test::read_bytes;
using wlcal_test::regenerating;
using wlcal_test::tree;
using wlcal_test::write_bytes;

struct outcome {
  int status = 0;
  std::string console;  // standard output: the transcript
  std::string errors;   // standard error: progress, summary and the estimator's messages
};

struct run_options {
  std::string stdin_text;              // fed to standard input
  std::string locale = "C";            // LC_ALL of the child
  bool standin_on_path = true;         // the stand-in estimator first on PATH
  std::vector<std::string> path_dirs;  // otherwise these folders alone make up PATH
};

// Runs `program` with `args` in `dir` and waits.
outcome run_in(const fs::path& dir, const std::string& program,
               const std::vector<std::string>& args, const run_options& options = {});

// The lines of `errors` that open with the counter of the last well, "[N/N] " (its start and
// end lines), in order.
std::vector<std::string> last_well_lines(const std::string& errors);

// "" when `actual` equals `expected`; otherwise the file and where they first differ, as
// wlcal_test::first_difference tells it.
std::string first_difference(const std::string& file, const std::string& expected,
                             const std::string& actual);

// Compares the tree `actual` (without the files named in `skip`) with the tree `expected`: every
// file of each must be in the other with the same bytes. Returns "" or the first difference.
std::string compare_trees(const std::map<std::string, std::string>& expected,
                          const std::map<std::string, std::string>& actual);

// Replaces the tree under `dir` with `files`.
void write_tree(const fs::path& dir, const std::map<std::string, std::string>& files);

}  // namespace calrun_test
