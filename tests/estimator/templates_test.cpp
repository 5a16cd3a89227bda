// The text of a value in a template field, and template files.
#include "templates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "errors.h"
#include "test_dir.h"

namespace pest {
namespace {

// Prints the exact bits, so a failure message tells apart doubles that shorter decimal output
// would show alike. The longest finite form, such as -0x1.fffffffffffffp+1023, has 24 characters,
// so 40 bytes are enough.
std::string hex(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%a", v);
  return b;
}

// One call of value_text and its expected result. `point` demands a decimal point, which costs a
// character: 12345678 in width 8 gives "1.2346E7" with it and all eight digits without it. `dbl`
// raises the number of significant digits: 0.5 in width 11 gives "0.50000000" without it and
// ".5000000000" with it.
struct value_row {
  double v;
  int width;
  bool dbl;
  bool point;
  // Null means that no text fits the width, so value_text must return an empty optional.
  const char* text;
};

// The examples the estimator promises, the values the fixtures of a PEST run show, and the
// rounding and width edges.
const value_row kValues[] = {
    {5, 8, false, true, "5.000000"},
    {0.5, 11, false, true, "0.50000000"},
    {0.12, 15, false, true, "1.2000000E-01"},
    {0.06, 15, false, true, "6.0000000E-02"},
    {100, 15, false, true, "1.0000000E+02"},
    {40, 15, false, true, "4.0000000E+01"},
    {0.5, 11, true, true, ".5000000000"},
    {0.5, 8, false, true, ".5000000"},
    {1.0e-10, 8, false, true, "1.00E-10"},
    {1.0e-10, 11, false, true, "1.00000E-10"},
    {-0.0123456789, 8, false, true, "-.012346"},
    {12345678, 8, false, true, "1.2346E7"},
    {12345678, 8, false, false, "12345678"},
    {1000, 3, false, false, "1E3"},
    {0, 3, false, true, "0.0"},
    {0, 8, false, false, "0"},
    {1, 10, false, true, "1.0000000"},  // the straight-line example: 8 digits in 9 characters
    {1.01, 10, false, true, "1.0100000"},
    {1.9702970297, 10, false, true, "1.9702970"},
    {5, 8, false, false, "5.000000"},  // nopoint keeps a point that carries fraction digits
    {5, 1, false, false, "5"},
    {5, 2, false, true, "5."},
    {-5, 2, false, true, nullptr},
    {9.99999999, 8, false, true, "10.00000"},   // rounding carries into a new leading digit
    {99999999.6, 8, false, false, "100000E3"},  // most digits first
    {-1.5, 11, false, true, "-1.5000000"},
    {1.0e20, 11, false, true, "1.000000E20"},  // a seventh digit in the compact form
    {1.0e20, 4, false, true, nullptr},         // with point even "1.E20" is too wide
    {1.0e-100, 8, false, true, "1.0E-100"},
    {1.0e-100, 6, false, true, nullptr},
    {1.0e-100, 6, false, false, "1E-100"},
    {123.456, 5, false, true, "123.5"},
    {123.456, 3, false, true, nullptr},  // "123." needs 4
    {123.456, 3, false, false, "123"},
    {123.456, 2, false, true, nullptr},
    {0.001234, 15, true, true, ".00123400000000"},
    {2.0 / 3.0, 24, true, true, "6.66666666666667E-01"},
    {12345, 6, false, false, "12345"},
    {0.000123, 4, false, false, "1E-4"},
    {0.000123, 6, false, false, "123E-6"},
};

TEST(ValueText, Table) {
  for (const value_row& r : kValues) {
    auto t = value_text(r.v, r.width, r.dbl, r.point);
    std::string row = hex(r.v) + " width " + std::to_string(r.width) +
                      (r.dbl ? " double" : " single") + (r.point ? " point" : " nopoint");
    // A null text must not reach the comparison below, so these rows end here whether or not the
    // expectation holds.
    if (!r.text) {
      EXPECT_FALSE(t.has_value()) << row << " gave " << t.value_or("");
      continue;
    }
    ASSERT_TRUE(t.has_value()) << row;
    EXPECT_EQ(*t, r.text) << row;
    // The width is an upper limit, not the exact length: 0 in width 8 without point gives just
    // "0". Padding is left to the template's fill.
    EXPECT_LE(static_cast<int>(t->size()), r.width) << row;
  }
}

// The read-back value is the value of the text, and it is as close to v as the digits allow.
TEST(ValueText, ReadBackIsTheWrittenValue) {
  const double values[] = {0.1, 1.0 / 3.0, -2.5e-7, 123456.789, 9.87654321e12, 4.0e-300, 0.5};
  for (double v : values)
    for (int width = 3; width <= 24; ++width)
      for (bool dbl : {false, true})
        for (bool point : {false, true}) {
          auto t = value_text(v, width, dbl, point);
          // A narrow field may hold no text for the value, which is allowed here. Once one width
          // works, though, the next wider one must work too.
          if (!t) continue;
          double back = text_value(*t);
          EXPECT_EQ(back, std::strtod(t->c_str(), nullptr));
          // A wider field never holds fewer significant digits.
          auto wider = value_text(v, width + 1, dbl, point);
          ASSERT_TRUE(wider.has_value());
          // The factor leaves room for rounding in the last digits. Where the narrower text
          // already reads back as exactly v, the right side is 0, so the wider text must be exact
          // as well.
          EXPECT_LE(std::fabs(text_value(*wider) - v), std::fabs(back - v) * (1 + 1e-12) + 0.0)
              << hex(v) << " " << *t << " then " << *wider;
        }
}

// The order matters: alpha is index 0 and B is index 1, and both the field's `parameter` and the
// texts given to fill follow it. The mixed case lets the templates below check that names match
// regardless of case.
problem two_parameters() {
  problem cf;
  cf.control_path = "case.pst";
  parameter a;
  a.name = "alpha";
  parameter b;
  b.name = "B";
  cf.parameters = {a, b};
  return cf;
}

TEST(TemplateFile, FillsFieldsRightJustified) {
  problem cf = two_parameters();
  template_file t("t.tpl",
                  "ptf $\n"
                  "a = $alpha   $ tail\t$b$ \n"
                  "\n"
                  "$ ALPHA$,$ b    $\n",
                  cf);
  ASSERT_EQ(t.fields().size(), 4u);
  EXPECT_EQ(t.fields()[0].width, 10);
  EXPECT_EQ(t.fields()[1].width, 3);
  EXPECT_EQ(t.fields()[1].parameter, 1);
  EXPECT_EQ(t.fields()[3].line, 4);
  // Two texts fill four fields, because fill takes one text per parameter, not per field. The ptf
  // line is dropped, tabs and trailing blanks stay, and the empty line comes out as a single
  // blank.
  EXPECT_EQ(t.fill({"1.5", "2."}),
            "a =        1.5 tail\t 2. \n"
            " \n"
            "     1.5,      2.\n");
}

TEST(TemplateFile, KeepsTheTemplatesLineEnds) {
  problem cf = two_parameters();
  template_file t("t.tpl", "ptf #\r\n# alpha #\r\n# b #\r\n", cf);
  // The carriage return is neither part of the delimiter on the ptf line nor of a field's width:
  // "# alpha #" is 9 wide, so "0.5" gets six blanks before it.
  EXPECT_EQ(t.fill({"0.5", "7.0"}), "      0.5\r\n  7.0\r\n");
}

// Each row is a template that the constructor must refuse with a load_error. Lines and columns
// count from 1: in "x $alpha$ $b" the unpaired delimiter is the eleventh character.
TEST(TemplateFile, BrokenTemplates) {
  problem cf = two_parameters();
  struct row {
    const char* contents;
    int line;
    const char* message;
  } rows[] = {
      {"", 1, "the template file is empty; expected \"ptf X\" on line 1"},
      {"ptf\n$a$\n", 1,
       "found \"ptf\"; expected \"ptf\", one blank and a delimiter that is not a letter or digit"},
      {"ptf a\n", 1,
       "found \"ptf a\"; expected \"ptf\", one blank and a delimiter that is not a letter or "
       "digit"},
      {"ptf $\nx $alpha$ $b\n", 2,
       "unbalanced parameter delimiter \"$\" in column 11; expected a closing delimiter on the "
       "same line"},
      {"ptf $\n$$\n", 2,
       "parameter field in columns 1 to 2 names no parameter; expected a parameter name between "
       "the delimiters"},
      {"ptf $\n$ alpha $\n$   $\n", 3,
       "parameter field in columns 1 to 5 names no parameter; expected a parameter name between "
       "the delimiters"},
      {"ptf #\n# alpha #\n# dm0007 #\n", 3,
       "parameter \"dm0007\" is not defined in the control file"},
  };
  for (const auto& r : rows) {
    try {
      template_file t("G01/W01/para.tpl", r.contents, cf);
      // Reached only when the constructor did not throw. The failure is recorded without leaving
      // the loop, so the remaining rows still run.
      ADD_FAILURE() << "accepted: " << r.contents;
    } catch (const load_error& e) {
      // The whole message is compared, including the path exactly as it was passed in, so a change
      // of wording in the template reader must be made here too.
      EXPECT_EQ(std::string(e.what()),
                "pest: error: G01/W01/para.tpl, line " + std::to_string(r.line) + ": " + r.message);
    }
  }
}

}  // namespace
}  // namespace pest
