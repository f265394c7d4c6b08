/*
 * Builds the shared state from default settings, a player on the given sounds folder and a
 * default-constructed engine, each made through make_shared_guarded.
 */
#include "support/app_state_fixture.h"

namespace quorvel::testing {

AppState make_app_state(const std::filesystem::path& sounds_dir) {
  return AppState{
      .config = util::make_shared_guarded<settings::AppConfig>(),
      .player = util::make_shared_guarded<sound::SoundPlayer>(sounds_dir),
      .engine = util::make_shared_guarded<detection::DetectionEngine>(),
  };
}

}  // namespace quorvel::testing
