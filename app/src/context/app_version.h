#pragma once

#include <string_view>

namespace quorvel::context {

// The program's version, as the application context and get_app_info give it.
inline constexpr std::string_view app_version = "0.1.1";

}  // namespace quorvel::context
