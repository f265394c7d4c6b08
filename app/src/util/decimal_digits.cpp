/*
 * Turns floating-point values into decimal digits and those into text. digits_of prints the value
 * with to_chars in scientific form, and from_scientific keeps the mantissa's digits and reads the
 * exponent. The two notation functions then place a point or an exponent around those digits. Both
 * rounding and the shortest round-trip choice come from to_chars itself.
 */
#include "util/decimal_digits.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace quorvel::util {
namespace {

// Reads the scientific form that std::to_chars writes, "-3.50e-01".
DecimalDigits from_scientific(std::string_view text) {
  // The digits start empty and collect every digit before the e, skipping the sign and the point.
  DecimalDigits decimal{text.starts_with('-'), {}, 0};
  const std::size_t e = text.find('e');
  for (const char c : text.substr(0, e)) {
    if (c >= '0' && c <= '9') {
      decimal.digits += c;
    }
  }
  // Trailing zeros go but one digit stays, so zero keeps "0". Example: "-3.50e-01" gives "350",
  // then "35".
  while (decimal.digits.size() > 1 && decimal.digits.back() == '0') {
    decimal.digits.pop_back();
  }
  // Skips the e and a plus sign; a minus is left for from_chars. Example: "e-01" reads -1.
  const char* exponent = text.data() + e + (text[e + 1] == '+' ? 2 : 1);
  std::from_chars(exponent, text.data() + text.size(), decimal.exponent);
  return decimal;
}

template <typename Float, typename... Precision>
DecimalDigits digits_of(Float value, Precision... precision) {
  char buffer[64];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision...);
  return from_scientific(std::string_view(buffer, written.ptr));
}

}  // namespace

DecimalDigits shortest_digits(float value) { return digits_of(value); }
DecimalDigits shortest_digits(double value) { return digits_of(value); }
// to_chars precision counts digits after the point, one fewer than the significant digits.
// Example: 0.35F at 2 digits writes "3.5e-01", giving {"35", -1}.
DecimalDigits rounded_digits(float value, int significant) { return digits_of(value, significant - 1); }

std::string plain_notation(const DecimalDigits& decimal) {
  const auto& digits = decimal.digits;
  const int count = static_cast<int>(digits.size());
  // Digits before the point: exponent 2 means three of them.
  const int integral_digits = decimal.exponent + 1;
  std::string text = decimal.negative ? "-" : "";
  // Example: {"35", -1} has 0 integral digits, giving "0." with no padding zeros, then "35":
  // "0.35".
  if (integral_digits <= 0) {
    text += "0.";
    text.append(static_cast<std::size_t>(-integral_digits), '0');
    text += digits;
  } else if (integral_digits >= count) {
    text += digits;
    text.append(static_cast<std::size_t>(integral_digits - count), '0');
    text += ".0";
  } else {
    // Example: {"125", 0} gives "1", the point, then "25": "1.25".
    text.append(digits, 0, static_cast<std::size_t>(integral_digits));
    text += '.';
    text.append(digits, static_cast<std::size_t>(integral_digits));
  }
  return text;
}

std::string exponent_notation(const DecimalDigits& decimal) {
  std::string text = decimal.negative ? "-" : "";
  text += decimal.digits[0];
  if (decimal.digits.size() > 1) {
    text += '.';
    text.append(decimal.digits, 1);
  }
  // The exponent always carries a sign: {"35", -1} gives "3.5e-1".
  text += decimal.exponent < 0 ? "e-" : "e+";
  text += std::to_string(std::abs(decimal.exponent));
  return text;
}

}  // namespace quorvel::util
