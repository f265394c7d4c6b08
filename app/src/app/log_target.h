#pragma once

#include <string_view>

namespace quorvel::app {

// The target of the application shell's own log lines.
inline constexpr std::string_view kLogTarget = "belvik_lib";

}  // namespace quorvel::app
