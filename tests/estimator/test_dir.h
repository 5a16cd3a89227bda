// A fresh scratch directory per test, removed afterwards unless the test failed (then it is
// kept for inspection and its path printed).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "test_support.h"

namespace pest {

class test_dir {
 public:
  explicit test_dir(const std::string& name) {
    path_ = (std::filesystem::temp_directory_path() /
             ("estimator_" + name + "_" + std::to_string(::getpid())))
                .string();
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~test_dir() {
    if (::testing::Test::HasFailure())
      std::cerr << "scratch directory kept: " << path_ << "\n";
    else
      std::filesystem::remove_all(path_);
  }
  test_dir(const test_dir&) = delete;
  test_dir& operator=(const test_dir&) = delete;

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
