#pragma once

#include <memory>

#include "app_state.h"
#include "shell/shell.h"

namespace quorvel::app {

// The setup hook, run once on the main thread when the event loop is ready and
// the window "main" exists: builds the tray (a failure is logged and the
// program goes on without one), settles the sounds folder, starts detection
// when the settings say so, and makes the window close to the tray. Never fails.
void setup_app(const std::shared_ptr<shell::Shell>& shell, AppState& state);

}  // namespace quorvel::app
