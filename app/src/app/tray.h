#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace quorvel::app {

// Builds the tray icon: the application's default window icon with its larger
// sizes and its theme name "quorvel", the tooltip "Quorvel" and the menu "Open Settings", "Enable / Disable", a
// separator, "Quit". Fails with "Default window icon not found" when the application has no icon, or with the shell's
// reason.
std::expected<void, std::string> setup_tray(shell::Shell& shell);

// A menu choice by item id: "show" shows the window, "toggle" tells the page
// ("tray-toggle"), which flips and saves the settings, "quit" is quit_program.
// The page hears "tray-status" each time the icon comes on screen or goes.
void on_tray_menu_event(shell::Shell& shell, std::string_view item_id);

// A left click, once the button is released, shows the window; every other
// tray event is ignored.
void on_tray_icon_event(shell::Shell& shell, const shell::TrayIconEvent& event);

}  // namespace quorvel::app
