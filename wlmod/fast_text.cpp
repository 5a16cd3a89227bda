#include "fast_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "text_records.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace wlmod::fast {
namespace {

constexpr std::uint64_t kPow10[] = {1,      10,      100,      1000,      10000,
                                    100000, 1000000, 10000000, 100000000, 1000000000};

// m * 10^k / 2^s rounded to the nearest integer; false when exactly halfway (left to the
// library's rule for halfway values).
bool scaled_round(std::uint64_t m, int k, int s, std::uint64_t& q) {
  const std::uint64_t x = m * kPow10[k];  // m < 2^24 and k <= 7: below 2^48
  if (s == 0) {
    q = x;
    return true;
  }
  q = x >> s;
  const std::uint64_t rest = x & ((std::uint64_t{1} << s) - 1);
  const std::uint64_t half = std::uint64_t{1} << (s - 1);
  if (rest == half) return false;
  if (rest > half) ++q;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

constexpr double kExact10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// `digits` x 10^`e10` rounded to a 32-bit real, when one double operation gives it exactly: the
// operands are exact doubles, so the double result is the correctly rounded double of the exact
// value, and rounding it on to a float is correct unless it lands exactly on a midpoint between two
// floats (rounding is monotonic, so otherwise the exact value lies on the same side of every
// midpoint). False for such a midpoint, exponents beyond 10^22, and results outside the normal
// range, which the full conversion handles.
bool decimal_to_float(std::uint64_t digits, int e10, bool negative, float& out) {
  if (digits == 0) {
    out = negative ? -0.0f : 0.0f;
    return true;
  }
  if (digits >= (std::uint64_t{1} << 53) || e10 < -22 || e10 > 22) return false;
  const double d = e10 >= 0 ? static_cast<double>(digits) * kExact10[e10]
                            : static_cast<double>(digits) / kExact10[-e10];
  if (!(d >= 1.1754944e-38 && d <= 3.4028234e38)) return false;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  // A float keeps 24 of the double's 53 significant bits; a midpoint has the 29 bits below them
  // equal to 1000...0.
  if ((bits & ((std::uint64_t{1} << 29) - 1)) == (std::uint64_t{1} << 28)) return false;
  const float f = static_cast<float>(d);
  out = negative ? -f : f;
  return true;
}

// Reads the plain values of one record in order.
class plain_values {
 public:
  explicit plain_values(std::string_view rec) : p_(rec.data()), end_(rec.data() + rec.size()) {}

  // An optional '-' and digits, in range of a 32-bit integer.
  bool integer(std::int32_t& out) {
    if (!start()) return false;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const char* first = p_;
    std::int64_t v = 0;
    // Ten digits at most reach past the range without overflowing the 64-bit value.
    const char* stop = end_ - p_ > 11 ? p_ + 11 : end_;
    while (p_ != stop && is_digit(*p_)) v = v * 10 + (*p_++ - '0');
    if (p_ == first || !at_end_of_value()) return false;
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    out = static_cast<std::int32_t>(v);
    return true;
  }

  // An optional '-', digits with an optional decimal point, an optional exponent E or e.
  bool real(float& out) {
    if (!start()) return false;
    const char* first = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    // All digits, leading zeros too, go into `digits`; more than 19 of them (which could wrap
    // it) leave the value to from_chars.
    std::uint64_t digits = 0;
    const char* digits_first = p_;
    while (p_ != end_ && is_digit(*p_)) digits = digits * 10 + static_cast<unsigned>(*p_++ - '0');
    std::ptrdiff_t count = p_ - digits_first;
    int e10 = 0;
    if (p_ != end_ && *p_ == '.') {
      const char* decimals_first = ++p_;
      while (p_ != end_ && is_digit(*p_)) digits = digits * 10 + static_cast<unsigned>(*p_++ - '0');
      const std::ptrdiff_t decimals = p_ - decimals_first;
      count += decimals;
      e10 = decimals > 10000 ? -10000 : -static_cast<int>(decimals);
    }
    if (count == 0) return false;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      bool exponent_negative = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) exponent_negative = *p_++ == '-';
      const char* exponent_first = p_;
      int x = 0;
      while (p_ != end_ && is_digit(*p_)) {
        if (x < 10000) x = x * 10 + (*p_ - '0');
        ++p_;
      }
      if (p_ == exponent_first) return false;
      e10 += exponent_negative ? -x : x;
    }
    if (!at_end_of_value()) return false;
    if (count <= 19 && decimal_to_float(digits, e10, negative, out)) return true;
    // The library converts the same characters with the same call.
    const auto r = std::from_chars(first, p_, out, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == p_;
  }

  // Characters of the record not yet taken.
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

  // The first character of the next value, not taken; false at the end of the record.
  bool peek(char& c) {
    if (!start()) return false;
    c = *p_;
    return true;
  }

 private:
  // Skips to the next value; false at the end of the record.
  bool start() {
    // The driver's rows put runs of several blanks between values: eight bytes at a time first.
    if constexpr (std::endian::native == std::endian::little) {
      while (end_ - p_ >= 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, p_, sizeof w);
        w ^= 0x2020202020202020u;
        if (w != 0) {
          p_ += std::countr_zero(w) / 8;
          break;
        }
        p_ += 8;
      }
    }
    while (p_ != end_ && is_blank(*p_)) ++p_;
    return p_ != end_;
  }
  bool at_end_of_value() const { return p_ == end_ || is_blank(*p_); }

  const char* p_;
  const char* end_;
};

// ---- Rows in the columns the driver writes them ------------------------------------------------
//
// The driver writes each row as two 12-column integers and three 15-column reals, the reals in
// one of two forms: "   45.26832    " (seven digits and a point, four blanks) or
// "  3.7316553E-02". Rows in exactly these columns are read field by field without searching
// for the values; anything else is read value by value as above. Either way a value is read as
// the exact decimal its characters spell, so both give the same result.

std::uint64_t load8(const char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Eight digit characters, the first in the lowest byte (as loaded on a little-endian machine).
bool eight_digits(std::uint64_t w) {
  return (((w + 0x4646464646464646u) | (w - 0x3030303030303030u)) & 0x8080808080808080u) == 0;
}
std::uint64_t eight_digit_value(std::uint64_t w) {
  w -= 0x3030303030303030u;
  w = (w * 10 + (w >> 8)) & 0x00ff00ff00ff00ffu;
  w = (w * 100 + (w >> 16)) & 0x0000ffff0000ffffu;
  return (w * 10000 + (w >> 32)) & 0xffffffffu;
}

bool digit_at(const char* f, int i) { return is_digit(f[i]); }

// A 12-column integer field: blanks, an optional '-' and digits to its end (at most eleven
// characters, as the driver writes any 32-bit integer, so the first column is a blank).
bool integer_field(const char* f, std::int32_t& out) {
  // A value of at most eight characters (any Date or Month) is read from the last eight columns
  // at once: the blanks before it become '0's, and so does a '-'.
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t head = 0;
    std::memcpy(&head, f, sizeof head);
    const std::uint64_t w = load8(f + 4);
    const std::uint64_t marks = w ^ 0x2020202020202020u;
    if (head == 0x20202020u && marks != 0) {
      const int b = std::countr_zero(marks) / 8;  // blanks before the value
      const std::uint64_t blanks = (std::uint64_t{1} << (8 * b)) - 1;
      std::uint64_t u = (w & ~blanks) | (0x3030303030303030u & blanks);
      const std::uint64_t first = std::uint64_t{0xff} << (8 * b);
      const bool negative = ((u & first) >> (8 * b)) == '-';
      if (negative) u = (u & ~first) | (std::uint64_t{'0'} << (8 * b));
      if (eight_digits(u) && (!negative || b < 7)) {
        const auto v = static_cast<std::int32_t>(eight_digit_value(u));
        out = negative ? -v : v;
        return true;
      }
    }
  }
  int i = 11;
  std::int64_t v = 0;
  std::int64_t scale = 1;
  while (i > 0 && is_digit(f[i])) {
    v += (f[i] - '0') * scale;
    scale *= 10;
    --i;
  }
  if (i == 11) return false;  // no digit at the end
  if (f[i] == '-') {
    v = -v;
    --i;
  }
  for (; i >= 0; --i) {
    if (f[i] != ' ') return false;
  }
  if (v > INT32_MAX || v < INT32_MIN) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

// A 15-column real field in one of the driver's two forms.
bool real_field(const char* f, float& out) {
  // Zero, the most common field of the Precip and Rec columns (dry days, wells not pumped).
  static constexpr char kZero[] = "  0.0000000E+00";
  if (load8(f) == load8(kZero) && load8(f + 7) == load8(kZero + 7)) {
    out = 0.0f;
    return true;
  }
  if (f[0] != ' ') return false;
  std::uint64_t digits = 0;
  int e10 = 0;
  bool negative = false;
  if (f[11] == 'E') {
    // " d.dddddddE+dd" behind one more blank or a '-'.
    if ((f[1] != ' ' && f[1] != '-') || !digit_at(f, 2) || f[3] != '.' ||
        (f[12] != '+' && f[12] != '-') || !digit_at(f, 13) || !digit_at(f, 14))
      return false;
    // The first digit takes the point's place: eight digits in a row.
    const std::uint64_t w =
        (load8(f + 3) & ~std::uint64_t{0xff}) | static_cast<unsigned char>(f[2]);
    if (!eight_digits(w)) return false;
    digits = eight_digit_value(w);
    const int x = (f[13] - '0') * 10 + (f[14] - '0');
    e10 = (f[12] == '-' ? -x : x) - 7;
    negative = f[1] == '-';
  } else {
    // Seven digits and one point in columns 4 to 11 (or "d." and seven digits from column 3),
    // then four blanks.
    if (load8(f + 7) >> 32 != 0x20202020u) return false;
    const std::uint64_t w = load8(f + 3);
    const std::uint64_t dots = w ^ 0x2e2e2e2e2e2e2e2eu;
    const std::uint64_t zero_bytes = (dots - 0x0101010101010101u) & ~dots & 0x8080808080808080u;
    if (zero_bytes == 0) return false;
    const int p = std::countr_zero(zero_bytes) / 8;  // the first point's byte
    // The seven other bytes, moved up one byte, with '0' (or the digit before the point) first.
    const std::uint64_t low = w & ((std::uint64_t{1} << (8 * p)) - 1);
    const std::uint64_t high = p == 7 ? 0 : (w >> (8 * (p + 1))) << (8 * p);
    std::uint64_t seven = ((low | high) << 8);
    if (p == 0) {
      // "d.ddddddd": the digit before the point stands first.
      if (!digit_at(f, 2) || (f[1] != ' ' && f[1] != '-')) return false;
      seven |= static_cast<unsigned char>(f[2]);
      negative = f[1] == '-';
      e10 = -7;
    } else {
      if (f[1] != ' ' || (f[2] != ' ' && f[2] != '-')) return false;
      seven |= '0';
      negative = f[2] == '-';
      e10 = p - 7;
    }
    if (!eight_digits(seven)) return false;
    digits = eight_digit_value(seven);
  }
  return decimal_to_float(digits, e10, negative, out);
}

}  // namespace

bool read_row_in_columns(std::string_view record, std::int32_t& Date, std::int32_t& Month,
                         float& Precip, float& Rec, float& level) {
  if constexpr (std::endian::native != std::endian::little) return false;
  // The last field must end the record or be followed by a blank.
  if (record.size() < 69 || (record.size() > 69 && !is_blank(record[69]))) return false;
  const char* r = record.data();
  return integer_field(r, Date) && integer_field(r + 12, Month) && real_field(r + 24, Precip) &&
         real_field(r + 39, Rec) && real_field(r + 54, level);
}

bool read_row_in_columns(std::string_view record, const char* before, std::int32_t& Date,
                         std::int32_t& Month, float& Precip, float& Rec, float& level) {
  if constexpr (std::endian::native != std::endian::little) return false;
  if (record.size() < 69 || (record.size() > 69 && !is_blank(record[69]))) return false;
  const char* r = record.data();
  const bool next_date = Date >= 0 && Date < INT32_MAX && load8(r) == load8(before) &&
                         std::memcmp(r + 8, before + 8, 3) == 0 && before[11] >= '0' &&
                         before[11] <= '8' && r[11] == before[11] + 1;
  const bool same_month =
      load8(r + 12) == load8(before + 12) && std::memcmp(r + 20, before + 20, 4) == 0;
  if (next_date) {
    ++Date;
  } else if (!integer_field(r, Date)) {
    return false;
  }
  return (same_month || integer_field(r + 12, Month)) && real_field(r + 24, Precip) &&
         real_field(r + 39, Rec) && real_field(r + 54, level);
}

bool read_pair_in_columns(std::string_view record, std::int32_t& a, std::int32_t& b) {
  if (record.size() < 24 || (record.size() > 24 && !is_blank(record[24]))) return false;
  return integer_field(record.data(), a) && integer_field(record.data() + 12, b);
}

namespace {

// The eight decimal digits of q (below 10^8, leading zeros included) as characters, the first in
// the lowest byte, found by multiplications that split every part of the number at once: two
// halves of four digits, four pairs, digits.
std::uint64_t eight_digit_chars(std::uint64_t q) {
  std::uint64_t w = (q / 10000) | ((q % 10000) << 32);
  const std::uint64_t hundreds = ((w * 5243) >> 19) & 0x0000007f0000007fu;
  w = hundreds | ((w - hundreds * 100) << 16);
  const std::uint64_t tens = ((w * 103) >> 10) & 0x000f000f000f000fu;
  w = tens | ((w - tens * 10) << 8);
  return w + 0x3030303030303030u;
}

void store8(char* to, std::uint64_t chars) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(to, &chars, sizeof chars);
  } else {
    for (int i = 0; i < 8; ++i) to[i] = static_cast<char>(chars >> (8 * i));
  }
}

// The fixed form: 0.1 <= |v| < 10^7 (as a float), seven significant digits.
bool fixed_form_field(float v, std::uint32_t bits, char* field) {
  // |v| = m * 2^-s exactly; from 0.1 up to 10^7 the value is normal and s lies in 0..27.
  const std::uint64_t m = (bits & 0x7fffffu) | 0x800000u;
  const int s = 150 - static_cast<int>((bits >> 23) & 0xffu);
  const std::uint64_t whole = m >> s;
  int n = 0;  // digits before the point (0 below 1)
  while (n < 8 && whole >= kPow10[n]) ++n;
  // Seven significant digits: 7 - n decimals; a carry to 10^7 moves the point one place.
  int k = 7 - n;
  std::uint64_t q = 0;
  if (!scaled_round(m, k, s, q)) return false;
  if (q == kPow10[7]) {
    if (k == 0) return false;  // rounds to 10^7: exponent form
    --k;
    if (!scaled_round(m, k, s, q)) return false;
  }
  (void)v;
  // q has exactly seven digits (from 10^6 up to below 10^7): n of them before the point, or
  // "0." and all seven when n is 0, right-aligned in 11 columns, then 4 blanks.
  n = 7 - k;
  const std::uint64_t digits = eight_digit_chars(q) >> 8;  // the leading '0' dropped
  // The point after the first n digits: eight characters for columns 4 to 11.
  const std::uint64_t before = (std::uint64_t{1} << (8 * n)) - 1;
  const std::uint64_t text =
      (digits & before) | (std::uint64_t{'.'} << (8 * n)) | ((digits & ~before) << 8);
  std::memset(field, ' ', 15);
  store8(field + 3, text);
  if (n == 0) field[2] = '0';
  if (bits >> 31) field[n == 0 ? 1 : 2] = '-';
  return true;
}

#ifdef __SIZEOF_INT128__
using u128 = unsigned __int128;

// 10^0 to 10^38, looked up (a loop of multiplications would run for every value).
struct powers_of_ten {
  u128 p[39] = {};
  constexpr powers_of_ten() {
    p[0] = 1;
    for (int i = 1; i < 39; ++i) p[i] = p[i - 1] * 10;
  }
};
constexpr powers_of_ten kPow10Wide;

u128 pow10_128(int k) { return kPow10Wide.p[k]; }

// 10^0 to 10^12 (m * 10^12 stays below 2^64).
constexpr std::uint64_t kPow10Narrow[] = {
    1,        10,        100,        1000,        10000,        100000,       1000000,
    10000000, 100000000, 1000000000, 10000000000, 100000000000, 1000000000000};

// The doubles nearest 10^-20 to 10^26, the powers of ten the exponent form's first digit can
// stand for.
constexpr int kPow10DoubleFirst = -20;
constexpr double kPow10Double[] = {
    1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,
    1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,
    1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,
    1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26};

// The exponent form: eight significant digits, "  d.dddddddE-XX" (one blank less for a '-'),
// for normal values from 10^-20 up to below 10^26 outside the fixed form's range.
bool exponent_form_field(std::uint32_t bits, char* field) {
  const int biased = static_cast<int>((bits >> 23) & 0xffu);
  // 2^-66 is below 10^-19.8 and 2^86 below 10^26: the powers of ten and products below fit.
  if (biased < 127 - 66 || biased > 127 + 85) return false;
  const std::uint64_t m64 = (bits & 0x7fffffu) | 0x800000u;
  const u128 m = m64;
  const int e2 = biased - 150;  // |v| = m * 2^e2
  // The decimal exponent x of the first digit: floor(log2 |v|) * log10(2) gives x or x - 1, and
  // the value's comparison with the double nearest 10^(x + 1) tells which (the loop below checks
  // the digits it gets and moves x if a comparison ever misled it).
  int x = ((biased - 127) * 78913) >> 18;
  {
    float a = 0.0f;
    std::memcpy(&a, &bits, sizeof a);
    x += std::fabs(static_cast<double>(a)) >= kPow10Double[x + 1 - kPow10DoubleFirst] ? 1 : 0;
  }
  for (int tries = 0; tries < 3; ++tries) {
    // q = |v| * 10^(7 - x), rounded to the nearest integer; exactly halfway is left to the
    // library's rule.
    const int k = 7 - x;
    u128 q = 0;
    if (k >= 0 && k <= 12 && e2 < 0 && e2 > -64) {
      // The small values of the periods: m * 10^k below 2^24 * 10^12 < 2^64, in 64 bits.
      std::uint64_t q64 = 0;
      const std::uint64_t num = m64 * kPow10Narrow[k];
      const int s = -e2;
      q64 = num >> s;
      const std::uint64_t rest = num & ((std::uint64_t{1} << s) - 1);
      const std::uint64_t half = std::uint64_t{1} << (s - 1);
      if (rest == half) return false;
      q = q64 + (rest > half ? 1 : 0);
    } else if (k >= 0 && e2 < 0) {
      const u128 num = m * pow10_128(k);  // k <= 27: below 2^24 * 10^27 < 2^114
      const int s = -e2;                  // at most 88
      q = num >> s;
      const u128 rest = num - (q << s);
      const u128 half = static_cast<u128>(1) << (s - 1);
      if (rest == half) return false;
      if (rest > half) ++q;
    } else if (k >= 0) {
      q = (m * pow10_128(k)) << e2;  // exact: here |v| < 10^8, so e2 <= 3
    } else if (e2 >= 0) {
      const u128 num = m << e2;  // below 2^110
      const u128 den = pow10_128(-k);
      q = num / den;
      const u128 rest = num - q * den;
      if (2 * rest == den) return false;
      if (2 * rest > den) ++q;
    } else {
      return false;
    }
    if (q >= kPow10[8]) {
      ++x;
    } else if (q < kPow10[7]) {
      --x;
    } else {
      const std::uint64_t chars = eight_digit_chars(static_cast<std::uint64_t>(q));
      field[0] = field[1] = ' ';
      if (bits >> 31) field[1] = '-';
      field[2] = static_cast<char>(chars & 0xff);
      // The point takes the first digit's byte: ".ddddddd" in columns 4 to 11.
      store8(field + 3, (chars & ~std::uint64_t{0xff}) | '.');
      field[11] = 'E';
      field[12] = x < 0 ? '-' : '+';
      const int a = x < 0 ? -x : x;
      field[13] = static_cast<char>('0' + a / 10);
      field[14] = static_cast<char>('0' + a % 10);
      return true;
    }
  }
  return false;
}
#else
bool exponent_form_field(std::uint32_t, char*) { return false; }
#endif

}  // namespace

bool free_real_field(float v, char* field) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  const float a = std::fabs(v);
  if (a >= 0.1f && a < 1.0e7f) return fixed_form_field(v, bits, field);
  if (a == 0.0f) {
    std::memcpy(field, "  0.0000000E+00", 15);
    return true;
  }
  // Values just below 0.1 may round to the fixed form's 0.1000000: left to the library.
  if (!(a < 0.0999999f || a >= 1.0e7f)) return false;  // also NaN
  return exponent_form_field(bits, field);
}

bool records_of::peek_fixed(std::size_t length, std::string_view& record) const {
  if (rest_.size() < length + 2 || rest_[length] != '\r' || rest_[length + 1] != '\n') return false;
  record = rest_.substr(0, length);
  return true;
}

bool records_of::next(std::string_view& record) {
  if (rest_.empty()) return false;
  const std::size_t nl = rest_.find('\n');
  std::size_t len = nl == std::string_view::npos ? rest_.size() : nl;
  record = rest_.substr(0, len);
  rest_.remove_prefix(nl == std::string_view::npos ? rest_.size() : nl + 1);
  if (nl != std::string_view::npos && len > 0 && record[len - 1] == '\r') record.remove_suffix(1);
  return true;
}

bool read_row(std::string_view record, std::int32_t& Date, std::int32_t& Month, float& Precip,
              float& Rec, float& level) {
  if (read_row_in_columns(record, Date, Month, Precip, Rec, level)) return true;
  plain_values v(record);
  return v.integer(Date) && v.integer(Month) && v.real(Precip) && v.real(Rec) && v.real(level);
}

bool read_pair(std::string_view record, std::int32_t& a, std::int32_t& b) {
  if (read_pair_in_columns(record, a, b)) return true;
  plain_values v(record);
  return v.integer(a) && v.integer(b);
}

bool read_count(std::string_view record, std::int32_t& n, bool need_second) {
  plain_values v(record);
  if (!v.integer(n)) return false;
  if (!need_second) return true;
  // A second value on this record that is not quoted (a quoted one may run on), and neither a
  // null value nor a slash (after which the text would come from a later record or not at all).
  char c = 0;
  return v.peek(c) && c != '\'' && c != '"' && c != ',' && c != '/';
}

namespace {

// A plain word starting at `p` (at a nonblank of the record): its characters up to the next blank,
// tab or the record's end, none of them a comma, slash, quote, asterisk or carriage return (the
// first three end or open a value of their own, an asterisk may make a repeat count). Null when
// the word is not plain or longer than `limit`; else the character after it.
const char* plain_word(const char* p, const char* end, std::size_t limit) {
  const char* first = p;
  for (; p != end && !is_blank(*p); ++p) {
    const char c = *p;
    if (c == ',' || c == '/' || c == '\'' || c == '"' || c == '*' || c == '\r') return nullptr;
  }
  return static_cast<std::size_t>(p - first) <= limit ? p : nullptr;
}

const char* skip_blanks(const char* p, const char* end) {
  while (p != end && is_blank(*p)) ++p;
  return p;
}

}  // namespace

bool read_two_words(std::string_view bytes, std::size_t length, std::string& first,
                    std::string& second) {
  records_of recs(bytes);
  std::string_view rec;
  std::string* word[] = {&first, &second};
  std::size_t taken = 0;
  // Values run on over record ends, and a record of blanks holds none.
  while (taken < 2 && recs.next(rec)) {
    const char* p = rec.data();
    const char* const end = p + rec.size();
    while (taken < 2 && (p = skip_blanks(p, end)) != end) {
      const char* after = plain_word(p, end, length);
      if (!after) return false;
      word[taken]->assign(p, static_cast<std::size_t>(after - p));
      word[taken]->resize(length, ' ');
      ++taken;
      p = after;
    }
  }
  return taken == 2;
}

bool read_count_after(std::string_view bytes, int skip, int more, std::int32_t& n) {
  records_of recs(bytes);
  std::string_view rec;
  for (int i = 0; i < skip; ++i)
    if (!recs.next(rec)) return false;
  if (!recs.next(rec)) return false;
  plain_values v(rec);
  if (!v.integer(n)) return false;
  const char* p = rec.data() + (rec.size() - v.left());
  const char* const end = rec.data() + rec.size();
  for (int i = 0; i < more; ++i) {
    p = skip_blanks(p, end);
    if (p == end) return false;
    // A text value of any length up to the limit on a value is read (and cut to its target).
    p = plain_word(p, end, records::kValueLimit);
    if (!p) return false;
  }
  return true;
}

bool read_first_reals(records_of& recs, std::int32_t n, float* out) {
  std::string_view rec;
  for (std::int32_t i = 0; i < n; ++i) {
    if (!recs.next(rec)) return false;
    plain_values v(rec);
    if (!v.real(out[i])) return false;
  }
  return true;
}

file_bytes::file_bytes(std::string_view built, bool exact, std::size_t head) {
  const std::string path = exact ? platform::os_path(built) : platform::resolve(built);
#ifndef _WIN32
  // Not blocking: a FIFO or device of that name is opened at once and then refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const auto whole = static_cast<std::size_t>(st.st_size);
    // Below this size reading costs less than mapping and unmapping (as the record library does).
    constexpr std::size_t kMapFrom = 64 * 1024;
    if (whole >= kMapFrom && head >= whole) {
      // Every page of the file is read: mapped all at once rather than a fault at a time.
#ifdef MAP_POPULATE
      constexpr int kFlags = MAP_PRIVATE | MAP_POPULATE;
#else
      constexpr int kFlags = MAP_PRIVATE;
#endif
      void* p = ::mmap(nullptr, whole, PROT_READ, kFlags, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const char*>(p);
        size_ = whole;
        mapped_ = ok_ = true;
      }
    } else {
      copy_.resize(std::min(whole, head));
      std::size_t n = 0;
      ssize_t got = 0;
      while (n < copy_.size() && (got = ::read(fd, copy_.data() + n, copy_.size() - n)) > 0)
        n += static_cast<std::size_t>(got);
      copy_.resize(n);
      ok_ = got >= 0;
      data_ = copy_.data();
      size_ = copy_.size();
    }
  }
  ::close(fd);
#else
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  char chunk[1 << 16];
  std::size_t n = 0;
  while (copy_.size() < head &&
         (n = std::fread(chunk, 1, std::min(sizeof chunk, head - copy_.size()), f)) > 0)
    copy_.append(chunk, n);
  ok_ = std::ferror(f) == 0;
  std::fclose(f);
  data_ = copy_.data();
  size_ = copy_.size();
#endif
}

file_bytes::~file_bytes() {
#ifndef _WIN32
  if (mapped_) ::munmap(const_cast<char*>(data_), size_);
#endif
}

}  // namespace wlmod::fast
