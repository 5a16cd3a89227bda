// The fixed-width descriptors against golden rows made once by the Fortran compiler's formatted
// WRITE and READ (golden/gen.f90 explains the row forms and where the rows follow our rules).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "text_records.h"

namespace records_test {
namespace {

using wlcal_test::visible;
using wlcal_test::write_bytes;

// One row of the golden table, held as text so that each test converts value and field according
// to kind. line counts every physical line of the file, blank and comment lines included, so a
// failure message leads straight to the row.
struct golden_row {
  int line = 0;
  char op = 0;        // W or R
  std::string fmt;    // layout
  std::string kind;   // i, r, a, aN
  std::string value;  // W: the item (integer, hex pattern or text); R: the result
  std::string field;  // W: the output; R: the input
};

// Finds the next '[' at or after pos, returns what stands before the following ']' and moves pos
// just past it, so a second call takes the next pair. From " [ab ] [x]" with pos 0 it gives "ab "
// and leaves pos at 6. The brackets keep outer blanks visible to the parser; the text itself
// cannot hold a ']'.
std::string bracketed(const std::string& s, std::size_t& pos) {
  const std::size_t open = s.find('[', pos);
  const std::size_t close = s.find(']', open + 1);
  pos = close + 1;
  return s.substr(open + 1, close - open - 1);
}

// Splits each row at single blanks, so a layout must be written without blanks inside. A file that
// cannot be opened gives an empty vector, which both tests turn into a failed assertion.
std::vector<golden_row> load_rows() {
  std::ifstream in(std::string(WLCAL_TEST_DATA) + "/golden/fixed_fields.txt");
  std::vector<golden_row> rows;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.empty() || line[0] == '#') continue;
    golden_row r;
    r.line = n;
    r.op = line[0];
    std::size_t a = 2, b = line.find(' ', a);
    r.fmt = line.substr(a, b - a);
    a = b + 1;
    b = line.find(' ', a);
    r.kind = line.substr(a, b - a);
    std::size_t pos = b + 1;
    if (r.op == 'W') {
      if (r.kind == "a") {
        r.value = bracketed(line, pos);
      } else {
        // Integers and hex patterns have no brackets and end at the next blank; pos stays on that
        // blank and bracketed searches on from there.
        const std::size_t e = line.find(' ', pos);
        r.value = line.substr(pos, e - pos);
        pos = e;
      }
      r.field = bracketed(line, pos);
    } else {
      r.field = bracketed(line, pos);
      // pos is on the blank after ']', so the result starts one further and runs to the end of the
      // line.
      r.value = r.kind[0] == 'a' ? bracketed(line, pos) : line.substr(pos + 1);
    }
    rows.push_back(r);
  }
  return rows;
}

float from_pattern(const std::string& hex) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
}

// Upper case and zero-filled to eight digits to match the table's text: 1.5f gives "3FC00000".
// Comparing patterns also tells -0 from 0.
std::string pattern(float v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", std::bit_cast<std::uint32_t>(v));
  return b;
}

TEST(FixedGolden, Writes) {
  const auto rows = load_rows();
  ASSERT_FALSE(rows.empty()) << "golden/fixed_fields.txt not found";
  for (const auto& r : rows) {
    if (r.op != 'W') continue;
    const records::layout fmt(r.fmt);
    std::string out;
    std::string shown = r.value;
    if (r.kind == "i") {
      out = records::write_fixed_to_text(r.field.size(), fmt, {std::stoi(r.value)});
    } else if (r.kind == "r") {
      const float v = from_pattern(r.value);
      char b[64];
      std::snprintf(b, sizeof b, "%s = %a = %.9g", r.value.c_str(), static_cast<double>(v),
                    static_cast<double>(v));
      shown = b;
      out = records::write_fixed_to_text(r.field.size(), fmt, {v});
    } else {
      out = records::write_fixed_to_text(r.field.size(), fmt, {std::string_view(r.value)});
    }
    EXPECT_EQ(visible(out), visible(r.field))
        << "golden line " << r.line << " " << r.fmt << " " << shown;
  }
}

TEST(FixedGolden, Reads) {
  wlcal_test::in_scratch_dir dir("common");
  const auto all = load_rows();
  ASSERT_FALSE(all.empty()) << "golden/fixed_fields.txt not found";
  // The second loop takes one record per row, so rows and the records in file must be built in the
  // same order.
  std::vector<golden_row> rows;
  std::string file;
  for (const auto& r : all) {
    if (r.op != 'R') continue;
    rows.push_back(r);
    file += r.field + "\r\n";
  }
  write_bytes("fields.txt", file);
  auto f = records::open_text("fields.txt", records::open_mode::keep_or_create);
  for (const auto& r : rows) {
    const records::layout fmt(r.fmt);
    const std::string where =
        "golden line " + std::to_string(r.line) + " " + r.fmt + " [" + r.field + "]";
    if (r.kind == "i") {
      std::int32_t v = -1;
      records::read_fixed(f, fmt, {&v});
      EXPECT_EQ(v, std::stoi(r.value)) << where;
    } else if (r.kind == "r") {
      float v = -1;
      records::read_fixed(f, fmt, {&v});
      EXPECT_EQ(pattern(v), r.value) << where;
    } else {
      // The digits after the letter are the length of the receiving text, so "a8" gives 8.
      const std::size_t len = std::stoul(r.kind.substr(1));
      std::string t;
      records::read_fixed(f, fmt, {records::text(t, len)});
      EXPECT_EQ(visible(t), visible(r.value)) << where;
    }
  }
}

}  // namespace
}  // namespace records_test
