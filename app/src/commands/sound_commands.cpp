/*
 * Page commands for sound files. Category text is parsed strictly, list_sounds reports a
 * category's file names, and preview_sound plays one. Both lock the player, and preview_sound
 * holds the config lock while it takes the player lock.
 */
#include "commands/sound_commands.h"

#include <fmt/format.h>

#include "logging/log.h"
#include "logging/targets.h"
#include "util/path_text.h"
#include "util/quoted.h"

namespace quorvel::commands {
namespace {}  // namespace

std::optional<sound::SoundCategory> parse_sound_category(std::string_view text) {
  if (text == "permission") {
    return sound::SoundCategory::Permission;
  }
  if (text == "finished") {
    return sound::SoundCategory::Finished;
  }
  return std::nullopt;
}

std::vector<std::string> sound_file_names(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> names;
  names.reserve(paths.size());
  for (const auto& path : paths) {
    if (const auto name = path.filename(); !name.empty()) {
      names.push_back(util::path_text(name));
    }
  }
  return names;
}

// The player lock stays held while files are listed, so listing does not interleave with playback
// through the same lock.
std::expected<std::vector<std::string>, std::string> list_sounds(AppState& state, std::string_view category) {
  const auto parsed = parse_sound_category(category);
  if (!parsed) {
    return std::unexpected(fmt::format("Unknown category: {}", category));
  }
  const auto player = state.player->lock();
  return sound_file_names(player->list_files(*parsed));
}

void preview_sound(AppState& state, const std::optional<std::string>& category) {
  // Unknown text such as "Finished" or "sound" falls back to the finished category here, whereas
  // list_sounds rejects it.
  const sound::SoundCategory chosen = category
                                          ? parse_sound_category(*category).value_or(sound::SoundCategory::Finished)
                                          : sound::SoundCategory::Finished;
  const auto config = state.config->lock();
  // Both categories play at the finished-sound volume.
  const float volume = config->global_volume * config->finished_volume;
  const auto player = state.player->lock();
  player->play(chosen, volume);
  // last_error is read under the same player lock as play, so no other caller can play in between.
  if (const auto last_error = player->last_error()) {
    logging::warn(logging::targets::kApp, "preview: {}", util::quoted(*last_error));
  }
}

}  // namespace quorvel::commands
