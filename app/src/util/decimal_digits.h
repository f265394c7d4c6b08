#pragma once

#include <string>

namespace quorvel::util {

// A finite number as decimal digits: 0.35F is {false, "35", -1}, the exponent
// being the power of ten of the first digit. There are no trailing zeros
// except in zero itself, "0".
struct DecimalDigits {
  bool negative;
  std::string digits;
  int exponent;
};

// The fewest digits that read back as the same value.
DecimalDigits shortest_digits(float value);
DecimalDigits shortest_digits(double value);

// The value's exact decimal expansion rounded to `significant` digits.
DecimalDigits rounded_digits(float value, int significant);

// The digits in plain notation, always with a point: "1.0", "-0.0",
// "0.0000001", 1e21 as "1000000000000000000000.0".
std::string plain_notation(const DecimalDigits& decimal);

// The digits in exponent notation: "1e-7", "1.5e+13".
std::string exponent_notation(const DecimalDigits& decimal);

}  // namespace quorvel::util
