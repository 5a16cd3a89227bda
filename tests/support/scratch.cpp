#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace wlcal_test {

namespace {

bool keep_all() {
  const char* k = std::getenv("WLCAL_KEEP_SCRATCH");
  return k != nullptr && std::string_view(k) == "1";
}

// Removes the directories a test made when it ends, unless it failed or every directory is kept.
// GoogleTest owns the listener once appended; one is appended by the first scratch directory a
// test program makes.
class clean_up : public ::testing::EmptyTestEventListener {
 public:
  void add(const fs::path& dir) { made_.push_back(dir); }

  void OnTestEnd(const ::testing::TestInfo& info) override {
    const bool keep = info.result()->Failed() || keep_all();
    for (const fs::path& dir : made_) {
      if (keep) {
        if (info.result()->Failed())
          std::cerr << "scratch directory kept: " << dir.string() << "\n";
        continue;
      }
      std::error_code ec;
      fs::remove_all(dir, ec);
      if (ec) std::cerr << "cannot remove the scratch directory " << dir.string() << "\n";
    }
    made_.clear();
  }

 private:
  std::vector<fs::path> made_;
};

clean_up& listener() {
  static clean_up* const l = [] {
    auto* made = new clean_up;
    ::testing::UnitTest::GetInstance()->listeners().Append(made);
    return made;
  }();
  return *l;
}

}  // namespace

std::string current_test_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return "";
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

fs::path scratch_dir(std::string_view name) {
  const fs::path dir =
      fs::path(WLCAL_SCRATCH_ROOT) / (name.empty() ? current_test_name() : std::string(name));
  fs::remove_all(dir);
  fs::create_directories(dir);
  listener().add(dir);
  return dir;
}

in_scratch_dir::in_scratch_dir(std::string_view folder)
    : dir_(scratch_dir(std::string(folder) + "/" + current_test_name())),
      previous_(fs::current_path()) {
  fs::current_path(dir_);
}

in_scratch_dir::~in_scratch_dir() { fs::current_path(previous_); }

working_dir::working_dir(const fs::path& dir) : previous_(fs::current_path()) {
  fs::current_path(dir);
}

working_dir::~working_dir() { fs::current_path(previous_); }

}  // namespace wlcal_test
