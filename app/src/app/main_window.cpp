#include "app/main_window.h"

namespace quorvel::app {

// A request that fails (no such window) changes nothing, and nobody is told.
void show_main_window(shell::Shell& shell) {
  (void)shell.show_window(kMainWindow);
  (void)shell.focus_window(kMainWindow);
  (void)shell.unminimize_window(kMainWindow);
}

void on_main_window_event(shell::Shell& shell, std::string_view window_label, shell::WindowEvent& event) {
  if (event.kind() != shell::WindowEvent::Kind::CloseRequested) {
    return;
  }
  event.prevent_close();
  // A window hidden with no tray icon on screen could never be shown again.
  if (shell.tray_icon_shown()) {
    (void)shell.hide_window(window_label);
  } else {
    (void)shell.minimize_window(window_label);
  }
}

}  // namespace quorvel::app
