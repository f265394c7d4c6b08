#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sound/playback.h"
#include "sound/sound_pack.h"

namespace quorvel::sound {

// Plays a random sound of a category from the sounds folder, each on a
// detached thread of its own, and keeps the text of the latest failure.
// Shared as util::Shared<SoundPlayer>: callers hold its lock for each call.
class SoundPlayer {
 public:
  explicit SoundPlayer(std::filesystem::path sounds_dir);

  const std::filesystem::path& sounds_dir() const { return sounds_dir_; }
  void set_sounds_dir(std::filesystem::path sounds_dir) { sounds_dir_ = std::move(sounds_dir); }

  // The category folder's sound files or, when it has none, the sounds
  // folder's own; sorted by the bytes of their names.
  std::vector<std::filesystem::path> list_files(SoundCategory category) const;

  // Starts one randomly chosen sound at `volume` (limited to 0..1) and returns
  // at once; with nothing to play it records "No sounds found in {}".
  void play(SoundCategory category, float volume);

  // The latest failure: a playback error or the "No sounds found" text; empty
  // after a sound played to its end.
  std::optional<std::string> last_error() const;

 private:
  std::filesystem::path sounds_dir_;
  SharedLastError last_error_;
};

}  // namespace quorvel::sound
