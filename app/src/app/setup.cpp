#include "app/setup.h"

#include "app/main_window.h"
#include "app/sounds_folder.h"
#include "app/tray.h"
#include "logging/log.h"
#include "logging/targets.h"

namespace quorvel::app {

void setup_app(const std::shared_ptr<shell::Shell>& shell, AppState& state) {
  if (auto tray = setup_tray(*shell); !tray) {
    logging::warn(logging::targets::kApp, "Tray setup failed: {}", tray.error());
  }
  // Before detection starts, so the first sound already comes from this folder.
  settle_sounds_dir(*shell, state.player);

  // The settings lock is let go before the engine's is taken.
  const bool enabled = state.config->lock()->enabled;
  if (enabled) {
    state.engine->lock()->start(shell, state.config, state.player);
  }

  // Without the window there is nothing to keep from closing.
  (void)shell->set_window_event_handler(kMainWindow, on_main_window_event);
}

}  // namespace quorvel::app
