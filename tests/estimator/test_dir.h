// A scratch directory per test (wlcal_test::scratch_dir("estimator/<name>"), so kept when the test
// fails) with the estimator tests' helpers for files named relative to it.
#pragma once

#include <string>

#include "test_support.h"

namespace pest {

class test_dir {
 public:
  explicit test_dir(const std::string& name)
      : path_(wlcal_test::scratch_dir("estimator/" + name).string()) {}

  const std::string& path() const { return path_; }
  // Writes `contents` as they are to `name` inside the directory; returns the full path.
  std::string write(const std::string& name, const std::string& contents) const {
    std::string p = path_ + "/" + name;
    wlcal_test::write_bytes(p, contents);
    return p;
  }
  std::string read(const std::string& name) const {
    return wlcal_test::read_bytes(path_ + "/" + name);
  }

 private:
  std::string path_;
};

}  // namespace pest
