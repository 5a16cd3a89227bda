#include "workspace.h"

#include <gtest/gtest.h>

#include <sstream>

namespace calsum_test {

namespace {

fs::path scratch_root() { return fs::path(WLCAL_BINARY_DIR) / "test-scratch" / "calsum"; }

// The record holding byte `at` (its line end included) and its number from 1.
std::string_view record_at(std::string_view text, std::size_t at, std::size_t* number) {
  std::size_t begin = 0;
  *number = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      begin = i + 1;
      ++*number;
    }
  }
  std::size_t end = text.find('\n', begin);
  end = end == std::string_view::npos ? text.size() : end + 1;
  return begin <= text.size() ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace

workspace::workspace(const std::string& name) {
  root_ = scratch_root() / name;
  fs::remove_all(root_);
  fs::create_directories(root_);
  previous_ = fs::current_path();
  fs::current_path(root_);
}

workspace::~workspace() { fs::current_path(previous_); }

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

std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) (out += line) += "\r\n";
  return out;
}

std::string lf(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) (out += line) += "\n";
  return out;
}

std::string first_difference(std::string_view expected, std::string_view found) {
  std::size_t at = 0;
  while (at < expected.size() && at < found.size() && expected[at] == found[at]) ++at;
  if (at == expected.size() && at == found.size()) return "";
  std::size_t record = 0;
  const std::string_view e = record_at(expected, at, &record);
  const std::string_view f = record_at(found, at, &record);
  std::size_t line_start = at;
  while (line_start > 0 && expected[line_start - 1] != '\n') --line_start;
  std::ostringstream s;
  s << "record " << record << ", column " << (at - line_start + 1) << ":\n  expected "
    << (at < expected.size() ? wlcal_test::visible(e) : "<end of file>") << "\n  found    "
    << (at < found.size() ? wlcal_test::visible(f) : "<end of file>");
  return s.str();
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
