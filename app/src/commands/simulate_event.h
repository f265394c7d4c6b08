#pragma once

#include <optional>
#include <string>

#include "app_state.h"
#include "shell/shell.h"

namespace quorvel::commands {

// A finished event of `agent` ("Antigravity" when absent) with the session
// "sim", past the engine: no cooldown, no log line. Plays a finished sound when
// detection is enabled and always shows the event on the page.
void simulate_event(AppState& state, shell::Shell& shell, const std::optional<std::string>& agent);

}  // namespace quorvel::commands
