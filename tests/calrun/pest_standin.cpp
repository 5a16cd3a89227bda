// A stand-in for the estimator, built under the name `pest` in a folder of its own that the tests
// put first on PATH. It calibrates nothing: it records what it was started with and copies the
// case files and currentw.lst as they stand on disk while it runs, so a test can see that every
// file was complete before the estimator started and that currentw.lst named the case.
//
// Run n (counted by the folders already present) leaves pest_seen/<n>/ in the working directory:
//   args.txt       "program <argv[0]>" and one "argument <argv[i]>" line per argument
//   currentw.lst, case.pst, out.tpl, para.tpl, input.dat, periods.dat: copies (absent when absent)
// It prints one console line and exits with status 7, which the driver is to ignore.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const fs::path seen_root = "pest_seen";
  std::error_code ec;
  fs::create_directories(seen_root, ec);
  int n = 1;
  while (fs::exists(seen_root / std::to_string(n))) ++n;
  const fs::path seen = seen_root / std::to_string(n);
  fs::create_directories(seen, ec);

  {
    std::ofstream args(seen / "args.txt", std::ios::binary);
    args << "program " << argv[0] << "\n";
    for (int i = 1; i < argc; ++i) args << "argument " << argv[i] << "\n";
  }
  const auto keep = [&](const fs::path& from) {
    std::error_code copy_ec;
    if (fs::exists(from)) fs::copy_file(from, seen / from.filename(), copy_ec);
  };
  keep("currentw.lst");
  if (argc > 1) {
    const fs::path case_base = argv[1];
    keep(fs::path(case_base.string() + ".pst"));
    for (const char* name : {"out.tpl", "para.tpl", "input.dat", "periods.dat"})
      keep(case_base.parent_path() / name);
    std::printf("pest stand-in: %s\n", argv[1]);
  }
  return 7;
}
