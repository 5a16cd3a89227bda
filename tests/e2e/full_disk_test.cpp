// A full disk: the study lies on a small file system of its own (a tmpfs, where this process may
// mount one) that is filled to the last page after one whole run. Then calsum, calreport and
// calrun each stop with a line naming the cause and the file, and leave no summary or report cut
// short (an old one stays whole, or there is none) and none of the driver's working files.
// Skipped, with a line saying why, where no such file system can be made.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using wlcal_test::read_bytes;

const fs::path kSmallStudy = fs::path(WLCAL_SOURCE_DIR) / "tests/calrun/small_study/input";

// A tmpfs of `size` mounted at `at` for the object's life.
class scratch_file_system {
 public:
  scratch_file_system(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directories(at);
    const std::string options = "size=" + size;
    if (::mount("wlcal-full-disk", at.c_str(), "tmpfs", 0, options.c_str()) == 0)
      mounted_ = true;
    else
      why_ = std::strerror(errno);
  }
  ~scratch_file_system() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  scratch_file_system(const scratch_file_system&) = delete;
  scratch_file_system& operator=(const scratch_file_system&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

// Fills the file system of `dir` to its last byte, then gives `pages` pages of 4 kB back.
void fill(const fs::path& dir, std::uintmax_t pages = 0) {
  {
    std::ofstream f(dir / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (f.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    std::ofstream g(dir / "filler-tail", std::ios::binary);
    while (g.put('x')) {
    }
  }
  if (pages == 0) return;
  fs::remove(dir / "filler-tail");
  fs::resize_file(dir / "filler", fs::file_size(dir / "filler") / 4096 * 4096 - pages * 4096);
}

struct outcome {
  int status;
  std::string console;
};

outcome run(const fs::path& base, const fs::path& study, const char* program) {
  const fs::path log = base / "console.txt";
  const std::string command = "PATH='" PEST_DIR ":" WLMOD_DIR ":/usr/bin:/bin' '" +
                              std::string(program) + "' study.nam > '" + log.string() +
                              "' 2>&1 < /dev/null";
  const int status = platform::run_shell(command, study.string());
  return {status, read_bytes(log)};
}

bool has_line_with(const std::string& console, const std::string& text) {
  return console.find(text) != std::string::npos;
}

TEST(FullDisk, EachProgramNamesTheCauseAndLeavesNoFileCutShort) {
  const fs::path base = wlcal_test::scratch_dir("e2e/full-disk");
  const fs::path mount_point = base / "disk";
  scratch_file_system disk(mount_point, "1m");
  if (!disk.mounted())
    GTEST_SKIP() << "no scratch file system can be mounted here (" << disk.why()
                 << "); the full-disk test is skipped";
  const fs::path study = mount_point / "study";
  fs::create_directories(study);
  fs::copy(kSmallStudy, study, fs::copy_options::recursive);
  ASSERT_EQ(run(base, study, CALRUN).status, 0);
  ASSERT_EQ(run(base, study, CALSUM).status, 0);
  fs::remove(study / "study.html");  // the report is made on the full disk for the first time
  const std::string study_summary = read_bytes(study / "study.csv");
  fill(mount_point);

  // The study summary stays whole as the last run left it; the report is not made.
  outcome sum = run(base, study, CALSUM);
  EXPECT_NE(sum.status, 0);
  EXPECT_TRUE(has_line_with(sum.console, "no space left on device, file ")) << sum.console;
  EXPECT_EQ(read_bytes(study / "study.csv"), study_summary);

  outcome report = run(base, study, CALREPORT);
  EXPECT_NE(report.status, 0);
  EXPECT_TRUE(has_line_with(report.console, "no space left on device, file study.html"))
      << report.console;
  EXPECT_FALSE(fs::exists(study / "study.html"));

  // Room for the lock and currentw.lst, but not for the case files: the old ones stay.
  fs::remove(mount_point / "filler");
  fs::remove(mount_point / "filler-tail");
  const std::string control = read_bytes(study / "G01/W01/case.pst");
  fill(mount_point, 2);
  outcome driver = run(base, study, CALRUN);
  EXPECT_NE(driver.status, 0);
  EXPECT_TRUE(has_line_with(driver.console, "no space left on device, file G01\\W01\\"))
      << driver.console;
  EXPECT_EQ(read_bytes(study / "G01/W01/case.pst"), control);
  for (const char* left : {"currentw.lst", "calrun.lock", "G01/W01/pest_slots"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(study / left))) << left;
  for (const auto& e : fs::recursive_directory_iterator(study))
    EXPECT_NE(e.path().extension(), ".tmp") << "a temporary file is left: " << e.path();
}

}  // namespace
