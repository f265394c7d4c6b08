/*
 * Copies the settings out of memory and saves a new record through the settings file. The record's
 * volumes and cooldown are clamped before it is either written or kept.
 */
#include "commands/config_commands.h"

#include <algorithm>
#include <cstdint>

#include "settings/config_file.h"
#include "sound/playback.h"

namespace quorvel::commands {
namespace {

constexpr std::uint64_t kMinCooldownSecs = 3;
constexpr std::uint64_t kMaxCooldownSecs = 120;

}  // namespace

settings::AppConfig get_config(AppState& state) { return *state.config->lock(); }

settings::AppConfig clamp_for_saving(settings::AppConfig config) {
  config.global_volume = sound::limit_volume(config.global_volume);
  config.finished_volume = sound::limit_volume(config.finished_volume);
  config.permission_volume = sound::limit_volume(config.permission_volume);
  // Example: 1 becomes 3 and 500 becomes 120. std::clamp needs one type, so the bounds match the
  // field's unsigned type.
  config.cooldown_secs = std::clamp(config.cooldown_secs, kMinCooldownSecs, kMaxCooldownSecs);
  return config;
}

std::expected<settings::AppConfig, std::string> save_config(AppState& state, const settings::AppConfig& config) {
  const settings::AppConfig clamped = clamp_for_saving(config);
  if (auto saved = settings::save_config_file(clamped); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  *state.config->lock() = clamped;
  return clamped;
}

}  // namespace quorvel::commands
