// Reading a whole file and removing a file with its letter-case twins, as the estimator does for
// every model run: what each kind of path gives, without waiting on a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using wlcal_test::write_bytes;

TEST(ReadRegularFile, EachKindOfPath) {
  wlcal_test::in_scratch_dir scratch("common");
  write_bytes("plain.txt", std::string("a\r\nb\0c", 6));
  write_bytes("empty.txt", "");
  fs::create_directory("dir");
  fs::create_symlink("plain.txt", "link.txt");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  struct row {
    const char* path;
    bool read;
    std::string contents;  // when read
    const char* why;       // when not
  } rows[] = {
      {"plain.txt", true, std::string("a\r\nb\0c", 6), nullptr},
      {"empty.txt", true, "", nullptr},
      {"link.txt", true, std::string("a\r\nb\0c", 6), nullptr},
      {"missing.txt", false, "", "does not exist"},
      {"plain.txt/under", false, "", "does not exist"},
      {"dir", false, "", "is a directory"},
      {"pipe", false, "", "is a FIFO"},  // opened without waiting for a writer
      {"/dev/null", false, "", "is a character device"},
  };
  for (const row& r : rows) {
    // Memory from an earlier, longer read is reused: nothing of it may stay.
    std::string out(100, 'x'), why;
    EXPECT_EQ(platform::read_regular_file(r.path, out, &why), r.read) << r.path;
    if (r.read)
      EXPECT_EQ(out, r.contents) << r.path;
    else
      EXPECT_EQ(why, r.why) << r.path;
  }
}

TEST(RemoveWithCaseTwins, EveryTwinGoesOthersStay) {
  wlcal_test::in_scratch_dir scratch("common");
  for (const char* f : {"out.dat", "OUT.DAT", "Out.dat", "out.dat2", "xout.dat", "sub/out.dat"})
    write_bytes(f, "1\n");
  fs::create_directory("OuT.dAt");  // an empty directory of the name goes too
  fs::create_directories("OUT.dat/full");
  platform::remove_with_case_twins("", "out.dat");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator("."))
    if (e.path().filename() != "sub") left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"OUT.dat", "out.dat2", "xout.dat"}));
  EXPECT_TRUE(fs::exists("sub/out.dat"));
  // In another directory, and a name with no file at all.
  platform::remove_with_case_twins("sub", "OUT.DAT");
  EXPECT_FALSE(fs::exists("sub/out.dat"));
  platform::remove_with_case_twins("sub", "none.dat");
  platform::remove_with_case_twins("no_such_dir", "out.dat");
}

// A tree holding links (to a directory, to a file, dangling) goes whole; what the links lead to
// stays. So does a tree that is itself a link.
TEST(RemoveTree, LinksGoNotWhatTheyLeadTo) {
  wlcal_test::in_scratch_dir scratch("common");
  write_bytes("outside/kept.txt", "kept\n");
  write_bytes("tree/a/file.txt", "x\n");
  fs::create_directory_symlink(fs::absolute("outside"), "tree/a/to_dir");
  fs::create_symlink(fs::absolute("outside/kept.txt"), "tree/to_file");
  fs::create_symlink(fs::absolute("outside/none"), "tree/dangling");
  fs::create_directory_symlink(fs::absolute("outside"), "linked_tree");
  platform::remove_tree("tree");
  platform::remove_tree("linked_tree");
  platform::remove_tree("no_such_tree");
  EXPECT_FALSE(fs::exists(fs::symlink_status("tree")));
  EXPECT_FALSE(fs::exists(fs::symlink_status("linked_tree")));
  EXPECT_EQ(wlcal_test::tree("outside"),
            (std::map<std::string, std::string>{{"kept.txt", "kept\n"}}));
}

// A name written in place that is a link or has a second name becomes a file of its own; the
// other name keeps its bytes.
TEST(WriteInPlace, NeverThroughALink) {
  wlcal_test::in_scratch_dir scratch("common");
  write_bytes("outside.txt", "outside\n");
  fs::create_hard_link("outside.txt", "hard.dat");
  fs::create_symlink(fs::absolute("outside.txt"), "soft.dat");
  EXPECT_TRUE(platform::write_whole_file("hard.dat", "1\n"));
  EXPECT_TRUE(platform::append_to_file("soft.dat", "2\n"));
  EXPECT_EQ(wlcal_test::read_bytes("outside.txt"), "outside\n");
  EXPECT_EQ(wlcal_test::read_bytes("hard.dat"), "1\n");
  EXPECT_EQ(wlcal_test::read_bytes("soft.dat"), "2\n");  // a fresh file, added to
  EXPECT_FALSE(fs::is_symlink("soft.dat"));
  EXPECT_EQ(fs::hard_link_count("outside.txt"), 1u);
}

}  // namespace
