// Internal to the record library: correctly rounded decimal digits of a stored 32-bit real.
//
// Both functions round the exact binary value of `a` (finite, a >= 0) to the nearest decimal;
// an exact halfway case goes to the even last digit. They write only digits, no sign, point or
// exponent; the layout functions place them.
#pragma once

#include <string>

namespace records::detail {

// `p` significant digits (1 <= p <= 200) of a > 0: writes exactly p digits to out[0..p) and
// returns the decimal exponent x of the first one (a ~ d1.d2d3... x 10^x).
int significant_digits(float a, int p, char* out);

// a rounded to d decimals (0 <= d <= 200), as the integer round(a x 10^d) in decimal, at least
// d + 1 digits long (leading zeros added), appended to `out`.
void fixed_digits(float a, int d, std::string& out);

}  // namespace records::detail
