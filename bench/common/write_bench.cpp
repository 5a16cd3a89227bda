// The cost of writing a whole file in place (what the files of one model run get: para.dat, the
// model's outputs) against writing it under a temporary name and renaming it over the old one
// (what the case files, the summaries, the report and the records get), on files of a model run's
// sizes: para.dat of 10 and 200 parameters, deriv.dat, out.dat of a ten-year daily series. The
// folder is that of BENCH_DIR when set (the study's disk), otherwise the system's temporary one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform.h"
#include "text_records.h"

namespace {

std::filesystem::path bench_dir() {
  static const std::filesystem::path dir = [] {
    const char* given = std::getenv("BENCH_DIR");
    auto d = (given ? std::filesystem::path(given) : std::filesystem::temp_directory_path()) /
             "wlcal_write_bench";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::string contents(std::int64_t bytes) {
  std::string s(static_cast<std::size_t>(bytes), ' ');
  for (std::size_t i = 16; i < s.size(); i += 17) s[i] = '\n';
  return s;
}

void BM_write_in_place(benchmark::State& state) {
  const std::string path = (bench_dir() / "in_place.dat").string();
  const std::string text = contents(state.range(0));
  for (auto _ : state)
    if (!platform::write_whole_file(path, text)) state.SkipWithError("write failed");
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The platform layer's whole-or-nothing write: a temporary file, the old one removed, the rename.
void BM_write_then_rename(benchmark::State& state) {
  const std::string path = (bench_dir() / "renamed.dat").string();
  const std::string text = contents(state.range(0));
  for (auto _ : state)
    if (!platform::write_file_atomically(path, text)) state.SkipWithError("write failed");
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The temporary file renamed over the old one (which ext4 then writes to disk at once).
void BM_write_rename_over(benchmark::State& state) {
  const std::string path = (bench_dir() / "renamed_over.dat").string();
  const std::string text = contents(state.range(0));
  for (auto _ : state) {
    if (!platform::write_whole_file(path + ".new", text) ||
        std::rename((path + ".new").c_str(), path.c_str()) != 0)
      state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_write_rename_over)->Arg(170)->Arg(3400)->Arg(62050);

// The record library's file, as wlmod -d writes deriv.dat: records of one real.
void BM_text_file_replace(benchmark::State& state) {
  const std::string path = (bench_dir() / "records.dat").string();
  const int records = static_cast<int>(state.range(0) / 17);
  for (auto _ : state) {
    auto f = records::open_text(path, records::open_mode::replace);
    for (int r = 0; r < records; ++r) records::write_free(f, {1.5f});
    records::close_text(f);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_write_in_place)->Arg(170)->Arg(3400)->Arg(62050);
BENCHMARK(BM_write_then_rename)->Arg(170)->Arg(3400)->Arg(62050);
BENCHMARK(BM_text_file_replace)->Arg(170)->Arg(3400)->Arg(62050);

}  // namespace

BENCHMARK_MAIN();
