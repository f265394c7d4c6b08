#pragma once

#include <optional>
#include <string_view>

#include "detection/common/json_members.h"

namespace quorvel::detection {

// The line's members under `keys` when the whole line, apart from surrounding
// JSON white space, is exactly one JSON value; empty for anything else (a
// byte-order mark in front included). The key lists must outlive the look.
std::optional<JsonLook> read_json_line(std::string_view line, const JsonKeys& keys);

}  // namespace quorvel::detection
