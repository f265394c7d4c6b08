/*
 * Starts and runs one sound playback. spawn_play_thread limits the volume, packs it with the path
 * and the shared last-error slot into a PlaybackJob, and hands a copy to a detached thread that
 * plays the file and records the result. play_sound_file opens the output device, then the
 * decoder, then builds an OutputFeed between their formats, prefixing each failure with its stage.
 * Every outcome, even a thread that could not start, goes through record_outcome, so the slot
 * holds the result of whichever playback finished last.
 */
#include "sound/playback.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "logging/log.h"
#include "logging/targets.h"
#include "platform/audio_decoder.h"
#include "platform/audio_output.h"
#include "platform/detached_thread.h"
#include "sound/output_feed.h"
#include "util/path_text.h"
#include "util/quoted.h"

namespace quorvel::sound {
namespace {

// A success clears the shared error, so a later sound that plays fine hides an earlier failure.
void record_outcome(const PlaybackJob& job, const std::expected<void, std::string>& outcome) {
  if (outcome) {
    job.last_error->lock()->reset();
    return;
  }
  logging::error(logging::targets::kSoundPlayer, "Playback failed for {}: {}", util::quoted_path(job.path),
                 util::quoted(outcome.error()));
  *job.last_error->lock() = outcome.error();
}

}  // namespace

// NaN fails every comparison, so clamp would pass it through; it is mapped to 0 first. Example:
// 1.7 gives 1, -0.2 gives 0.
float limit_volume(float volume) { return std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f); }

void spawn_play_thread(const SharedLastError& last_error, std::filesystem::path path, float volume) {
  PlaybackJob job{std::move(path), limit_volume(volume), last_error};
  // The lambda holds its own copy of the job, so the thread owns its path and its own reference to
  // the error slot.
  if (auto started = platform::start_detached_thread([job] { play_sound_worker(job); }); !started) {
    // A thread that never started is recorded like a failed playback, its text prefixed with
    // "thread: ".
    record_outcome(job, std::unexpected(fmt::format("thread: {}", started.error())));
  }
}

void play_sound_worker(PlaybackJob job) { record_outcome(job, play_sound_file(job.path, job.volume)); }

std::expected<void, std::string> play_sound_file(const std::filesystem::path& path, float volume) {
  // The device is opened before the file, so with no device the file is never read.
  auto output = platform::open_audio_output();
  if (!output) {
    return std::unexpected(fmt::format("audio device: {}", output.error()));
  }
  auto decoder = platform::open_audio_decoder(path);
  if (!decoder) {
    // Only an open-stage failure reads "open"; every other stage reads "decode".
    const char* stage = decoder.error().stage == platform::AudioFileError::Stage::Open ? "open" : "decode";
    return std::unexpected(fmt::format("{} {}: {}", stage, util::path_text(path), decoder.error().message));
  }
  auto feed = OutputFeed::create((*decoder)->format(), (*output)->format(), volume);
  if (!feed) {
    return std::unexpected(fmt::format("sink: {}", feed.error()));
  }
  if (auto played = feed->play(**decoder, **output); !played) {
    return std::unexpected(fmt::format("sink: {}", played.error()));
  }
  return {};
}

}  // namespace quorvel::sound
