#pragma once

#include "detection/engine/engine.h"
#include "settings/app_config.h"
#include "sound/player.h"
#include "util/guarded.h"

namespace quorvel {

// The one shared state of the program. Its handles never change after start-up;
// each value sits behind its own mutex, always taken in the order engine,
// config, player (and the player's last error inside).
struct AppState {
  util::Shared<settings::AppConfig> config;
  util::Shared<sound::SoundPlayer> player;
  util::Shared<detection::DetectionEngine> engine;
};

}  // namespace quorvel
