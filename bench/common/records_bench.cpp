// Values per second of the free-format reader and writer on files shaped like the model's:
// a 3650-row series read per run, about 7000 one-value records written per run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "text_records.h"

namespace {

std::filesystem::path bench_dir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / "wlcal_records_bench";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// A series file: per row Date, Month (integers), Precip and a level (reals), as the writer lays
// them out.
std::string make_series(int rows) {
  const std::string path = (bench_dir() / "series.dat").string();
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> precip(0.0f, 80.0f), level(-20.0f, 400.0f);
  auto f = records::open_text(path, records::open_mode::replace);
  for (int r = 0; r < rows; ++r)
    records::write_free(f, {20000101 + r, 1 + r % 12, precip(gen), level(gen)});
  return path;
}

void BM_read_free_series(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string path = make_series(rows);
  for (auto _ : state) {
    auto f = records::open_text(path, records::open_mode::keep_or_create);
    std::int32_t date = 0, month = 0;
    float p = 0, lv = 0;
    for (int r = 0; r < rows; ++r) records::read_free(f, {&date, &month, &p, &lv});
    benchmark::DoNotOptimize(lv);
  }
  state.SetItemsProcessed(state.iterations() * rows * 4);
}
BENCHMARK(BM_read_free_series)->Arg(3650);

void BM_read_free_reals(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string path = (bench_dir() / "reals.dat").string();
  {
    std::mt19937 gen(9);
    std::uniform_real_distribution<float> v(-1000.0f, 1000.0f);
    auto f = records::open_text(path, records::open_mode::replace);
    for (int r = 0; r < rows; ++r) records::write_free(f, {v(gen), v(gen), v(gen), v(gen), v(gen)});
  }
  for (auto _ : state) {
    auto f = records::open_text(path, records::open_mode::keep_or_create);
    float a[5];
    for (int r = 0; r < rows; ++r) records::read_free(f, {&a[0], &a[1], &a[2], &a[3], &a[4]});
    benchmark::DoNotOptimize(a[4]);
  }
  state.SetItemsProcessed(state.iterations() * rows * 5);
}
BENCHMARK(BM_read_free_reals)->Arg(3650);

// One real per record, the shape of the model's output file.
void BM_write_free_one_real_per_record(benchmark::State& state) {
  const int records_per_run = static_cast<int>(state.range(0));
  const std::string path = (bench_dir() / "out.dat").string();
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> v(-50.0f, 500.0f);
  std::vector<float> values(static_cast<std::size_t>(records_per_run));
  for (float& x : values) x = v(gen);
  for (auto _ : state) {
    auto f = records::open_text(path, records::open_mode::replace);
    for (float x : values) records::write_free(f, {x});
    f.close();
  }
  state.SetItemsProcessed(state.iterations() * records_per_run);
}
BENCHMARK(BM_write_free_one_real_per_record)->Arg(7000);

void BM_write_free_series(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string path = (bench_dir() / "series_out.dat").string();
  for (auto _ : state) {
    auto f = records::open_text(path, records::open_mode::replace);
    for (int r = 0; r < rows; ++r)
      records::write_free(f, {20000101 + r, 1 + r % 12, 0.001f * static_cast<float>(r), 123.4567f});
    f.close();
  }
  state.SetItemsProcessed(state.iterations() * rows * 4);
}
BENCHMARK(BM_write_free_series)->Arg(3650);

// The 15-column field alone, over reals spread evenly in magnitude from 10^lo to 10^hi:
// levels and period sums (10^-3 to 10^5), and every magnitude (10^-30 to 10^30).
void BM_free_real_field(benchmark::State& state) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> e(static_cast<float>(state.range(0)),
                                          static_cast<float>(state.range(1)));
  std::vector<float> values(4096);
  for (float& x : values) x = std::pow(10.0f, e(gen));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(records::free_real_field(values[i++ & 4095]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_free_real_field)->Args({-3, 5})->Args({-30, 30});

}  // namespace

BENCHMARK_MAIN();
