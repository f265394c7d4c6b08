#pragma once

#include <filesystem>

#include "shell/shell.h"
#include "sound/player.h"
#include "util/guarded.h"

namespace quorvel::app {

// The sounds folder for a program whose installed resources are in
// `resource_dir`: the first of its "sounds", itself and "_up_/sounds" that
// qualifies, which in practice is "sounds" when that is a folder and the
// resource folder itself otherwise; the search next to the executable only
// when none does.
std::filesystem::path choose_sounds_dir(const std::filesystem::path& resource_dir);

// Gives the player the folder chosen from the shell's resource folder and
// logs it; without a resource folder the player keeps the folder it has.
void settle_sounds_dir(const shell::Shell& shell, const util::Shared<sound::SoundPlayer>& player);

}  // namespace quorvel::app
