#pragma once

#include <string_view>

#include "shell/shell.h"

namespace quorvel::app {

// The settings window, created visible by the shell at start-up.
inline constexpr std::string_view kMainWindow = "main";

// Shows the window "main", gives it the focus and restores it from the
// minimized state; nothing when it does not exist.
void show_main_window(shell::Shell& shell);

// The window's event handler: a close request hides the window to the tray
// instead, or minimizes it while no tray icon is on screen, so it lives, page
// and all, until the process ends.
void on_main_window_event(shell::Shell& shell, std::string_view window_label, shell::WindowEvent& event);

}  // namespace quorvel::app
