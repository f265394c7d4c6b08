#include "settings/scalar_text.h"

#include <charconv>
#include <cmath>

#include "settings/scalar_readers.h"
#include "util/decimal_digits.h"

namespace quorvel::settings {
namespace {

// Whether the digits come back as `value` the way the readers take a number
// with a point or exponent: by way of the nearest double.
bool reads_back(const util::DecimalDigits& decimal, float value) {
  const std::string text = util::exponent_notation(decimal);
  double read = 0;
  std::from_chars(text.data(), text.data() + text.size(), read);
  return nearest_f32(read) == value;
}

// The shortest digits of a float can lie so near the midpoint between two
// floats that going through a double rounds them to the neighbour (7.038531e-26
// is one such float); those floats get as many digits more as it takes.
util::DecimalDigits digits_that_read_back(float value) {
  util::DecimalDigits decimal = util::shortest_digits(value);
  for (int significant = static_cast<int>(decimal.digits.size()) + 1; !reads_back(decimal, value); ++significant) {
    decimal = util::rounded_digits(value, significant);
  }
  return decimal;
}

}  // namespace

void append_bool_json(std::string& out, bool value) { out += value ? "true" : "false"; }

void append_u64_json(std::string& out, std::uint64_t value) { out += std::to_string(value); }

void append_f32_json(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  const util::DecimalDigits decimal = digits_that_read_back(value);
  const bool plain = decimal.exponent >= -6 && decimal.exponent < 13;  // 1e-6 <= |value| < 1e13
  out += plain ? util::plain_notation(decimal) : util::exponent_notation(decimal);
}

}  // namespace quorvel::settings
