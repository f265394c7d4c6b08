/*
 * Picks the sounds folder from the shell's resource folder and hands it to the player. The player
 * is the one shared place where that choice is kept.
 */
#include "app/sounds_folder.h"

#include <utility>

#include "logging/log.h"
#include "logging/targets.h"
#include "sound/sounds_dir.h"
#include "util/quoted.h"

namespace quorvel::app {

std::filesystem::path choose_sounds_dir(const std::filesystem::path& resource_dir) {
  // Order decides among several that qualify. With resources at /r, /r/sounds wins over /r, and
  // /r/_up_/sounds is tried last.
  for (auto candidate : {resource_dir / "sounds", resource_dir, resource_dir / "_up_" / "sounds"}) {
    if (sound::qualifies_as_sounds_dir(candidate)) {
      return candidate;
    }
  }
  return sound::find_sounds_dir();
}

void settle_sounds_dir(const shell::Shell& shell, const util::Shared<sound::SoundPlayer>& player) {
  const auto resource_dir = shell.resource_dir();
  if (!resource_dir) {
    const auto current = player->lock()->sounds_dir();
    logging::warn(logging::targets::kApp, "Using fallback sounds dir: {}", util::quoted_path(current));
    return;
  }
  auto chosen = choose_sounds_dir(*resource_dir);
  logging::info(logging::targets::kApp, "Sounds directory: {}", util::quoted_path(chosen));
  player->lock()->set_sounds_dir(std::move(chosen));
}

}  // namespace quorvel::app
