#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::util {

// Full Unicode lower-casing of UTF-8 text with the root locale's rules, so the
// result never depends on the process locale (a Turkish locale changes I).
// Ill-formed input is lowered as far as it is well-formed; ASCII takes a fast path.
std::string to_lower(std::string_view utf8);

// Whether the code point has the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// The text without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view utf8);

// How many bytes of White_Space characters the text starts or ends with. A
// character cut short at the text's edge counts as none.
std::size_t leading_white_space_bytes(std::string_view utf8);
std::size_t trailing_white_space_bytes(std::string_view utf8);

}  // namespace quorvel::util
