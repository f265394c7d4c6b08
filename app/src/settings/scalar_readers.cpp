#include "settings/scalar_readers.h"

#include <cmath>
#include <limits>

#include "util/json_errors.h"

namespace quorvel::settings {

using Type = nlohmann::json::value_t;

std::expected<bool, std::string> read_bool_value(const nlohmann::json& value) {
  if (!value.is_boolean()) {
    return std::unexpected(util::invalid_type_error(value, "a boolean"));
  }
  return value.get<bool>();
}

std::expected<float, std::string> read_f32_value(const nlohmann::json& value) {
  switch (value.type()) {
    case Type::number_integer:
      return static_cast<float>(value.get<std::int64_t>());
    case Type::number_unsigned:
      return static_cast<float>(value.get<std::uint64_t>());
    case Type::number_float:
      return nearest_f32(value.get<double>());
    default:
      return std::unexpected(util::invalid_type_error(value, "f32"));
  }
}

std::expected<std::uint64_t, std::string> read_u64_value(const nlohmann::json& value) {
  switch (value.type()) {
    case Type::number_unsigned:
      return value.get<std::uint64_t>();
    case Type::number_integer: {
      const auto integer = value.get<std::int64_t>();
      if (integer < 0) {
        return std::unexpected(util::invalid_value_error(value, "u64"));
      }
      return static_cast<std::uint64_t>(integer);
    }
    default:  // 10.0 and 1e2 included: a float never stands for an integer
      return std::unexpected(util::invalid_type_error(value, "u64"));
  }
}

float nearest_f32(double value) {
  // Converting a double outside the float range is undefined in C++, so the
  // rounding at the top of the range is spelled out: up to halfway between the
  // largest float and 2^128 a value rounds down to the largest float, from the
  // halfway point on (a tie goes to the even neighbour, 2^128) to infinity.
  constexpr double largest = std::numeric_limits<float>::max();
  constexpr double halfway_to_infinity = 0x1.ffffffp127;
  const double magnitude = std::fabs(value);
  if (magnitude > largest) {
    const double rounded = magnitude >= halfway_to_infinity ? std::numeric_limits<double>::infinity() : largest;
    return static_cast<float>(std::copysign(rounded, value));
  }
  return static_cast<float>(value);
}

}  // namespace quorvel::settings
