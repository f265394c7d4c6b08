#pragma once

#include <string>
#include <string_view>

namespace quorvel::platform {

// Names the calling thread. The system may keep only a prefix (Linux keeps 15
// bytes); the full name stays readable through current_thread_name.
void set_current_thread_name(std::string_view name);

// The full name the calling thread was given; empty when it was never named.
std::string current_thread_name();

}  // namespace quorvel::platform
