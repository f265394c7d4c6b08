/*
 * Chooses and starts sounds. list_files gathers the category folder's sound files, or the sounds
 * folder's own when there are none, and play picks one uniformly at random and hands it to
 * spawn_play_thread. The last-error slot is made here and shared with every playback thread, each
 * overwriting it when it finishes; play writes it too when nothing is found.
 */
#include "sound/player.h"

#include <fmt/format.h>

#include <algorithm>
#include <random>

#include "logging/log.h"
#include "logging/targets.h"
#include "util/path_text.h"
#include "util/quoted.h"

namespace quorvel::sound {
namespace {

std::vector<std::filesystem::path> sound_files_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  visit_sound_files(folder, [&](const std::filesystem::path& file) {
    files.push_back(file);
    // Returning true keeps the visit going through the whole listing.
    return true;
  });
  return files;
}

std::size_t random_index(std::size_t count) {
  // One generator per thread, seeded once, so draws on different threads share no state.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // count must be at least 1: with 0, count - 1 wraps to the largest size_t; play rules that out
  // first. Example: 3 files draw from 0..2.
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

}  // namespace

SoundPlayer::SoundPlayer(std::filesystem::path sounds_dir)
    : sounds_dir_(std::move(sounds_dir)), last_error_(util::make_shared_guarded<std::optional<std::string>>()) {}

std::vector<std::filesystem::path> SoundPlayer::list_files(SoundCategory category) const {
  auto files = sound_files_in(sounds_dir_ / category_folder_name(category));
  if (files.empty()) {
    // The fallback takes only files lying directly in the sounds folder, not those of other
    // sub-folders.
    files = sound_files_in(sounds_dir_);
  }
  // One folder's paths: comparing them orders the names byte by byte.
  std::ranges::sort(files);
  return files;
}

void SoundPlayer::play(SoundCategory category, float volume) {
  const auto files = list_files(category);
  if (files.empty()) {
    logging::warn(logging::targets::kSoundPlayer, "No sounds found in {}", util::quoted_path(sounds_dir_));
    *last_error_->lock() = fmt::format("No sounds found in {}", util::path_text(sounds_dir_));
    return;
  }
  // The chosen path is copied into the job, so the thread keeps it after files goes away.
  spawn_play_thread(last_error_, files[random_index(files.size())], volume);
}

std::optional<std::string> SoundPlayer::last_error() const { return *last_error_->lock(); }

}  // namespace quorvel::sound
