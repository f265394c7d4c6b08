#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::util {

// How an error text names a JSON value it met: "null", "boolean `true`",
// "integer `5`", "floating point `7.5`", "string \"x\"", "sequence" or "map".
// A string is quoted and escaped as a Rust Debug string; a float shows its
// shortest round-trip digits without exponent and always with a point.
std::string describe_json_value(const nlohmann::json& value);

// The three forms of a reader's error text; `expected` names what was wanted,
// for example "a boolean", "u64" or "struct AppConfig".
std::string invalid_type_error(const nlohmann::json& met, std::string_view expected);
std::string invalid_value_error(const nlohmann::json& met, std::string_view expected);
std::string invalid_length_error(std::size_t length, std::string_view expected);

}  // namespace quorvel::util
