#pragma once

#include <optional>
#include <string_view>

namespace quorvel::util {

// The JSON parser skips a leading byte-order mark and takes a NUL byte for the
// end of the text, so it would read a text holding either as JSON. Neither
// belongs in JSON text, which is one value apart from JSON white space.
bool starts_with_byte_order_mark(std::string_view bytes);
bool holds_nul_byte(std::string_view bytes);

// Why the parser would misread the whole text, or nothing when it reads the
// text as it is: "byte-order mark before the JSON text", "NUL byte in the JSON text".
std::optional<std::string_view> json_text_fault(std::string_view text);

}  // namespace quorvel::util
