#include "workspace.h"

#include <gtest/gtest.h>

namespace calsum_test {

workspace::workspace(const std::string& name)
    : root_(wlcal_test::scratch_dir("calsum/" + name)), here_(root_) {}

void workspace::write(const std::string& path, std::string_view content) {
  wlcal_test::write_bytes(root_ / path, content);
  inputs_.insert(path);
}

void workspace::copy(const fs::path& from, const std::string& path) {
  write(path, read_bytes(from));
}

void workspace::remove(const std::string& path) {
  fs::remove(root_ / path);
  inputs_.erase(path);
}

std::set<std::string> workspace::outputs() const {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (!entry.is_regular_file()) continue;
    const std::string rel = fs::relative(entry.path(), root_).generic_string();
    if (!inputs_.contains(rel)) found.insert(rel);
  }
  return found;
}

std::string lf(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) (out += line) += "\n";
  return out;
}

void expect_golden(const workspace& ws, const std::string& case_name) {
  const fs::path expected_dir = fs::path(WLCAL_TEST_DATA) / case_name / "expected";
  const std::set<std::string> produced = ws.outputs();
  if (wlcal_test::regenerating()) {
    fs::remove_all(expected_dir);
    for (const std::string& rel : produced) {
      fs::create_directories((expected_dir / rel).parent_path());
      fs::copy_file(ws.root() / rel, expected_dir / rel);
    }
    std::cout << "regenerated " << expected_dir << "\n";
    return;
  }
  std::set<std::string> expected;
  if (fs::exists(expected_dir)) {
    for (const auto& entry : fs::recursive_directory_iterator(expected_dir))
      if (entry.is_regular_file())
        expected.insert(fs::relative(entry.path(), expected_dir).generic_string());
  }
  for (const std::string& rel : expected)
    EXPECT_TRUE(produced.contains(rel)) << case_name << ": " << rel << " was not written";
  for (const std::string& rel : produced) {
    if (!expected.contains(rel)) {
      ADD_FAILURE() << case_name << ": unexpected output " << rel;
      continue;
    }
    const std::string diff =
        first_difference(read_bytes(expected_dir / rel), read_bytes(ws.root() / rel));
    EXPECT_EQ(diff, "") << case_name << ": " << rel << " differs at " << diff;
  }
}

}  // namespace calsum_test
