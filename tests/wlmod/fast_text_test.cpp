// The quick paths of the model's bulk records against the record library: wherever a quick path
// takes a value or a record, its result must be the library's, byte for byte and bit for bit.
#include "fast_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "text_records.h"

namespace {

std::string quick_field(float v) {
  char field[15];
  return wlmod::fast::free_real_field(v, field) ? std::string(field, sizeof field) : "(declined)";
}

float from_bits(std::uint32_t b) {
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

TEST(quick_real_field, examples) {
  struct row {
    float v;
    const char* field;
  };
  const row table[] = {
      {45.23f, "   45.23000    "},
      {1.5f, "   1.500000    "},
      {0.15f, "  0.1500000    "},
      {-1.5f, "  -1.500000    "},
      {-123.456f, "  -123.4560    "},
      {1234567.0f, "   1234567.    "},
      {0.1f, "  0.1000000    "},
      {9999999.0f, "   9999999.    "},
      {std::nextafter(10.0f, 0.0f), "   9.999999    "},
      {0.05f, "  5.0000001E-02"},
      {-0.012f, " -1.2000000E-02"},
      {9.9999998e-3f, "  9.9999998E-03"},
      {1.0e7f, "  1.0000000E+07"},
      {-1.0e7f, " -1.0000000E+07"},
      {0x1p70f, "  1.1805916E+21"},
      {1.5e-19f, "  1.5000000E-19"},
      {0.0f, "  0.0000000E+00"},
      {-0.0f, "  0.0000000E+00"},
      // Just below 0.1 the seven-digit rounding may give the fixed form's 0.1000000.
      {0.09999995f, "(declined)"},
      {1.0e-30f, "(declined)"},
      {3.0e30f, "(declined)"},
      {NAN, "(declined)"},
      {INFINITY, "(declined)"},
      // 100000.25 lies halfway between 100000.2 and 100000.3: the library's rule decides.
      {100000.25f, "(declined)"},
  };
  for (const row& r : table) EXPECT_EQ(quick_field(r.v), r.field) << "value " << r.v;
}

// Every value the quick path takes, over a large random sample of every magnitude and sign and
// the neighbourhoods of each power of ten, lays out as the library's field.
TEST(quick_real_field, equals_the_library_field) {
  std::mt19937 gen(15);
  auto check = [](float v) {
    char field[15];
    if (!wlmod::fast::free_real_field(v, field)) return;
    ASSERT_EQ(std::string(field, sizeof field), records::free_real_field(v))
        << "value " << v << " (" << std::hexfloat << v << ")";
  };
  for (int i = 0; i < 400000; ++i) check(from_bits(static_cast<std::uint32_t>(gen())));
  // Biased exponents 122..151 cover 0.0156 up to 1.7e7 (the fixed form and its edges), 55..219
  // 10^-21 up to 10^28 (the exponent form's range and beyond), both signs.
  for (int i = 0; i < 400000; ++i) {
    const std::uint32_t e = 122 + static_cast<std::uint32_t>(gen() % 30);
    check(from_bits((gen() & 0x807fffffu) | (e << 23)));
  }
  for (int i = 0; i < 400000; ++i) {
    const std::uint32_t e = 55 + static_cast<std::uint32_t>(gen() % 165);
    check(from_bits((gen() & 0x807fffffu) | (e << 23)));
  }
  for (float p = 1.0e-20f; p < 2.0e27f; p *= 10.0f) {
    for (const float base : {p, 0.99999997f * p, 0.9999999f * p, 0.5f * p}) {
      float v = base;
      for (int i = 0; i < 2000; ++i) v = std::nextafter(v, 0.0f);
      for (int i = 0; i < 4000; ++i, v = std::nextafter(v, INFINITY)) {
        check(v);
        check(-v);
      }
    }
  }
}

TEST(quick_real_field, takes_the_values_of_a_model_run) {
  // Levels and sums of realistic size, in the fixed form and in the exponent form (small period
  // values), are taken, apart from the few exactly halfway values.
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> level(0.1f, 5000.0f);
  std::uniform_real_distribution<float> small(1.0e-5f, 0.09f);
  for (auto* values : {&level, &small}) {
    int declined = 0;
    for (int i = 0; i < 10000; ++i) {
      char field[15];
      declined += wlmod::fast::free_real_field((*values)(gen), field) ? 0 : 1;
    }
    EXPECT_LT(declined, 100) << declined << " of 10000";
  }
}

// Records the quick readers take give read_free's values; the others are declined.
TEST(quick_rows, equal_read_free_or_decline) {
  struct row {
    const char* record;
    bool taken;
  };
  const row table[] = {
      {"         101           7  0.0000000E+00  0.2500000       10.00000    ", true},
      {"101 7 1.5 .25 10.", true},
      {"\t101\t-7\t1e3\t2.5E-2\t-0.5 extra values are ignored", true},
      {"101 7 1.5 0.25", false},             // a row continued on the next record
      {"101, 7, 1.5, 0.25, 10", false},      // commas
      {"101 7 1.5D0 0.25 10", false},        // D exponent
      {"+101 7 1.5 0.25 10", false},         // plus sign
      {"101 7 2*1.5 10", false},             // repeat count
      {"101 7 1.5 0.25 10/", false},         // slash
      {"101 7 x 0.25 10", false},            // not a number
      {"101 7 1.5e 0.25 10", false},         // exponent without digits
      {"99999999999 7 1.5 0.25 10", false},  // integer out of range
      {"101 7 1e39 0.25 10", false},         // real out of range
      {"", false},
  };
  for (const row& r : table) {
    std::int32_t d = 0, m = 0;
    float p = 0, rc = 0, l = 0;
    const bool taken = wlmod::fast::read_row(r.record, d, m, p, rc, l);
    EXPECT_EQ(taken, r.taken) << r.record;
    if (!taken) continue;
    std::int32_t d2 = 0, m2 = 0;
    float p2 = 0, rc2 = 0, l2 = 0;
    records::read_free_from_text(r.record, {&d2, &m2, &p2, &rc2, &l2}, "row");
    EXPECT_EQ(d, d2);
    EXPECT_EQ(m, m2);
    EXPECT_EQ(p, p2);
    EXPECT_EQ(rc, rc2);
    EXPECT_EQ(l, l2);
  }
}

// Rows of the driver's 69 columns, and rows that look like them but hold something else there
// (read value by value then): every one is read as read_free reads it.
TEST(quick_rows, rows_in_the_driver_columns_and_near_them) {
  const char* const table[] = {
      "       40000           1   5.377708      3.7316553E-02   45.26832    ",
      "      -40000         -12  -5.377708     -3.7316553E-02  -45.26832    ",
      "           0           0  0.0000000E+00 -0.0000000E+00   1234567.    ",
      "       40000           1  0.1234567     -0.1234567       9.999999    ",
      "       40000           1  9.9999994E+37  1.1754944E-38   45.26832    ",  // beyond 10^22
      "       40000           1  3.7316553e-02  1.5D+00         45.26832    ",  // e, D
      "       40000           1   12345678.     .25             45.26832    ",  // eight digits
      "       40000           1   5.37\t708     3.7316553E-02   45.26832    ",  // a tab
      "     1     2           1   5.377708      3.7316553E-02   45.26832    ",  // two integers
      "       40000           1   5.377708      3.7316553E-02  4.5268321E+01 9",
      "       40000           1   5.377708      3.7316553E-02  4.5268321E+01x",
      "       40000           1   5.377708      3.7316553E-02  4.5268321E+0",
  };
  for (const std::string record : table) {
    std::int32_t d = 0, m = 0;
    float p = 0, rc = 0, l = 0;
    const bool taken = wlmod::fast::read_row(record, d, m, p, rc, l);
    std::int32_t d2 = 0, m2 = 0;
    float p2 = 0, rc2 = 0, l2 = 0;
    bool library_reads = true;
    try {
      records::read_free_from_text(record, {&d2, &m2, &p2, &rc2, &l2}, "row");
    } catch (const records::stop_error&) {
      library_reads = false;
    }
    if (!taken) {
      // Declined only where the row is not plain (a D exponent, a letter after a value) or ends
      // early.
      EXPECT_TRUE(record.find_first_of("Dx") != std::string::npos || !library_reads ||
                  record.size() < 69)
          << record;
      continue;
    }
    ASSERT_TRUE(library_reads) << record;
    EXPECT_EQ(d, d2) << record;
    EXPECT_EQ(m, m2) << record;
    EXPECT_EQ(std::memcmp(&p, &p2, 4), 0) << record;
    EXPECT_EQ(std::memcmp(&rc, &rc2, 4), 0) << record;
    EXPECT_EQ(std::memcmp(&l, &l2, 4), 0) << record;
  }
}

// Rows as the driver writes them, with reals of every magnitude: all taken, all read_free's.
TEST(quick_rows, take_every_row_the_driver_writes) {
  std::mt19937 gen(11);
  for (int i = 0; i < 20000; ++i) {
    float reals[3];
    for (float& v : reals) {
      do {
        v = from_bits(static_cast<std::uint32_t>(gen()));
      } while (!std::isfinite(v));
    }
    const std::int32_t date = static_cast<std::int32_t>(gen());
    const std::int32_t month = static_cast<std::int32_t>(gen() % 13);
    const std::string rec = records::free_real_field(reals[0]) +
                            records::free_real_field(reals[1]) + records::free_real_field(reals[2]);
    char ints[32];
    std::snprintf(ints, sizeof ints, "%12d%12d", date, month);
    const std::string record = ints + rec;
    std::int32_t d = 0, m = 0;
    float p = 0, rc = 0, l = 0;
    ASSERT_TRUE(wlmod::fast::read_row(record, d, m, p, rc, l)) << record;
    std::int32_t d2 = 0, m2 = 0;
    float p2 = 0, rc2 = 0, l2 = 0;
    records::read_free_from_text(record, {&d2, &m2, &p2, &rc2, &l2}, "row");
    ASSERT_EQ(d, d2);
    ASSERT_EQ(m, m2);
    ASSERT_EQ(std::memcmp(&p, &p2, 4), 0) << record;
    ASSERT_EQ(std::memcmp(&rc, &rc2, 4), 0) << record;
    ASSERT_EQ(std::memcmp(&l, &l2, 4), 0) << record;
  }
}

// A row read after another in the driver's columns takes the row before's Month when its Month
// field repeats that row's character for character, and the row before's Date plus one when its
// Date field differs only in a last digit one higher; either way it reads as it reads alone.
TEST(quick_rows, a_row_after_another_reads_as_it_reads_alone) {
  const char* kReals = "   45.26832      0.0000000E+00  3.7316553E-02";
  const auto row = [&](const char* date_month, const char* reals = nullptr) {
    return std::string(date_month) + (reals ? reals : kReals);
  };
  struct pair {
    std::string before, record;
  };
  const std::string base = row("       44927   123456789");
  const pair table[] = {
      {base, row("       44928   123456789")},  // the next Date, the same Month field
      {base, row("       44928   123456780")},  // the Month differs in its last four columns
      {base, row("       44928   923456789")},  // and in its first eight
      {base, row("       44928          17")},
      {base, row("       44927   123456789")},                             // the same Date
      {base, row("       44929   123456789")},                             // two days on
      {base, row("       45927   123456789")},                             // another digit higher
      {row("       44929           1"), row("       44930           1")},  // a carry
      {row("          -5           1"), row("          -4           1")},
      {row("          -5           1"), row("          -6           1")},  // a digit higher
      {row("  2147483646           1"), row("  2147483647           1")},
      {row("  2147483647           1"), row("  2147483648           1")},  // out of range
      {base, row("       44928   123456789", "   45.26832      0.0000000E+00  3.7316553E-0x")},
      {base, row("       4492x   123456789")},
  };
  for (const pair& p : table) {
    SCOPED_TRACE(p.before + " then " + p.record);
    struct fields {
      std::int32_t date = 0, month = 0;
      float precip = 0, rec = 0, level = 0;
    };
    fields alone, after;  // `after` holds the row before's values when the record is read
    ASSERT_TRUE(wlmod::fast::read_row_in_columns(p.before, after.date, after.month, after.precip,
                                                 after.rec, after.level));
    const bool alone_read = wlmod::fast::read_row_in_columns(p.record, alone.date, alone.month,
                                                             alone.precip, alone.rec, alone.level);
    const bool after_read = wlmod::fast::read_row_in_columns(
        p.record, p.before.data(), after.date, after.month, after.precip, after.rec, after.level);
    ASSERT_EQ(after_read, alone_read);
    if (!alone_read) continue;
    EXPECT_EQ(after.date, alone.date);
    EXPECT_EQ(after.month, alone.month);
    EXPECT_EQ(std::memcmp(&alone.precip, &after.precip, 4), 0);
    EXPECT_EQ(std::memcmp(&alone.rec, &after.rec, 4), 0);
    EXPECT_EQ(std::memcmp(&alone.level, &after.level, 4), 0);
  }
}

// Reals written in every plain decimal form: digit counts up to 25, leading zeros, the point
// anywhere, exponents that leave the float range. A value the library reads is read the same;
// one the library refuses is declined.
TEST(quick_rows, read_every_plain_decimal_as_read_free) {
  std::mt19937 gen(5);
  for (int i = 0; i < 100000; ++i) {
    std::string v = (gen() % 2) ? "-" : "";
    const int ndigits = 1 + static_cast<int>(gen() % 25);
    const int point = static_cast<int>(gen() % static_cast<unsigned>(ndigits + 2)) - 1;
    for (int k = 0; k < ndigits; ++k) {
      if (k == point) v += '.';
      v += static_cast<char>('0' + (k < static_cast<int>(gen() % 4) ? 0 : gen() % 10));
    }
    if (point == ndigits) v += '.';
    if (gen() % 2) {
      v.push_back((gen() % 2) ? 'E' : 'e');
      v.append(std::to_string(static_cast<int>(gen() % 101) - 50));
    }
    const std::string record = "1 1 " + v + " 0 0";
    std::int32_t d = 0, m = 0;
    float p = 0, rc = 0, l = 0;
    const bool taken = wlmod::fast::read_row(record, d, m, p, rc, l);
    float p2 = 0;
    std::int32_t d2 = 0, m2 = 0;
    bool library_reads = true;
    try {
      records::read_free_from_text(record, {&d2, &m2, &p2}, "row");
    } catch (const records::stop_error&) {
      library_reads = false;
    }
    if (!library_reads) {
      ASSERT_FALSE(taken) << v;
    } else if (taken) {
      ASSERT_EQ(std::memcmp(&p, &p2, 4), 0) << v << ": " << p << " against " << p2;
    }
  }
}

TEST(quick_counts, take_only_records_read_free_reads_alone) {
  struct row {
    const char* record;
    bool need_second;
    bool taken;
  };
  const row table[] = {
      {"        3650         120", true, true},
      {"3650 anything", true, true},
      {"3650", true, false},  // the text would come from the next record
      {"3650 'quoted'", true, false},
      {"3650 ,120", true, false},
      {"3650 /", true, false},
      {"3650", false, true},
      {"3650,120", true, false},
      {"", false, false},
  };
  for (const row& r : table) {
    std::int32_t n = 0;
    EXPECT_EQ(wlmod::fast::read_count(r.record, n, r.need_second), r.taken) << r.record;
    if (r.taken) {
      EXPECT_EQ(n, 3650);
    }
  }
}

TEST(quick_records, split_as_the_library_splits) {
  wlmod::fast::records_of recs("a\r\nb\n\r\nc\rd\r\ne");
  std::string_view r;
  std::vector<std::string> got;
  while (recs.next(r)) got.emplace_back(r);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "", "c\rd", "e"}));
}

// A record of a known length is seen without being taken, and only when CR LF follows it.
TEST(quick_records, a_record_of_known_length_is_seen_before_it_is_taken) {
  wlmod::fast::records_of recs("abc\r\nab\r\nabc\n");
  std::string_view r;
  ASSERT_TRUE(recs.peek_fixed(3, r));
  EXPECT_EQ(r, "abc");
  recs.skip_fixed(3);
  EXPECT_FALSE(recs.peek_fixed(3, r));  // "ab"
  ASSERT_TRUE(recs.next(r));
  EXPECT_EQ(r, "ab");
  EXPECT_FALSE(recs.peek_fixed(3, r));  // LF alone
  ASSERT_TRUE(recs.next(r));
  EXPECT_EQ(r, "abc");
}

// Periods in the driver's columns and near them: read as read_free reads them.
TEST(quick_pairs, in_the_driver_columns_and_near_them) {
  const char* const table[] = {
      "       40118       40234", "          -1 -2147483648",   " 99999999999           1",
      "       40118      40234x", "  40118   40234    7   8",   "\t40118\t40234",
      "       401-8       40234", "       40118       40234 9",
  };
  for (const std::string record : table) {
    std::int32_t a = 0, b = 0, a2 = 0, b2 = 0;
    const bool taken = wlmod::fast::read_pair(record, a, b);
    bool library_reads = true;
    try {
      records::read_free_from_text(record, {&a2, &b2}, "pair");
    } catch (const records::stop_error&) {
      library_reads = false;
    }
    if (!library_reads) {
      EXPECT_FALSE(taken) << record;
      continue;
    }
    ASSERT_TRUE(taken) << record;
    EXPECT_EQ(a, a2) << record;
    EXPECT_EQ(b, b2) << record;
  }
}

}  // namespace
