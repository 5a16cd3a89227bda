// The period sums: per period, sum = term + sum rounded to a 32-bit real after each term, in row
// order. Each sum is a chain of dependent add-and-round steps, so the periods (independent of
// each other) are summed side by side: while one step of a sum waits for the last, the steps of
// the other sums proceed. Every sum is still the exact left-to-right chain. Side by side pays
// only for periods of similar length, so the periods are taken in order of length (those that do
// not come so are ordered by a counting sort of their row counts) and each sum is put at its
// period's place.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "text_records.h"
#include "wlmod.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define WLMOD_VECTOR_SUMS 1
// The C library has already asked the processor what it supports when the program starts; the
// compiler's own check would ask again in a start-up routine of its own, and every such question
// is slow on a virtual machine (the hypervisor answers it). The C library's header is C: clang
// refuses its _Bool in C++, so a clang build (the fuzzing build) asks the compiler instead.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#define WLMOD_HAS_AVX() CPU_FEATURE_ACTIVE(AVX)
#else
#define WLMOD_HAS_AVX() __builtin_cpu_supports("avx")
#endif
#endif

namespace wlmod {
namespace {

// sum = term + sum, rounded to a 32-bit real.
float add_rounded(double term, float sum) { return static_cast<float>(term + sum); }

constexpr std::size_t kMaxLanes = 32;

// Up to kMaxLanes periods summed together, in order of row count. The group steps over the rows
// until its longest period is done: each step adds one term to every sum. When all rows of a
// period are added its sum is taken, and its lane then reads the longest period's terms (always
// inside the rows) for the steps left, which no longer count.
struct group {
  std::size_t n = 0;
  std::array<const double*, kMaxLanes> t{};
  std::array<std::int32_t, kMaxLanes> count{};
  std::array<std::uint32_t, kMaxLanes> period{};  // where each sum goes
};

// The periods at positions [p, p + lanes) of the order (fewer at its end), with the lanes beyond
// them reading the longest period's terms.
template <class Order>
group make_group(const double* base, std::span<const period_rows> rows, const Order& order,
                 std::size_t p, std::size_t lanes) {
  group g;
  g.n = std::min(lanes, rows.size() - p);
  for (std::size_t k = 0; k < g.n; ++k) {
    const std::uint32_t i = order(p + k);
    g.period[k] = i;
    g.t[k] = base + rows[i].first;
    g.count[k] = rows[i].count;
  }
  for (std::size_t k = g.n; k < lanes; ++k) g.t[k] = g.t[g.n - 1];
  return g;
}

// Eight single sums.
constexpr std::size_t kLanes = 8;

void sum_group_portable(group& g, float* sums) {
  std::array<float, kLanes> s{};
  const double* longest = g.t[g.n - 1];
  std::int32_t j = 0;
  for (std::size_t k = 0; k < g.n; ++k) {
    for (; j < g.count[k]; ++j)
      for (std::size_t l = 0; l < kLanes; ++l) s[l] = add_rounded(g.t[l][j], s[l]);
    sums[g.period[k]] = s[k];
    g.t[k] = longest;
  }
}

#ifdef WLMOD_VECTOR_SUMS
// The same in 256-bit vectors: four sums per vector, eight vectors, so 32 periods a group (eight
// chains of add-and-round hide each step's latency better than four: measured 15% faster; 512-bit
// vectors were no faster, the conversions being the bound).
// Vector addition and conversion round each lane exactly as the scalar operations do.
constexpr std::size_t kVectorLanes = 32;
constexpr std::size_t kVectors = kVectorLanes / 4;
static_assert(kVectorLanes <= kMaxLanes);

__attribute__((target("avx"))) void sum_group_avx(group& g, float* sums) {
  __m256d s[kVectors];
  for (auto& v : s) v = _mm256_setzero_pd();
  const double* longest = g.t[g.n - 1];
  std::int32_t j = 0;
  for (std::size_t k = 0; k < g.n; ++k) {
    for (; j < g.count[k]; ++j) {
      for (std::size_t v = 0; v < kVectors; ++v) {
        const __m256d x =
            _mm256_set_pd(g.t[4 * v + 3][j], g.t[4 * v + 2][j], g.t[4 * v + 1][j], g.t[4 * v][j]);
        s[v] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(x, s[v])));
      }
    }
    alignas(32) double lane[4];
    _mm256_store_pd(lane, s[k / 4]);
    sums[g.period[k]] = static_cast<float>(lane[k % 4]);
    g.t[k] = longest;
  }
}
#endif

// Every period, in groups along `order` (positions to periods), which runs in order of length.
template <class Order>
void sum_in_order(const double* base, std::span<const period_rows> rows, const Order& order,
                  sum_kernel kernel, float* sums) {
#ifdef WLMOD_VECTOR_SUMS
  if (kernel == sum_kernel::best && WLMOD_HAS_AVX()) {
    for (std::size_t p = 0; p < rows.size(); p += kVectorLanes) {
      group g = make_group(base, rows, order, p, kVectorLanes);
      sum_group_avx(g, sums);
    }
    return;
  }
#else
  (void)kernel;
#endif
  for (std::size_t p = 0; p < rows.size(); p += kLanes) {
    group g = make_group(base, rows, order, p, kLanes);
    sum_group_portable(g, sums);
  }
}

}  // namespace

std::vector<float> period_sums(std::span<const double> terms, std::span<const period_rows> rows,
                               sum_kernel kernel) {
  // Every period's rows are checked against `terms` once here; the loops then read the
  // contiguous run of terms without further checks. (Threads over the periods were measured and
  // made a whole run slower: starting them costs more than the sums take.)
  std::int32_t longest = 0;
  for (const period_rows& r : rows) {
    if (r.first < 0 || r.count < 0 ||
        static_cast<std::size_t>(r.first) + static_cast<std::size_t>(r.count) > terms.size())
      records::stop(std::string(records::kBoundsMessage));
    longest = std::max(longest, r.count);
  }
  std::vector<float> sums(rows.size());
  if (std::is_sorted(rows.begin(), rows.end(), [](const period_rows& a, const period_rows& b) {
        return a.count < b.count;
      })) {
    sum_in_order(
        terms.data(), rows, [](std::size_t p) { return static_cast<std::uint32_t>(p); }, kernel,
        sums.data());
    return sums;
  }
  // Counting sort by row count. Only the order is formed: the groups read the periods and place
  // their sums through it (copies of the periods and sums in that order would be fresh memory,
  // and every page a run first touches costs about as much as writing four pages to a file).
  std::vector<std::uint32_t> order(rows.size());
  {
    std::vector<std::uint32_t> start(static_cast<std::size_t>(longest) + 2, 0);
    for (const period_rows& r : rows) ++start[static_cast<std::size_t>(r.count) + 1];
    for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
    for (std::size_t p = 0; p < rows.size(); ++p)
      order[start[static_cast<std::size_t>(rows[p].count)]++] = static_cast<std::uint32_t>(p);
  }
  sum_in_order(
      terms.data(), rows, [&order](std::size_t p) { return order[p]; }, kernel, sums.data());
  return sums;
}

}  // namespace wlmod
