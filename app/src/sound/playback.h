#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "util/guarded.h"

namespace quorvel::sound {

// The latest playback failure, shared by the player and every playback thread.
using SharedLastError = util::Shared<std::optional<std::string>>;

// What one playback thread owns.
struct PlaybackJob {
  std::filesystem::path path;
  float volume;  // already limited to 0..1
  SharedLastError last_error;
};

// A volume within 0..1. NaN would turn every sample into noise: it is silence.
float limit_volume(float volume);

// Limits the volume and plays the file on a new detached thread.
void spawn_play_thread(const SharedLastError& last_error, std::filesystem::path path, float volume);

// A playback thread's body: plays the job's file, then empties the last error
// or logs the failure and records its text.
void play_sound_worker(PlaybackJob job);

// Plays the file to its end on a new output stream, at `volume` (a linear gain
// in 0..1), blocking until it has been heard. The error texts are
// "audio device: {}", "open {}: {}", "decode {}: {}" and "sink: {}".
std::expected<void, std::string> play_sound_file(const std::filesystem::path& path, float volume);

}  // namespace quorvel::sound
