// Digits and layouts of numeric output fields.
//
// Every digit string comes from std::to_chars with an explicit precision, which rounds the exact
// binary value of the stored 32-bit real to the nearest decimal; a value exactly halfway between
// two decimals rounds to the one whose last digit is even. The layout functions below only move
// those digits into place.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "record_format.h"
#include "text_records.h"

namespace records::detail {
namespace {

// Digits of one formatted magnitude, long enough for any 32-bit real in fixed form with up to
// kMaxDecimals decimals (3.4e38 has 39 integer digits).
constexpr int kMaxDecimals = 200;
using digit_buffer = std::array<char, 64 + kMaxDecimals>;

void append_right(std::string& out, std::string_view s, std::size_t width) {
  if (s.size() < width) out.append(width - s.size(), ' ');
  out.append(s);
}

void append_stars(std::string& out, int w) { out.append(static_cast<std::size_t>(w), '*'); }

// A non-finite real in a fixed-width field: Infinity, Inf or NaN as room allows.
void append_nonfinite(std::string& out, float v, int w) {
  const std::size_t width = static_cast<std::size_t>(w);
  if (std::isnan(v)) {
    if (width >= 3) return append_right(out, "NaN", width);
    return append_stars(out, w);
  }
  const bool neg = v < 0;
  std::string_view longer = neg ? "-Infinity" : "Infinity";
  std::string_view shorter = neg ? "-Inf" : "Inf";
  if (width >= longer.size()) return append_right(out, longer, width);
  if (width >= shorter.size()) return append_right(out, shorter, width);
  append_stars(out, w);
}

int clamp_decimals(int d) {
  if (d < 0 || d > kMaxDecimals) throw std::invalid_argument("record layout: too many decimals");
  return d;
}

}  // namespace

void append_free_int(std::string& out, std::int32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  append_right(out, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), 12);
}

void append_free_real(std::string& out, float v) {
  if (v == 0) {
    out.append("  0.0000000E+00");
    return;
  }
  if (!std::isfinite(v)) {
    append_right(out, std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity"), 15);
    return;
  }
  const bool neg = v < 0;
  const float a = std::fabs(v);
  // Seven significant digits, d.dddddde[+-]XX; N = XX + 1 places the point of 0.d1...d7 x 10^N.
  char sci[32];
  auto r = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific, 6);
  const char* e = static_cast<const char*>(std::memchr(sci, 'e', static_cast<std::size_t>(r.ptr - sci)));
  int x = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, x);
  const int n = x + 1;
  char field[24];
  std::size_t len = 0;
  if (neg) field[len++] = '-';
  if (n >= 0 && n <= 7) {
    // Rounding to 7 - N decimals rounds at the same digit as 7 significant digits did.
    const char digits[7] = {sci[0], sci[2], sci[3], sci[4], sci[5], sci[6], sci[7]};
    if (n == 0) field[len++] = '0';
    for (int i = 0; i < n; ++i) field[len++] = digits[i];
    field[len++] = '.';
    for (int i = n; i < 7; ++i) field[len++] = digits[i];
    append_right(out, std::string_view(field, len), 11);
    out.append(4, ' ');
    return;
  }
  // Exponent form: eight significant digits, d.dddddddE[+-]XX.
  r = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific, 7);
  for (const char* p = sci; p != r.ptr; ++p) field[len++] = (*p == 'e') ? 'E' : *p;
  append_right(out, std::string_view(field, len), 15);
}

void append_iw(std::string& out, std::int32_t v, int w, int m) {
  const bool neg = v < 0;
  const std::uint32_t mag = neg ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  char buf[16];
  std::size_t nd = 0;
  if (!(mag == 0 && m == 0)) {  // Iw.0 writes the value 0 as no digits at all
    auto r = std::to_chars(buf, buf + sizeof buf, mag);
    nd = static_cast<std::size_t>(r.ptr - buf);
  }
  const std::size_t digits = (m > 0 && static_cast<std::size_t>(m) > nd) ? static_cast<std::size_t>(m) : nd;
  const std::size_t len = digits + (neg ? 1 : 0);
  const std::size_t width = static_cast<std::size_t>(w);
  if (len > width) return append_stars(out, w);
  out.append(width - len, ' ');
  if (neg) out.push_back('-');
  out.append(digits - nd, '0');
  out.append(buf, nd);
}

void append_fw(std::string& out, float v, int w, int d) {
  d = clamp_decimals(d);
  if (!std::isfinite(v)) return append_nonfinite(out, v, w);
  const bool neg = v < 0;
  digit_buffer buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::fixed, d);
  const std::string_view digits(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
  // to_chars writes "123.45", "0.12", or "123" when d is 0.
  const std::size_t point = (d > 0) ? digits.find('.') : digits.size();
  const std::string_view whole = digits.substr(0, point);
  const std::string_view frac = (d > 0) ? digits.substr(point + 1) : std::string_view();
  const std::size_t width = static_cast<std::size_t>(w);
  const std::size_t sign = neg ? 1 : 0;
  bool write_whole = true;
  std::size_t len = sign + whole.size() + 1 + frac.size();
  if (len > width && whole == "0" && d > 0) {
    // The 0 before the point is written only when the field has room for it.
    --len;
    write_whole = false;
  }
  if (len > width) return append_stars(out, w);
  out.append(width - len, ' ');
  if (neg) out.push_back('-');
  if (write_whole) out.append(whole);
  out.push_back('.');
  out.append(frac);
}

void append_esw(std::string& out, float v, int w, int d) {
  d = clamp_decimals(d);
  if (!std::isfinite(v)) return append_nonfinite(out, v, w);
  const bool neg = v < 0;
  const std::size_t ud = static_cast<std::size_t>(d);
  const std::size_t len = (neg ? 1 : 0) + 2 + ud + 4;
  const std::size_t width = static_cast<std::size_t>(w);
  if (len > width) return append_stars(out, w);
  out.append(width - len, ' ');
  if (neg) out.push_back('-');
  if (v == 0) {
    out.append("0.");
    out.append(ud, '0');
    out.append("E+00");
    return;
  }
  digit_buffer buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::scientific, d);
  // to_chars writes "1.235e+04", or "1e+04" when d is 0; exponents of 32-bit reals have two digits.
  const char* p = buf.data();
  out.push_back(*p++);
  out.push_back('.');
  if (d > 0) {
    ++p;  // its own point
    out.append(p, ud);
    p += ud;
  }
  out.push_back('E');
  out.append(p + 1, static_cast<std::size_t>(r.ptr - (p + 1)));
}

void append_aw(std::string& out, std::string_view s, int w) {
  if (w < 0) {
    out.append(s);
    return;
  }
  const std::size_t width = static_cast<std::size_t>(w);
  if (s.size() < width) {
    out.append(width - s.size(), ' ');
    out.append(s);
  } else {
    out.append(s.substr(0, width));
  }
}

}  // namespace records::detail
