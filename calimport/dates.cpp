#include "dates.h"

#include <cstdio>

namespace calimport {
namespace {

using namespace std::chrono;

// Digits of `text` from `pos`: at least `least` and at most `most` of them; advances `pos`.
std::optional<int> digits(std::string_view text, std::size_t& pos, int least, int most) {
  int value = 0;
  int n = 0;
  while (pos < text.size() && n < most && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++n;
  }
  if (n < least) return std::nullopt;
  return value;
}

bool take(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// A time of day after an ISO date: HH:MM or HH:MM:SS, digits only.
bool is_time(std::string_view t) {
  std::size_t pos = 0;
  if (!digits(t, pos, 2, 2) || !take(t, pos, ':') || !digits(t, pos, 2, 2)) return false;
  if (pos < t.size() && (!take(t, pos, ':') || !digits(t, pos, 2, 2))) return false;
  return pos == t.size();
}

std::optional<sys_days> make(int y, int m, int d) {
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  return sys_days{ymd};
}

}  // namespace

std::optional<date_form> date_form_named(std::string_view name) {
  if (name == "iso") return date_form::iso;
  if (name == "dd.mm.yyyy") return date_form::day_month;
  if (name == "mm/dd/yyyy") return date_form::month_day;
  return std::nullopt;
}

std::string_view example_of(date_form form) {
  switch (form) {
    case date_form::day_month:
      return "01.03.2019";
    case date_form::month_day:
      return "03/01/2019";
    case date_form::iso:
      break;
  }
  return "2019-03-01";
}

std::optional<sys_days> parse_date(std::string_view text, date_form form) {
  std::size_t pos = 0;
  if (form == date_form::iso) {
    const auto y = digits(text, pos, 4, 4);
    if (!y || !take(text, pos, '-')) return std::nullopt;
    const auto m = digits(text, pos, 1, 2);
    if (!m || !take(text, pos, '-')) return std::nullopt;
    const auto d = digits(text, pos, 1, 2);
    if (!d) return std::nullopt;
    if (pos < text.size()) {
      if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
      if (!is_time(text.substr(pos + 1))) return std::nullopt;
    }
    return make(*y, *m, *d);
  }
  const char mark = form == date_form::day_month ? '.' : '/';
  const auto a = digits(text, pos, 1, 2);
  if (!a || !take(text, pos, mark)) return std::nullopt;
  const auto b = digits(text, pos, 1, 2);
  if (!b || !take(text, pos, mark)) return std::nullopt;
  const auto y = digits(text, pos, 4, 4);
  if (!y || pos != text.size()) return std::nullopt;
  return form == date_form::day_month ? make(*y, *b, *a) : make(*y, *a, *b);
}

std::int64_t serial(sys_days d) {
  constexpr sys_days epoch{year{1899} / December / 30};
  return (d - epoch).count();
}

int month_of(sys_days d) { return static_cast<int>(unsigned{year_month_day{d}.month()}); }

std::string text_of(sys_days d) {
  const year_month_day ymd{d};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                unsigned{ymd.month()}, unsigned{ymd.day()});
  return buf;
}

}  // namespace calimport
