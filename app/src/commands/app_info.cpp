/*
 * Gathers the version, the player's current sounds folder and the settings file path, and writes
 * them as a JSON object whose keys keep the listed order.
 */
#include "commands/app_info.h"

#include <nlohmann/json.hpp>

#include "context/app_version.h"
#include "settings/config_dir.h"
#include "util/path_text.h"

namespace quorvel::commands {

AppInfo get_app_info(AppState& state) {
  // The player's lock is held only while the record is built.
  const auto player = state.player->lock();
  return AppInfo{
      .version = std::string(context::app_version),
      .sounds_path = util::path_text(player->sounds_dir()),
      .config_path = util::path_text(settings::config_dir() / "config.json"),
  };
}

std::string write_app_info_json(const AppInfo& info) {
  const nlohmann::ordered_json object = {
      {"version", info.version},
      {"sounds_path", info.sounds_path},
      {"config_path", info.config_path},
  };
  return object.dump();
}

}  // namespace quorvel::commands
