// The dates of the user's CSV files, as calendar days, and the day numbers of the study files.
//
// Three written forms, one per study (the description's `dates`, or calimport --dates):
//   iso          2019-03-01   (year, month, day; the default)
//   dd.mm.yyyy   01.03.2019
//   mm/dd/yyyy   03/01/2019
// Day and month may have one digit (1.3.2019, 3/1/2019); the year has four. An ISO date may be
// followed by a time of day after a blank or a T ("2019-03-01 00:00", "2019-03-01T08:30:00"),
// which is passed over: a study has one row per day. Anything else, or a day the calendar does
// not have (2019-02-29), is no date.
//
//   parse_date("2019-03-01", date_form::iso)         -> 2019-03-01
//   parse_date("1.3.2019", date_form::day_month)      -> 2019-03-01
//   parse_date("2019-02-29", date_form::iso)          -> nullopt
//   serial(2023y / 1 / 1)                             -> 44927 (days from 1899-12-30)
//   text_of(2019y / 3 / 1)                            -> "2019-03-01"
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace calimport {

enum class date_form { iso, day_month, month_day };

// "iso", "dd.mm.yyyy" or "mm/dd/yyyy"; nullopt for another name.
std::optional<date_form> date_form_named(std::string_view name);
// The written pattern: "2019-03-01", "01.03.2019", "03/01/2019".
std::string_view example_of(date_form form);

std::optional<std::chrono::sys_days> parse_date(std::string_view text, date_form form);

// The spreadsheet day number of the study files' Date column: days from 1899-12-30.
std::int64_t serial(std::chrono::sys_days day);

// The calendar month, 1 to 12: the study files' Month column.
int month_of(std::chrono::sys_days day);

// ISO text of a day, as messages name it.
std::string text_of(std::chrono::sys_days day);

}  // namespace calimport
