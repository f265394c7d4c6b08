#pragma once

#include <filesystem>
#include <optional>

namespace quorvel::sound {

// Whether the "finished" or the "permission" folder inside `folder` holds a sound file.
bool has_sound_files(const std::filesystem::path& folder);

// Whether `folder` may serve as the sounds folder: it holds sound files or is
// a folder at all (so in practice: whether it is a folder).
bool qualifies_as_sounds_dir(const std::filesystem::path& folder);

// The sounds folder next to the running executable, canonical, or the relative
// path "sounds" when none is there. Reads folder listings only; never fails.
std::filesystem::path find_sounds_dir();

// The same search for an executable at `executable`; without one, or when it
// has no parent folder, only the relative "sounds" is looked at.
std::filesystem::path find_sounds_dir_from(const std::optional<std::filesystem::path>& executable);

}  // namespace quorvel::sound
