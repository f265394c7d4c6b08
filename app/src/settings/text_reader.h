#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "settings/app_config.h"

namespace quorvel::settings {

// Reads the record from JSON text: the value form's rules, plus those only
// text can break. A key given twice in one object ("duplicate field `{}`"), a
// byte-order mark, blank text, malformed JSON (1e400 included), a top-level
// scalar, anything but whitespace after the value and more array elements
// than fields all fail. Keys that match no field are skipped at any depth.
std::expected<AppConfig, std::string> read_app_config_json(std::string_view text);

}  // namespace quorvel::settings
