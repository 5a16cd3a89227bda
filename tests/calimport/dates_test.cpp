// The date forms of the user's files and the day numbers and months of the study files.
#include "dates.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono;
using calimport::date_form;

// Each row is parsed in one stated form, and the result is compared as text_of writes it, so
// 1.3.2019 and 2019-3-1 must both come back as 2019-03-01.
TEST(Dates, ReadInEachFormAndRefuseWhatIsNoCalendarDay) {
  struct row {
    const char* text;
    date_form form;
    const char* iso;  // nullptr: no date
  };
  // A time after the date passes in the iso rows but is refused in the month_day row. Two-digit
  // years are refused, and 31/12/1999 fails as month_day because 31 would be the month.
  const row rows[] = {
      {"2019-03-01", date_form::iso, "2019-03-01"},
      {"2019-3-1", date_form::iso, "2019-03-01"},
      {"2019-03-01 00:00", date_form::iso, "2019-03-01"},
      {"2019-03-01T08:30:15", date_form::iso, "2019-03-01"},
      {"2020-02-29", date_form::iso, "2020-02-29"},
      {"2019-02-29", date_form::iso, nullptr},
      {"2019-13-01", date_form::iso, nullptr},
      {"2019-03-00", date_form::iso, nullptr},
      {"19-03-01", date_form::iso, nullptr},
      {"2019-03-01x", date_form::iso, nullptr},
      {"2019-03-01 8h", date_form::iso, nullptr},
      {"2019/03/01", date_form::iso, nullptr},
      {"", date_form::iso, nullptr},
      {"01.03.2019", date_form::day_month, "2019-03-01"},
      {"1.3.2019", date_form::day_month, "2019-03-01"},
      {"31.04.2019", date_form::day_month, nullptr},
      {"01.03.19", date_form::day_month, nullptr},
      {"2019-03-01", date_form::day_month, nullptr},
      {"03/01/2019", date_form::month_day, "2019-03-01"},
      {"12/31/1999", date_form::month_day, "1999-12-31"},
      {"31/12/1999", date_form::month_day, nullptr},
      {"03/01/2019 10:00", date_form::month_day, nullptr},
  };
  for (const auto& r : rows) {
    const auto d = calimport::parse_date(r.text, r.form);
    if (r.iso == nullptr) {
      // The streamed message is evaluated only when the expectation fails, that is when d holds a
      // date, so *d is never taken from an empty result.
      EXPECT_FALSE(d) << r.text << " read as " << calimport::text_of(*d);
    } else {
      // ASSERT_TRUE leaves the test on an empty result, which keeps the next line from
      // dereferencing it; the remaining rows are then not tried.
      ASSERT_TRUE(d) << r.text;
      EXPECT_EQ(calimport::text_of(*d), r.iso) << r.text;
    }
  }
}

TEST(Dates, DayNumbersAndMonthsAreThoseOfTheStudyFiles) {
  // The spreadsheet serial: 1899-12-30 is 0, so 1900-03-01 is 61 and 2023-01-01 44927.
  EXPECT_EQ(calimport::serial(sys_days{1899y / December / 30}), 0);
  EXPECT_EQ(calimport::serial(sys_days{1900y / March / 1}), 61);
  EXPECT_EQ(calimport::serial(sys_days{2023y / January / 1}), 44927);
  // 2024-01-01 is 44927 + 365 = 45292, and 31 + 28 days more give 45351.
  EXPECT_EQ(calimport::serial(sys_days{2024y / February / 29}), 45351);
  EXPECT_EQ(calimport::month_of(sys_days{2024y / February / 29}), 2);
  EXPECT_EQ(calimport::month_of(sys_days{2023y / December / 31}), 12);
  EXPECT_EQ(calimport::date_form_named("dd.mm.yyyy"), date_form::day_month);
  EXPECT_EQ(calimport::date_form_named("mm/dd/yyyy"), date_form::month_day);
  EXPECT_EQ(calimport::date_form_named("iso"), date_form::iso);
  // Form names match by exact letter case, and an unknown name gives an empty result.
  EXPECT_FALSE(calimport::date_form_named("ISO"));
}
