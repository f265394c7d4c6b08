#pragma once

#include <array>
#include <string_view>

namespace quorvel::context {

// The scripts the shell runs at document start in each page of the window,
// in this order: the core bridge (window.__QUORVEL__ with core and event),
// then the notification and shell-open members.
std::array<std::string_view, 3> page_api_scripts();

}  // namespace quorvel::context
