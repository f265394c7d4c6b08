/*
 * Builds the tray from the shell's default icon plus the embedded larger sizes, and routes its
 * events: menu choices by item id, a released left click, and each change in the icon's
 * visibility, which is emitted to the page as "tray-status". Every handler here only asks the
 * shell to do something and keeps no state of its own.
 */
#include "app/tray.h"

#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/quit.h"
#include "commands/tray_status.h"
#include "context/tray_icon_images.h"

namespace quorvel::app {

std::expected<void, std::string> setup_tray(shell::Shell& shell) {
  std::vector<shell::TrayMenuEntry> menu = {
      shell::TrayMenuItem{"show", "Open Settings"},
      shell::TrayMenuItem{"toggle", "Enable / Disable"},
      shell::TrayMenuSeparator{},
      shell::TrayMenuItem{"quit", "Quit"},
  };
  const auto icon = shell.default_window_icon();
  // The default icon is checked first, so a missing icon fails before the larger sizes are
  // gathered.
  if (!icon) {
    return std::unexpected("Default window icon not found");
  }
  std::vector<shell::RgbaImage> larger_icons;
  for (const auto& image : context::tray_icon_images()) {
    // Each embedded image is square, so its one size serves as both width and height.
    larger_icons.push_back({image.rgba, image.size, image.size});
  }
  return shell.build_tray({
      .icon = *icon,
      .larger_icons = std::move(larger_icons),
      .icon_name = "quorvel",
      .tooltip = "Quorvel",
      .menu = std::move(menu),
      .on_menu_event = on_tray_menu_event,
      .on_icon_event = on_tray_icon_event,
      .on_shown_change = [](shell::Shell& tray_shell,
                            bool shown) { tray_shell.emit("tray-status", commands::write_tray_status_json(shown)); },
  });
}

void on_tray_menu_event(shell::Shell& shell, std::string_view item_id) {
  if (item_id == "toggle") {
    shell.emit("tray-toggle", "null");
  } else if (item_id == "show") {
    show_main_window(shell);
  } else if (item_id == "quit") {
    quit_program(shell);
  }
}

void on_tray_icon_event(shell::Shell& shell, const shell::TrayIconEvent& event) {
  if (event.button == shell::MouseButton::Left && event.button_state == shell::MouseButtonState::Up) {
    show_main_window(shell);
  }
}

}  // namespace quorvel::app
