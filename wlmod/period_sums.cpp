// The period sums: per period, sum = term + sum rounded to a 32-bit real after each term, in row
// order. Each sum is a chain of dependent add-and-round steps, so the periods (independent of
// each other) are summed side by side: while one step of a sum waits for the last, the steps of
// the other sums proceed. Every sum is still the exact left-to-right chain. Side by side pays
// only for periods of similar length, so periods that do not come in order of length are summed
// in that order (a counting sort by row count) and their sums put back in the periods' order.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "text_records.h"
#include "wlmod.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define WLMOD_VECTOR_SUMS 1
// The C library has already asked the processor what it supports when the program starts; the
// compiler's own check would ask again in a start-up routine of its own, and every such question
// is slow on a virtual machine (the hypervisor answers it).
#if __has_include(<sys/platform/x86.h>)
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

// Periods [p, end) one at a time, from row `from` of each on, continuing the sums `s`.
void finish(const double* base, std::span<const period_rows> rows, std::size_t p, std::size_t n,
            std::int32_t from, const float* s, float* sums) {
  for (std::size_t k = 0; k < n; ++k) {
    const double* t = base + rows[p + k].first;
    float v = s[k];
    for (std::int32_t j = from; j < rows[p + k].count; ++j) v = add_rounded(t[j], v);
    sums[p + k] = v;
  }
}

// Groups of kLanes periods step together over the rows every period of the group has (sorted
// periods come in runs of similar length), then each finishes its own remaining rows.
constexpr std::size_t kLanes = 8;

std::size_t sum_groups_portable(const double* base, std::span<const period_rows> rows,
                                float* sums) {
  std::size_t p = 0;
  for (; p + kLanes <= rows.size(); p += kLanes) {
    std::array<const double*, kLanes> t{};
    std::array<float, kLanes> s{};
    std::int32_t common = rows[p].count;
    for (std::size_t k = 0; k < kLanes; ++k) {
      t[k] = base + rows[p + k].first;
      common = std::min(common, rows[p + k].count);
    }
    for (std::int32_t j = 0; j < common; ++j)
      for (std::size_t k = 0; k < kLanes; ++k) s[k] = add_rounded(t[k][j], s[k]);
    finish(base, rows, p, kLanes, common, s.data(), sums);
  }
  return p;
}

#ifdef WLMOD_VECTOR_SUMS
// The same in 256-bit vectors: four sums per vector, eight vectors, so 32 periods a group (eight
// chains of add-and-round hide each step's latency better than four: measured 15% faster).
// Vector addition and conversion round each lane exactly as the scalar operations do.
constexpr std::size_t kVectorLanes = 32;
constexpr std::size_t kVectors = kVectorLanes / 4;

__attribute__((target("avx"))) std::size_t sum_groups_avx(const double* base,
                                                          std::span<const period_rows> rows,
                                                          float* sums) {
  std::size_t p = 0;
  for (; p + kVectorLanes <= rows.size(); p += kVectorLanes) {
    std::array<const double*, kVectorLanes> t{};
    std::int32_t common = rows[p].count;
    for (std::size_t k = 0; k < kVectorLanes; ++k) {
      t[k] = base + rows[p + k].first;
      common = std::min(common, rows[p + k].count);
    }
    __m256d s[kVectors];
    for (auto& v : s) v = _mm256_setzero_pd();
    for (std::int32_t j = 0; j < common; ++j) {
      for (std::size_t v = 0; v < kVectors; ++v) {
        const __m256d x =
            _mm256_set_pd(t[4 * v + 3][j], t[4 * v + 2][j], t[4 * v + 1][j], t[4 * v][j]);
        s[v] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(x, s[v])));
      }
    }
    std::array<float, kVectorLanes> lanes{};
    for (std::size_t v = 0; v < kVectors; ++v) _mm_storeu_ps(&lanes[4 * v], _mm256_cvtpd_ps(s[v]));
    finish(base, rows, p, kVectorLanes, common, lanes.data(), sums);
  }
  return p;
}
#endif

// Every period of `rows`, side by side in groups as they come.
void sum_in_order(const double* base, std::span<const period_rows> rows, sum_kernel kernel,
                  float* sums) {
  std::size_t done = 0;
#ifdef WLMOD_VECTOR_SUMS
  if (kernel == sum_kernel::best && WLMOD_HAS_AVX()) done = sum_groups_avx(base, rows, sums);
#else
  (void)kernel;
#endif
  done += sum_groups_portable(base, rows.subspan(done), sums + done);
  const float zero[kLanes] = {};
  for (std::size_t p = done; p < rows.size(); ++p) finish(base, rows, p, 1, 0, zero, sums);
}

}  // namespace

std::vector<float> period_sums(std::span<const double> terms, std::span<const period_rows> rows,
                               sum_kernel kernel) {
  // Every period's rows are checked against `terms` once here; the loops then read the
  // contiguous run of terms without further checks. (Threads over the periods were measured and
  // made a whole run slower: starting them costs more than the sums take.)
  for (const period_rows& r : rows) {
    if (r.first < 0 || r.count < 0 ||
        static_cast<std::size_t>(r.first) + static_cast<std::size_t>(r.count) > terms.size())
      records::stop(std::string(records::kBoundsMessage));
  }
  std::vector<float> sums(rows.size());
  if (std::is_sorted(rows.begin(), rows.end(), [](const period_rows& a, const period_rows& b) {
        return a.count < b.count;
      })) {
    sum_in_order(terms.data(), rows, kernel, sums.data());
    return sums;
  }
  // Counting sort by row count (counts are at most the number of terms).
  std::vector<std::uint32_t> start(terms.size() + 2, 0);
  for (const period_rows& r : rows) ++start[static_cast<std::size_t>(r.count) + 1];
  for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  std::vector<std::uint32_t> order(rows.size());
  for (std::size_t p = 0; p < rows.size(); ++p)
    order[start[static_cast<std::size_t>(rows[p].count)]++] = static_cast<std::uint32_t>(p);
  std::vector<period_rows> sorted(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = rows[order[i]];
  std::vector<float> sorted_sums(rows.size());
  sum_in_order(terms.data(), sorted, kernel, sorted_sums.data());
  for (std::size_t i = 0; i < order.size(); ++i) sums[order[i]] = sorted_sums[i];
  return sums;
}

}  // namespace wlmod
