// Test support for the post-processor: a scratch workspace per test, hand-made input files and
// byte-exact golden comparison.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include "test_support.h"

namespace calsum_test {

namespace fs = std::filesystem;

// A fresh, empty directory (wlcal_test::scratch_dir("calsum/<name>"), so kept when the test fails)
// that is the working directory while the workspace lives.
class workspace {
 public:
  explicit workspace(const std::string& name);
  workspace(const workspace&) = delete;
  workspace& operator=(const workspace&) = delete;

  const fs::path& root() const { return root_; }

  // Writes `content` to the file at `path` (relative to the root; "/" separates folders,
  // which are made as needed) and remembers it as an input.
  void write(const std::string& path, std::string_view content);
  // Copies a file into the workspace as an input.
  void copy(const fs::path& from, const std::string& path);
  void remove(const std::string& path);

  // Every regular file under the root that is not an input, as relative paths with "/".
  std::set<std::string> outputs() const;

 private:
  fs::path root_;
  wlcal_test::working_dir here_;
  std::set<std::string> inputs_;
};

using wlcal_test::crlf;
// The lines, each ended with LF only (as some files from other programs are).
std::string lf(std::initializer_list<std::string_view> lines);

using wlcal_test::read_bytes;

// Compares every output of the workspace with tests/calsum/<case_name>/expected/: the same set
// of files, each byte for byte. A mismatch names the file, the record and the first differing
// column and shows both records with blanks and line ends made visible.
//
// With the environment variable WLCAL_REGENERATE=1 the expected folder is rewritten from the
// outputs instead (the deliberate regenerate step: read the diff before committing it).
void expect_golden(const workspace& ws, const std::string& case_name);

using wlcal_test::first_difference;

}  // namespace calsum_test
