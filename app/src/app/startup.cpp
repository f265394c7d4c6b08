/*
 * Prepares what start-up needs before the shell exists: process-wide logging, and the shared state
 * of settings, player and engine, each behind its own guard.
 */
#include "app/startup.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "logging/log.h"
#include "settings/config_dir.h"
#include "settings/config_file.h"
#include "sound/sounds_dir.h"

namespace quorvel::app {

std::expected<void, std::string> install_logging() {
  auto installed = logging::install(logging::settings_from_environment());
  if (!installed) {
    return std::unexpected(fmt::format("Unable to install global subscriber: {}", installed.error()));
  }
  return {};
}

AppState build_app_state() {
  std::error_code ignored;
  // The error_code overload reports a failure instead of throwing, so start-up goes on.
  std::filesystem::create_directories(settings::config_dir(), ignored);
  auto config = settings::load_config();
  return AppState{
      .config = util::make_shared_guarded<settings::AppConfig>(std::move(config)),
      .player = util::make_shared_guarded<sound::SoundPlayer>(sound::find_sounds_dir()),
      .engine = util::make_shared_guarded<detection::DetectionEngine>(),
  };
}

}  // namespace quorvel::app
