#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::util {

// The text between double quotes as a log line shows a value: `"` and `\` get a
// backslash, line breaks, tabs and NUL their short escapes and every other
// control character a `\u{hex}` escape, so a value can never forge a line.
// Ill-formed UTF-8 is shown with U+FFFD in its place.
std::string quoted(std::string_view text);
std::string quoted_path(const std::filesystem::path& path);

}  // namespace quorvel::util
