// The 15-column free-format real, Fw.d and ESw.d against a slow reference built on the C
// library's printf, which rounds the exact binary value correctly (half to even), over a large
// sample of 32-bit reals of every magnitude and both signs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "text_records.h"

namespace records_test {
namespace {

using wlcal_test::write_bytes;

// fmt must take its precision through '*', followed by one double. The buffer holds the longest
// case used here, a 39-digit real with its decimals.
std::string printf_string(const char* fmt, int precision, double v) {
  char b[512];
  std::snprintf(b, sizeof b, fmt, precision, v);
  return b;
}

// Pads on the left to w columns. Longer text comes back uncut, so callers with a fixed width check
// for overflow first.
std::string right(const std::string& s, std::size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

// The free-format rule, step by step as it is stated.
std::string reference_free(float v) {
  // The comparison holds for -0 as well, so negative zero is expected without a sign.
  if (v == 0) return "  0.0000000E+00";
  const double a = std::fabs(static_cast<double>(v));
  const std::string sign = v < 0 ? "-" : "";
  // Rounding to seven digits comes before the choice of form, because it can carry into a new
  // digit: 0.99999994 becomes 1.000000e+00 and so counts as having one digit before the point.
  const std::string seven = printf_string("%.*e", 6, a);  // d.dddddde+XX
  const int n = std::stoi(seven.substr(seven.find('e') + 1)) + 1;
  // n is the number of digits before the point, and 7 - n decimals make seven significant digits
  // in all. For 123.456 n is 3, giving "123.4560" right-justified in 11 columns plus four blanks.
  // The # flag keeps the point when no decimals remain, as in "1234567.".
  if (n >= 0 && n <= 7) return right(sign + printf_string("%#.*f", 7 - n, a), 11) + "    ";
  return right(sign + printf_string("%.*E", 7, a), 15);
}

// The zero before the point is given up only when the field is too narrow with it: -0.12345 in
// F7.5 needs eight columns and becomes "-.12345". With d = 0 it must stay, or only a point would
// remain. What still does not fit becomes asterisks.
std::string reference_f(float v, int w, int d) {
  const double a = std::fabs(static_cast<double>(v));
  const std::string sign = v < 0 ? "-" : "";
  std::string s = printf_string("%#.*f", d, a);
  const std::size_t width = static_cast<std::size_t>(w);
  if (sign.size() + s.size() > width && s.rfind("0.", 0) == 0 && d > 0) s.erase(0, 1);
  if (sign.size() + s.size() > width) return std::string(width, '*');
  return right(sign + s, width);
}

// Two exponent digits are enough for every 32-bit real, so printf's exponent needs no reshaping.
// There is no leading zero to drop here; text that is too wide turns into asterisks at once.
std::string reference_es(float v, int w, int d) {
  const double a = std::fabs(static_cast<double>(v));
  std::string s = printf_string("%#.*E", d, a);
  if (v < 0) s.insert(s.begin(), '-');
  const std::size_t width = static_cast<std::size_t>(w);
  if (s.size() > width) return std::string(width, '*');
  return right(s, width);
}

// Random bit patterns (every exponent, both signs) and the neighbours of every power of ten.
std::vector<float> sample(std::size_t random_count) {
  std::vector<float> values;
  // The fixed seed gives the same values on every run, so a reported mismatch can be repeated.
  std::mt19937 gen(12345);
  while (values.size() < random_count) {
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(gen()));
    if (std::isfinite(v)) values.push_back(v);
  }
  for (int e = -45; e <= 38; ++e) {
    float p = static_cast<float>(std::pow(10.0, e));
    // Steps down eight floats so that the next loop covers eight below the power, the power itself
    // and eight above. For the smallest powers the steps stop at zero, which brings both 0 and -0
    // into the sample.
    for (int k = 0; k < 8; ++k) p = std::nextafter(p, 0.0f);
    for (int k = 0; k < 17; ++k, p = std::nextafter(p, INFINITY)) {
      if (!std::isfinite(p)) break;
      values.push_back(p);
      values.push_back(-p);
    }
  }
  return values;
}

// The hex form is exact, and nine significant digits are enough to identify any 32-bit real.
std::string shown(float v) {
  char b[64];
  std::snprintf(b, sizeof b, "%a (%.9g)", static_cast<double>(v), static_cast<double>(v));
  return b;
}

TEST(FormatReference, FreeRealField) {
  int failures = 0;
  for (float v : sample(400000)) {
    const std::string got = records::free_real_field(v);
    const std::string want = reference_free(v);
    // The order of the two conditions matters: failures rises only on a mismatch. The first ten
    // are printed and the rest just counted, so one broken rule does not flood the log.
    if (got != want && ++failures <= 10)
      ADD_FAILURE() << shown(v) << " [" << got << "] want [" << want << "]";
  }
  EXPECT_EQ(failures, 0);
}

TEST(FormatReference, FixedAndExponentFields) {
  struct descriptor {
    char kind;
    int w, d;
  };
  // The widths range from F7.5, where many values overflow into asterisks, to F45.2, which holds
  // even the largest real with its sign. F12.0 and E8.0 cover a point with no decimals after it.
  const descriptor descriptors[] = {{'F', 7, 5},   {'F', 10, 3}, {'F', 15, 7},  {'F', 12, 0},
                                    {'F', 20, 10}, {'F', 45, 2}, {'F', 6, 1},   {'E', 10, 3},
                                    {'E', 15, 7},  {'E', 8, 0},  {'E', 20, 12}, {'E', 9, 2}};
  const std::vector<float> values = sample(60000);
  int failures = 0;
  for (const descriptor& dsc : descriptors) {
    const std::string layout_text = std::string(dsc.kind == 'F' ? "(F" : "(ES") +
                                    std::to_string(dsc.w) + "." + std::to_string(dsc.d) + ")";
    const records::layout fmt(layout_text);
    for (float v : values) {
      const std::string got =
          records::write_fixed_to_text(static_cast<std::size_t>(dsc.w), fmt, {v});
      const std::string want =
          dsc.kind == 'F' ? reference_f(v, dsc.w, dsc.d) : reference_es(v, dsc.w, dsc.d);
      if (got != want && ++failures <= 10)
        ADD_FAILURE() << layout_text << " " << shown(v) << " [" << got << "] want [" << want << "]";
    }
  }
  EXPECT_EQ(failures, 0);
}

// Real input against strtof (correctly rounded): the values printed with 6 to 9 significant
// digits in fixed and exponent forms, and random digit strings with and without a point.
TEST(FormatReference, RealInputAgainstStrtof) {
  std::vector<std::string> texts;
  for (float v : sample(100000)) {
    char b[80];
    const double d = static_cast<double>(v);
    // The precision follows the number of texts collected so far, so it varies without drawing on
    // a random generator.
    std::snprintf(b, sizeof b, "%.*g", 6 + static_cast<int>(texts.size() % 4), d);
    texts.emplace_back(b);
    // The limits keep the fixed form to at most 12 digits before the point; zero is left out too.
    if (std::fabs(d) < 1e12 && std::fabs(d) > 1e-12) {
      std::snprintf(b, sizeof b, "%.*f", static_cast<int>(texts.size() % 14), d);
      texts.emplace_back(b);
    }
  }
  std::mt19937 gen(99);
  for (int i = 0; i < 100000; ++i) {
    std::string t;
    if (gen() % 2) t.push_back('-');
    const int n = 1 + static_cast<int>(gen() % 12);
    for (int k = 0; k < n; ++k) t.push_back(static_cast<char>('0' + gen() % 10));
    if (gen() % 2) {
      const std::size_t first = t[0] == '-' ? 1 : 0;
      // The point may land anywhere from before the first digit to after the last, but never
      // before the sign: "-12" can become "-.12", "-1.2" or "-12.".
      t.insert(t.begin() + static_cast<std::ptrdiff_t>(first + gen() % (t.size() - first + 1)),
               '.');
    }
    if (gen() % 3 == 0) {
      t.push_back('e');
      t += std::to_string(static_cast<int>(gen() % 40) - 20);
    }
    texts.push_back(t);
  }
  int failures = 0;
  for (const std::string& t : texts) {
    float got = 0;
    records::read_free_from_text(t, {&got}, "sample");
    const float want = std::strtof(t.c_str(), nullptr);
    // Bits are compared rather than values, so "-0" has to read as negative zero.
    if (std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(want) && ++failures <= 10)
      ADD_FAILURE() << t << " read as " << shown(got) << ", strtof gives " << shown(want);
  }
  EXPECT_EQ(failures, 0);
}

// Fixed-width F input with implied decimals against strtof of the digits with the exponent the
// decimals stand for.
TEST(FormatReference, ImpliedDecimalsAgainstStrtof) {
  wlcal_test::in_scratch_dir dir("common");
  std::mt19937 gen(4);
  std::vector<std::string> fields;
  std::string file;
  for (int i = 0; i < 50000; ++i) {
    std::string t;
    if (gen() % 2) t.push_back('-');
    const int n = 1 + static_cast<int>(gen() % 14);
    for (int k = 0; k < n; ++k) t.push_back(static_cast<char>('0' + gen() % 10));
    fields.push_back(t);
    // A sign and 14 digits take at most 15 columns, so padding on the left always makes the field
    // exactly 20 wide, as the layout expects.
    file += std::string(20 - t.size(), ' ') + t + "\r\n";
  }
  write_bytes("fields.txt", file);
  auto f = records::open_text("fields.txt", records::open_mode::keep_or_create);
  const records::layout fmt("(F20.3)");
  int failures = 0;
  for (const std::string& t : fields) {
    float got = 0;
    records::read_fixed(f, fmt, {&got});
    std::string scaled_text = t;
    // Digits without a point get three implied decimals, so "12345" means 12.345, the same as
    // 12345e-3. Putting the scale into the text lets strtof round once; dividing a float by 1000
    // afterwards could round twice.
    scaled_text += "e-3";
    const float want = std::strtof(scaled_text.c_str(), nullptr);
    if (std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(want) && ++failures <= 10)
      ADD_FAILURE() << t << " read as " << shown(got) << ", want " << shown(want);
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace records_test
