// Finding a program on PATH as a command naming it would: only an executable regular file
// counts, in PATH order, and a name holding '/' is taken as a path.
#include "program_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(FindProgram, OnlyExecutableFilesInPathOrder) {
  const fs::path root = wlcal_test::scratch_dir("common/" + wlcal_test::current_test_name());
  for (const char* d : {"a", "b", "c"}) fs::create_directories(root / d);
  wlcal_test::write_bytes(root / "a/pest", "not executable");
  fs::create_directories(root / "a/wlmod.exe");  // a directory of that name
  wlcal_test::write_bytes(root / "b/pest", "#!/bin/sh\n");
  wlcal_test::write_bytes(root / "c/pest", "#!/bin/sh\n");
  wlcal_test::write_bytes(root / "c/wlmod.exe", "#!/bin/sh\n");
  for (const char* f : {"b/pest", "c/pest", "c/wlmod.exe"})
    fs::permissions(root / f, fs::perms::owner_all);

  const std::string path =
      (root / "a").string() + ":" + (root / "b").string() + ":" + (root / "c").string();
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  ASSERT_EQ(::setenv("PATH", path.c_str(), 1), 0);
  EXPECT_EQ(platform::find_program("pest"), (root / "b/pest").string());
  EXPECT_EQ(platform::find_program("wlmod.exe"), (root / "c/wlmod.exe").string());
  EXPECT_EQ(platform::find_program("calrun"), "");
  EXPECT_EQ(platform::find_program(""), "");
  EXPECT_EQ(platform::find_program((root / "c/pest").string()), (root / "c/pest").string());
  EXPECT_EQ(platform::find_program((root / "a/pest").string()), "");
  ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
