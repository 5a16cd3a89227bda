// Calendar days: the proleptic Gregorian calendar as day counts, and the spreadsheet day serial
// (day 0 is 1899-12-30) that the studies' Date column uses.
//   days_from_civil(1970, 1, 1) == 0;  serial_of(2023, 1, 1) == 44927;
//   civil_of_serial(44927) == {2023, 1, 1}
#pragma once

#include <cstdint>

namespace calendar {

struct civil {
  std::int64_t y;
  int m;
  int d;
};

// Days from 1970-01-01 of a date (H. Hinnant's algorithm, exact for every year).
constexpr std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The date of a day counted from 1970-01-01.
constexpr civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

inline constexpr std::int64_t kSerialEpoch = days_from_civil(1899, 12, 30);

constexpr std::int64_t serial_of(std::int64_t y, int m, int d) {
  return days_from_civil(y, m, d) - kSerialEpoch;
}
constexpr civil civil_of_serial(std::int64_t serial) {
  return civil_from_days(serial + kSerialEpoch);
}

static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(serial_of(2023, 1, 1) == 44927);
static_assert(civil_of_serial(44927).y == 2023 && civil_of_serial(44927).d == 1);

}  // namespace calendar
