#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace quorvel::settings {

// The value kinds of the settings records, read from one JSON value with the
// error texts of util/json_errors.h. None of them bounds what it reads.

// Only true or false; null is no stand-in for a default.
std::expected<bool, std::string> read_bool_value(const nlohmann::json& value);

// Any number, as the nearest 32-bit float: an integer directly, any other
// number by way of its 64-bit float; beyond the float range, an infinity.
std::expected<float, std::string> read_f32_value(const nlohmann::json& value);

// A number written as an integer, from 0 to 2^64 - 1.
std::expected<std::uint64_t, std::string> read_u64_value(const nlohmann::json& value);

// The 32-bit float nearest to `value`, an infinity of its sign when the value
// lies beyond the largest float's rounding range.
float nearest_f32(double value);

}  // namespace quorvel::settings
