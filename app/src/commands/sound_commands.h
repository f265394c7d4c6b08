#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "sound/sound_pack.h"

namespace quorvel::commands {

// "finished" or "permission", exactly as written; nothing for any other text.
std::optional<sound::SoundCategory> parse_sound_category(std::string_view text);

// Each path's last component as display text, in the given order; a path
// without one is left out.
std::vector<std::string> sound_file_names(const std::vector<std::filesystem::path>& paths);

// The names of the category's sound files, sorted; "Unknown category: {}" for
// a category text that names none.
std::expected<std::vector<std::string>, std::string> list_sounds(AppState& state, std::string_view category);

// Plays a sound at the finished-sound volume: of the permission category only
// for exactly "permission", else a finished one. A failure already known when
// it returns is logged as a warning.
void preview_sound(AppState& state, const std::optional<std::string>& category);

}  // namespace quorvel::commands
