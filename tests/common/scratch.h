// A fresh scratch directory per test, made the working directory while the test runs, and the
// shared file and display helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace records_test {

class scratch_dir {
 public:
  scratch_dir() {
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("wlcal_records_") + (info ? info->name() : "x") + "_" +
                       std::to_string(::getpid());
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = fs::temp_directory_path() / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  ~scratch_dir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

 private:
  std::filesystem::path dir_, old_;
};

using wlcal_test::read_bytes;
using wlcal_test::visible;
using wlcal_test::write_bytes;

}  // namespace records_test
