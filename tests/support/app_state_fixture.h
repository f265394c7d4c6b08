#pragma once

#include <filesystem>

#include "app_state.h"

namespace quorvel::testing {

// The shared state as start-up builds it: default settings, a player on
// `sounds_dir` and a stopped engine with the real detectors.
AppState make_app_state(const std::filesystem::path& sounds_dir);

}  // namespace quorvel::testing
