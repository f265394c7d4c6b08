#pragma once

#include <expected>
#include <string>

#include "app_state.h"
#include "settings/app_config.h"

namespace quorvel::commands {

// A copy of the settings in memory.
settings::AppConfig get_config(AppState& state);

// The record as save_config keeps it: the three volumes within 0..1 (NaN, which
// the file could not hold as a number, becomes 0) and the cooldown within 3..120 s.
settings::AppConfig clamp_for_saving(settings::AppConfig config);

// Writes the clamped record to the settings file and, only once that worked,
// puts it in place of the settings in memory. Answers the clamped record, or
// the file's error text with the settings in memory untouched.
std::expected<settings::AppConfig, std::string> save_config(AppState& state, const settings::AppConfig& config);

}  // namespace quorvel::commands
