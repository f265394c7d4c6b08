#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "support/temp_home.h"

namespace quorvel::testing {

// Mono float samples with their rate, and the measures the sound tests take.
struct Recording {
  std::vector<float> samples;
  int sample_rate = 0;

  float peak() const;
  // Seconds from the first to the last sample whose magnitude reaches `threshold`; 0 when none does.
  double sounding_seconds(float threshold) const;
  // The sum of squared samples over the rate: overlapping unrelated sounds add up.
  double energy() const;
};

// Records what the test audio server's null sink plays (the sink named by
// QUORVEL_TEST_SINK), from its monitor, with a low latency so that what was
// heard is on file soon after. Starts when built and returns once sound flows.
class AudioRecorder {
 public:
  static constexpr int kSampleRate = 44100;

  AudioRecorder();
  ~AudioRecorder();
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  // Holds the recording until a sound reaching `threshold` has been heard and
  // then `quiet` of samples below it, then stops and returns everything since
  // start. Counted in recorded samples, so a recorder that falls behind still
  // gets the whole sound. After `deadline` it stops anyway: the measures of
  // what was heard then tell what went wrong.
  Recording stop_after_sound(float threshold, std::chrono::milliseconds quiet = std::chrono::milliseconds(150),
                             std::chrono::milliseconds deadline = std::chrono::seconds(60));

  // Holds the recording until a further `span` is on file, then stops: for
  // checks that nothing (more) is heard, which wait a stated time.
  Recording stop_after(std::chrono::milliseconds span);

  // Everything on file since start, while recording goes on.
  Recording so_far() const;

 private:
  std::uintmax_t recorded_bytes() const;
  void end_process();

  TempDir folder_;
  std::filesystem::path file_;
  pid_t pid_ = -1;
  std::uintmax_t start_bytes_ = 0;
};

// The file's samples through the program's own decoder, its first channel only.
Recording decode_file(const std::filesystem::path& path);

}  // namespace quorvel::testing
