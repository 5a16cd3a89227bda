// Scratch directories of the tests: every test that writes files does so in a fresh directory of
// its own under the build tree, and every such directory follows one clean-up rule.
//
//   - Where: <build>/test-scratch/<name>, so builds of other worktrees on the machine never share
//     one. The name is the caller's, made unique among the tests by a leading component folder
//     ("calrun/golden-calask"); without a name, the current test's own name
//     ("common/TextRecords.ReadsCrLf").
//   - Fresh: a directory left by an earlier run is emptied when the test makes it again.
//   - Clean-up: when the test that made a directory ends, the directory is removed if the test
//     passed (or was skipped), and kept, its path printed, if the test failed. With the
//     environment variable WLCAL_KEEP_SCRATCH=1 every directory is kept (the Windows job reads
//     the post-processor's workspaces that way).
//
//   const fs::path dir = scratch_dir("calrun/golden-calask");  // <build>/test-scratch/calrun/...
//   in_scratch_dir here("common");  // common/<Suite>.<Test>, the working directory meanwhile
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace wlcal_test {

namespace fs = std::filesystem;

// The current test as "<Suite>.<Test>" with every '/' of a parameterised name made '_'; "" outside
// a test.
std::string current_test_name();

// A fresh, empty directory <build>/test-scratch/<name>, cleaned up as the header says. `name` is a
// relative path; "" stands for current_test_name().
fs::path scratch_dir(std::string_view name);

// A scratch directory (scratch_dir(<folder>/<current test>)) that is the working directory while
// the object lives; the earlier working directory is restored when it ends.
class in_scratch_dir {
 public:
  explicit in_scratch_dir(std::string_view folder);
  ~in_scratch_dir();
  in_scratch_dir(const in_scratch_dir&) = delete;
  in_scratch_dir& operator=(const in_scratch_dir&) = delete;

  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
  fs::path previous_;
};

// Makes `dir` the working directory while the object lives (for a scratch directory made some
// other way, such as a workspace with its own layout).
class working_dir {
 public:
  explicit working_dir(const fs::path& dir);
  ~working_dir();
  working_dir(const working_dir&) = delete;
  working_dir& operator=(const working_dir&) = delete;

 private:
  fs::path previous_;
};

}  // namespace wlcal_test
