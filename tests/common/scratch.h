// A fresh scratch directory per test, made the working directory while the test runs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Blanks shown as '.', CR as \r and LF as \n, so a failing row shows every byte.
inline std::string visible(const std::string& s) {
  std::string v;
  for (char c : s) {
    if (c == ' ') v += '.';
    else if (c == '\r') v += "\\r";
    else if (c == '\n') v += "\\n";
    else if (c == '\t') v += "\\t";
    else v += c;
  }
  return v;
}

}  // namespace records_test
