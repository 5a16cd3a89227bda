// The Jacobian matrix file: read back with a reader of its own layout and compared with the
// Jacobian of the estimation, element by element, and against derivatives known by hand.
#include "jacobian_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "estimation.h"
#include "jco_reader.h"
#include "test_problems.h"

namespace pest {
namespace {

using testing::line_field;
using testing::line_model;
using testing::straight_line;
using wlcal_test::jco;
using wlcal_test::read_jco;

TEST(JacobianFile, LayoutOfASmallMatrix) {
  // 3 x 2, with a zero element left out of the list.
  const std::string bytes =
      jacobian_file_bytes({"A", "beta"}, {"o1", "O2", "o3"}, {1.5, 0.0, -2.0, 4.0, 5.0, 6.25});
  ASSERT_EQ(bytes.size(), 12u + 5u * 12u + 2u * 12u + 3u * 20u);
  // The header: -2, -3, 5, then the first element's index 1 and value 1.5.
  const unsigned char head[] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF,
                                0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(bytes.data(), head, sizeof head), 0);
  EXPECT_EQ(bytes.substr(bytes.size() - 3 * 20 - 2 * 12, 12), "a           ");
  EXPECT_EQ(bytes.substr(bytes.size() - 20), "o3                  ");
  const jco j = read_jco(bytes);
  EXPECT_EQ(j.columns, 2);
  EXPECT_EQ(j.rows, 3);
  EXPECT_EQ(j.column_major, (std::vector<double>{1.5, 0.0, -2.0, 4.0, 5.0, 6.25}));
  EXPECT_EQ(j.column_names, (std::vector<std::string>{"a", "beta"}));
  EXPECT_EQ(j.row_names, (std::vector<std::string>{"o1", "o2", "o3"}));
  EXPECT_THROW(jacobian_file_bytes({"a"}, {"o1", "o2"}, {1.0}), std::logic_error);
}

// The worked straight line y = a + b x at x = 1, 2, 3: the estimation's Jacobian, read back
// bit for bit, is the matrix [1 x] of the line (forward differences of a linear model).
TEST(JacobianFile, HoldsTheJacobianOfTheEstimation) {
  problem prob = straight_line(30);
  function_model model(line_model, line_field);
  summary s = estimate(prob, model);
  ASSERT_TRUE(s.error.empty()) << s.error;
  ASSERT_EQ(s.jacobian.size(), 6u);
  const jco j = read_jco(jacobian_file(prob, s));
  EXPECT_EQ(j.column_major, s.jacobian);
  EXPECT_EQ(j.column_names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(j.row_names, (std::vector<std::string>{"y1", "y2", "y3"}));
  for (int r = 0; r < 3; ++r) {
    EXPECT_NEAR(j.at(r, 0), 1.0, 1e-4) << r;
    EXPECT_NEAR(j.at(r, 1), r + 1.0, 1e-4) << r;
  }
}

// A `log` parameter's column is with respect to log10 of it, a fixed parameter has none, and a
// tied child's share is in its parent's column: y = a (x + c) with c = 0.5 a tied, b fixed.
TEST(JacobianFile, TransformedColumnsOfLogFixedAndTiedParameters) {
  problem prob = straight_line(1);
  prob.parameters = {testing::param("a", 2.0, 0.1, 100, transform::log),
                     testing::param("b", 1.0, -100, 100, transform::fixed),
                     testing::param("c", 1.0, 0.1, 100, transform::tied)};
  prob.parameters[2].parent = 0;
  auto model_fn = [](const std::vector<double>& v) {
    std::vector<double> y;
    for (int x = 1; x <= 3; ++x) y.push_back(v[0] * (x + v[2]));
    return y;
  };
  function_model model(model_fn, [](double v) { return v; });
  summary s = estimate(prob, model);
  ASSERT_TRUE(s.error.empty()) << s.error;
  const jco j = read_jco(jacobian_file(prob, s));
  ASSERT_EQ(j.columns, 1);
  EXPECT_EQ(j.column_names, std::vector<std::string>{"a"});
  // The Jacobian of the statistics is the one at the initial a = 2 (c = 1): y = a x + a^2 / 2,
  // dy/da = x + a = x + 2, dy/dlog10(a) = a ln10 (x + 2).
  for (int r = 0; r < 3; ++r)
    EXPECT_NEAR(j.at(r, 0), 2.0 * std::log(10.0) * (r + 1 + 2.0), 0.05 * (r + 3)) << r;
  EXPECT_EQ(j.column_major, s.jacobian);
}

TEST(JacobianFile, NoneWithoutAJacobian) {
  problem prob = straight_line(0);
  function_model model(line_model, line_field);
  summary s = estimate(prob, model);
  ASSERT_TRUE(s.error.empty()) << s.error;
  EXPECT_TRUE(s.jacobian.empty());
  EXPECT_EQ(jacobian_file(prob, s), "");
}

}  // namespace
}  // namespace pest
