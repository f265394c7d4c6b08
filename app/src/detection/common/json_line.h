#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::detection {

// The line's JSON value when the whole line, apart from surrounding JSON white
// space, is exactly one JSON value; empty for anything else.
std::optional<nlohmann::json> parse_json_line(std::string_view line);

// The text of the first key of `keys` that the object has, when that member is
// a string. A present member of another type ends the look-up with nothing;
// a value that is not an object has none of the keys.
std::optional<std::string> first_key_text(const nlohmann::json& value, std::initializer_list<std::string_view> keys);

// The same text lower-cased, or empty when no key gives one: what the rules compare.
std::string lowered_first_key_text(const nlohmann::json& value, std::initializer_list<std::string_view> keys);

}  // namespace quorvel::detection
