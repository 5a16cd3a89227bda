// Period detection and sorting, in process on hand-made series of one well.
#include "periods.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace calrun {
namespace {

struct detection_case {
  const char* name;
  std::vector<std::int32_t> dates;  // empty: 1, 2, 3, ...
  std::vector<float> precip;        // empty: all 1
  std::vector<float> levels;
  float min_gap;
  float tol_wl;
  std::vector<period> expected;  // in detection order
};
// gtest and ctest show the row by its name.
void PrintTo(const detection_case& row, std::ostream* os) { *os << row.name; }

gauge_series one_well(const detection_case& c) {
  const auto n = static_cast<std::int32_t>(c.levels.size());
  gauge_series s;
  s.reserve(n, 1);
  s.nrow = n;
  s.nwell = 1;
  s.ndm = 1;
  for (std::int32_t t = 0; t < n; ++t) {
    const auto i = static_cast<std::size_t>(t);
    s.Date[i] = c.dates.empty() ? t + 1 : c.dates[i];
    s.Precip[i] = c.precip.empty() ? 1.0f : c.precip[i];
    s.level[0][i] = c.levels[i];
  }
  return s;
}

const detection_case kDetection[] = {
    // Every candidate row ends its own period: length 0, nothing added.
    {"MinGapZero", {}, {}, {1, 2, 3, 4}, 0, 0.1f, {{1, 1, 0, 0}, {2, 2, 0, 0}, {3, 3, 0, 0}}},
    {"TolWlZero", {}, {}, {1, 1, 1}, 0, 0.0f, {}},
    {"TolWlNegative", {}, {}, {1, 1, 1}, 0, -1.0f, {}},
    // 1.5 - 1.0 equals the tolerance exactly and ends nothing; the return to 1.0 does.
    {"DifferenceEqualToTolerance", {}, {2, 3, 4}, {1.0f, 1.5f, 1.0f}, 1, 0.5f, {{1, 3, 2, 5}}},
    // 10 - 2.5 - 1 = 6.5: candidate rows 1 to 6, each ending two rows on (trunc(i + 2.5)).
    {"FractionalMinGap",
     {},
     {},
     std::vector<float>(10, 7.0f),
     2.5f,
     0.1f,
     {{1, 3, 2, 2}, {2, 4, 2, 2}, {3, 5, 2, 2}, {4, 6, 2, 2}, {5, 7, 2, 2}, {6, 8, 2, 2}}},
    {"NoCandidateRow", {}, {}, {1, 1, 1}, 2, 0.1f, {}},
    {"NextRowAddsOnePrecip", {}, {2.5f, 7.0f, 0}, {1, 1, 5}, 1, 0.1f, {{1, 2, 1, 2.5f}}},
    // per_len and the records carry Dates, not row numbers.
    {"NonConsecutiveDates",
     {10, 15, 25, 40},
     {1.5f, 2.25f, 4, 8},
     {1, 5, 1.05f, 9},
     1,
     0.1f,
     {{10, 25, 15, 3.75f}}},
    // Each partial sum is rounded to a 32-bit real.
    {"SumRoundedAtEachStep",
     {},
     {0.1f, 0.2f, 0.3f, 0},
     {0, 9, 9, 0},
     1,
     0.5f,
     {{1, 4, 3, (0.1f + 0.2f) + 0.3f}, {2, 3, 1, 0.2f}}},
};

class Detection : public testing::TestWithParam<detection_case> {};

TEST_P(Detection, FindsThePeriods) {
  const detection_case& c = GetParam();
  const auto found = detect_periods(one_well(c), 0, c.min_gap, c.tol_wl);
  ASSERT_EQ(found.size(), c.expected.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    EXPECT_EQ(found[k].per_start, c.expected[k].per_start) << "period " << k + 1;
    EXPECT_EQ(found[k].per_end, c.expected[k].per_end) << "period " << k + 1;
    EXPECT_EQ(found[k].per_len, c.expected[k].per_len) << "period " << k + 1;
    EXPECT_EQ(found[k].per_sum, c.expected[k].per_sum)
        << "period " << k + 1 << ": " << found[k].per_sum;
  }
}

INSTANTIATE_TEST_SUITE_P(Periods, Detection, testing::ValuesIn(kDetection),
                         [](const auto& row) { return std::string(row.param.name); });

struct sort_case {
  const char* name;
  std::vector<std::int32_t> lengths;       // records numbered 1, 2, ... in found order
  std::vector<std::int32_t> sorted_order;  // record numbers after sorting
};
// gtest and ctest show the row by its name.
void PrintTo(const sort_case& row, std::ostream* os) { *os << row.name; }

const sort_case kSorts[] = {
    // Equal lengths are not kept in found order: B ends up before A.
    {"FiveFiveThree", {5, 5, 3}, {3, 2, 1}},
    {"FourNineTwo", {4, 9, 2}, {3, 1, 2}},
};

class Sorting : public testing::TestWithParam<sort_case> {};

TEST_P(Sorting, ExchangesAllFields) {
  const sort_case& c = GetParam();
  std::vector<period> periods;
  for (std::size_t k = 0; k < c.lengths.size(); ++k) {
    const auto id = static_cast<std::int32_t>(k + 1);
    periods.push_back({id, id + c.lengths[k], c.lengths[k], static_cast<float>(id) / 4});
  }
  sort_periods(periods);
  for (std::size_t k = 0; k < periods.size(); ++k) {
    const std::int32_t id = c.sorted_order[k];
    EXPECT_EQ(periods[k].per_start, id) << "position " << k + 1;
    EXPECT_EQ(periods[k].per_end, id + c.lengths[static_cast<std::size_t>(id - 1)]);
    EXPECT_EQ(periods[k].per_sum, static_cast<float>(id) / 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Periods, Sorting, testing::ValuesIn(kSorts),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace calrun
